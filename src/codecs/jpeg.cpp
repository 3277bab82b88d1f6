// JPEG images in memory to 24-bit bitmaps, decoded by libjpeg(-turbo).
//
// libjpeg reports a fatal error by calling the error manager's error_exit,
// which must not return. Ours jumps back with longjmp to the function that
// made the libjpeg call. To keep that jump sound, every function that calls
// setjmp holds nothing with a destructor and is entered with all C++ objects
// (the bitmap, the decompressor) owned by its caller; any memory libjpeg
// took is given back by jpeg_destroy_decompress, also after a jump.
//
// The decoder refuses, with a result code and no message:
// - what libjpeg refuses (lossless and 12-bit streams, bad markers, ...);
// - streams that end before their image does (libjpeg would only warn and
//   fill the rest with gray) and entropy-coded data that libjpeg finds
//   corrupt (bad codes, missing restart markers, data cut by a marker);
// - colour spaces other than gray, YCbCr, RGB, CMYK and YCCK;
// - images of more than kMaxPixels pixels.
// Harmless warnings (extraneous bytes before a marker, an unknown JFIF
// version or Adobe transform, a bad ICC marker) are ignored.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <stdexcept>

// jpeglib.h needs FILE and size_t declared before it, jerror.h its
// configuration (the arithmetic-coding messages).
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "codecs/codec.h"

namespace trelvo::codecs {

namespace {

// Result codes of decode_jpeg and probe_jpeg.
constexpr int kJpegUndecodable = -1;  // refused by libjpeg or by the rules above
constexpr int kJpegTooLarge = -2;     // more pixels than kMaxPixels
constexpr int kJpegNoMemory = kOutOfMemory;    // the bitmap could not be allocated

// Largest image decoded, in pixels (the WSQ decoder's bound).
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 27;
// Work memory libjpeg may take (progressive images keep all coefficients).
constexpr long kMaxWorkMemory = 1L << 30;

struct ErrorManager {
  jpeg_error_mgr base;  // first: libjpeg hands back a pointer to it
  std::jmp_buf jump;
};

[[noreturn]] void jump_back(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings that mean pixels were lost or invented.
bool loses_data(int code) {
  switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
      return true;
    default:
      return false;
  }
}

void on_message(j_common_ptr cinfo, int level) {
  if (level < 0) {
    cinfo->err->num_warnings++;
    if (loses_data(cinfo->err->msg_code)) {
      jump_back(cinfo);
    }
  }
}

void no_output(j_common_ptr) {}

// The decompressor and its error manager; destroyed with the object.
struct Session {
  Session() {
    jpeg_std_error(&errors.base);
    errors.base.error_exit = jump_back;
    errors.base.emit_message = on_message;
    errors.base.output_message = no_output;
    cinfo.err = &errors.base;
  }
  ~Session() {
    if (created) {
      jpeg_destroy_decompress(&cinfo);
    }
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  jpeg_decompress_struct cinfo{};
  ErrorManager errors{};
  bool created = false;
};

enum class Layout { Gray, Bgr, Cmyk, InvertedCmyk };

struct Header {
  int width = 0;
  int height = 0;
  Layout layout = Layout::Bgr;
  int ppi = -1;
};

// The output colour space for the stream's, or false when it has none.
bool choose_output(jpeg_decompress_struct& cinfo, Header& header) {
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      cinfo.out_color_space = JCS_GRAYSCALE;
      header.layout = Layout::Gray;
      return true;
    case JCS_YCbCr:
    case JCS_RGB:
      cinfo.out_color_space = JCS_EXT_BGR;
      header.layout = Layout::Bgr;
      return true;
    case JCS_CMYK:
    case JCS_YCCK:
      // Files with an Adobe marker (Photoshop's) store CMYK inverted.
      cinfo.out_color_space = JCS_CMYK;
      header.layout = cinfo.saw_Adobe_marker ? Layout::InvertedCmyk : Layout::Cmyk;
      return true;
    default:
      return false;
  }
}

int stated_ppi(const jpeg_decompress_struct& cinfo) {
  if (!cinfo.saw_JFIF_marker || cinfo.X_density == 0) {
    return -1;
  }
  if (cinfo.density_unit == 1) {
    return cinfo.X_density;
  }
  if (cinfo.density_unit == 2) {
    return static_cast<int>((cinfo.X_density * 254 + 50) / 100);
  }
  return -1;
}

// Reads the stream's header and sets up the output. 0 or a result code.
// Calls setjmp: no objects with destructors here.
int read_header(Session& s, Bytes bytes, Header& header, const ImageHint& hint = {}) {
  if (setjmp(s.errors.jump) != 0) {
    return kJpegUndecodable;
  }
  s.created = true;
  jpeg_create_decompress(&s.cinfo);
  s.cinfo.mem->max_memory_to_use = kMaxWorkMemory;
  jpeg_mem_src(&s.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&s.cinfo, TRUE) != JPEG_HEADER_OK) {
    return kJpegUndecodable;
  }
  if (!choose_output(s.cinfo, header)) {
    return kJpegUndecodable;
  }
  const std::int64_t width = s.cinfo.image_width;
  const std::int64_t height = s.cinfo.image_height;
  if (width <= 0 || height <= 0) {
    return kJpegUndecodable;
  }
  if (width > Bitmap::kMaxDimension || height > Bitmap::kMaxDimension ||
      width * height > kMaxPixels) {
    return kJpegTooLarge;
  }
  if (!hint.allows(width, height)) {
    return kOverBudget;
  }
  header.width = static_cast<int>(width);
  header.height = static_cast<int>(height);
  header.ppi = stated_ppi(s.cinfo);
  return 0;
}

std::uint8_t times(unsigned a, unsigned b) {
  return static_cast<std::uint8_t>((a * b + 127) / 255);
}

// Decodes every row into `image` (24-bit, the header's size), or, when
// `image` is null, into one scratch row, only to check the whole stream.
// Calls setjmp: no objects with destructors here.
bool read_rows(Session& s, const Header& header, Bitmap* image) {
  if (setjmp(s.errors.jump) != 0) {
    return false;
  }
  jpeg_decompress_struct& cinfo = s.cinfo;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_width != static_cast<JDIMENSION>(header.width) ||
      cinfo.output_height != static_cast<JDIMENSION>(header.height)) {
    return false;
  }
  const auto width = static_cast<std::size_t>(header.width);
  JSAMPROW work = nullptr;
  JSAMPROW scratch = nullptr;
  if (image == nullptr) {
    scratch = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                         static_cast<JDIMENSION>(3 * width), 1)[0];
  }
  if (header.layout != Layout::Bgr) {
    const auto samples =
        static_cast<JDIMENSION>(width * static_cast<unsigned>(cinfo.output_components));
    work = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, samples,
                                      1)[0];
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    const int y = static_cast<int>(cinfo.output_scanline);
    std::uint8_t* out = image != nullptr ? image->row(y) : scratch;
    JSAMPROW target = header.layout == Layout::Bgr ? out : work;
    if (jpeg_read_scanlines(&cinfo, &target, 1) != 1) {
      return false;
    }
    switch (header.layout) {
      case Layout::Bgr:
        break;
      case Layout::Gray:
        for (std::size_t x = 0; x < width; ++x) {
          out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = work[x];
        }
        break;
      case Layout::Cmyk:
      case Layout::InvertedCmyk: {
        // Stored inverted, a sample is already 255 - ink.
        const unsigned flip = header.layout == Layout::Cmyk ? 255u : 0u;
        for (std::size_t x = 0; x < width; ++x) {
          const JSAMPLE* p = work + 4 * x;
          const unsigned c = p[0] ^ flip, m = p[1] ^ flip, yl = p[2] ^ flip, k = p[3] ^ flip;
          out[3 * x] = times(yl, k);
          out[3 * x + 1] = times(m, k);
          out[3 * x + 2] = times(c, k);
        }
        break;
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

}  // namespace

ImageSize probe_jpeg(Bytes bytes) {
  Session s;
  Header header;
  int code = read_header(s, bytes, header);
  if (code == 0 && !read_rows(s, header, nullptr)) {
    code = kJpegUndecodable;
  }
  if (code != 0) {
    return ImageSize{code, 0, 0};
  }
  return ImageSize{0, header.width, header.height};
}

Decoded decode_jpeg(Bytes bytes, const ImageHint& hint, DiagnosticSink&) {
  Decoded result;
  Session s;
  Header header;
  const int code = read_header(s, bytes, header, hint);
  if (code != 0) {
    result.code = code;
    return result;
  }
  Bitmap image;
  try {
    image.create(PixelFormat::Bit24, header.width, header.height);
  } catch (const std::bad_alloc&) {
    result.code = kJpegNoMemory;
    return result;
  } catch (const std::length_error&) {
    result.code = kJpegTooLarge;
    return result;
  }
  if (!read_rows(s, header, &image)) {
    result.code = kJpegUndecodable;
    return result;
  }
  result.image.swap(image);
  result.ppi = header.ppi;
  return result;
}

}  // namespace trelvo::codecs
