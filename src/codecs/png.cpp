// PNG images in memory to 24-bit bitmaps, decoded by libpng.
//
// libpng reports a fatal error through the error function, which must not
// return; ours jumps back with png_longjmp to the function that made the
// libpng call. Every function that calls setjmp therefore holds nothing
// with a destructor: the bitmap, the row buffer and libpng's structures are
// owned by its caller, and png_destroy_read_struct gives back whatever
// libpng took, also after a jump. Warnings are dropped; nothing is printed.
//
// Every colour type and bit depth is read, interlaced or not: palettes and
// gray levels below 8 bits are expanded, tRNS becomes alpha, 16-bit samples
// are rounded to 8 bits (v * 255 / 65535), and alpha is composited over
// white at the stream's own precision. Gamma, significant-bit and background
// chunks are not applied: the bitmap shows the stored samples.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "codecs/codec.h"

namespace trelvo::codecs {

namespace {

// Result codes of decode_png and probe_png.
constexpr int kPngUndecodable = -1;  // refused by libpng or cut short
constexpr int kPngTooLarge = -2;     // more pixels than kMaxPixels
constexpr int kPngNoMemory = kOutOfMemory;    // libpng's structures or the bitmap could not be allocated

// Largest image decoded, in pixels (the WSQ decoder's bound).
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 27;

// Deflate inflates a stream to at most 1032 times its length (a 258-byte
// match in two bits); the margin covers zlib's own bytes.
constexpr std::int64_t kMaxInflateRatio = 1100;

struct Source {
  const std::uint8_t* data;
  std::size_t length;
  std::size_t position;
};

void read_source(png_structp png, png_bytep out, size_t count) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  if (count > source->length - source->position) {
    png_error(png, "end of data");
  }
  std::memcpy(out, source->data + source->position, count);
  source->position += count;
}

[[noreturn]] void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void on_warning(png_structp, png_const_charp) {}

// libpng allocates what a stream states (an ancillary chunk's length, say)
// before it reads it. No single allocation may pass the larger of the
// stream's length and kMaxLibpngBlock: a chunk stating more is cut short,
// or is an ancillary chunk whose loss changes no pixel.
constexpr png_alloc_size_t kMaxLibpngBlock = png_alloc_size_t{16} << 20;

png_voidp bounded_malloc(png_structp png, png_alloc_size_t size) {
  const auto* limit = static_cast<const png_alloc_size_t*>(png_get_mem_ptr(png));
  if (limit != nullptr && size > *limit) {
    return nullptr;
  }
  return std::malloc(size);
}

void bounded_free(png_structp, png_voidp block) { std::free(block); }

// libpng's read and info structures, destroyed with the object.
struct Session {
  explicit Session(std::size_t stream_length)
      : block_limit(std::max<png_alloc_size_t>(stream_length + 1, kMaxLibpngBlock)) {
    png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning,
                                   &block_limit, bounded_malloc, bounded_free);
    if (png != nullptr) {
      info = png_create_info_struct(png);
    }
  }
  ~Session() {
    if (png != nullptr) {
      png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  bool ready() const { return png != nullptr && info != nullptr; }

  png_alloc_size_t block_limit;
  png_structp png = nullptr;
  png_infop info = nullptr;
};

struct Header {
  int width = 0;
  int height = 0;
  int channels = 0;  // after the transforms: 3 (BGR) or 4 (BGRA)
  int depth = 0;     // 8 or 16
  bool interlaced = false;
  std::size_t row_bytes = 0;
  int ppi = -1;
};

int stated_ppi(png_structp png, png_infop info) {
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &x, &y, &unit) == 0 || unit != PNG_RESOLUTION_METER || x == 0) {
    return -1;
  }
  const auto ppi = (static_cast<std::uint64_t>(x) * 254 + 5000) / 10000;
  return ppi > 0x7FFFFFFF ? -1 : static_cast<int>(ppi);
}

// Reads the signature and every chunk before the image data, sets up the
// transforms and checks the size. 0 or a result code.
// Calls setjmp: no objects with destructors here.
int read_header(Session& s, Source& source, Header& header, const ImageHint& hint) {
  if (!s.ready()) {
    return kPngNoMemory;
  }
  png_structp png = s.png;
  png_infop info = s.info;
  if (setjmp(png_jmpbuf(png)) != 0) {
    return kPngUndecodable;
  }
  png_set_read_fn(png, &source, read_source);
  png_set_user_limits(png, Bitmap::kMaxDimension, Bitmap::kMaxDimension);
  png_read_info(png, info);

  const std::int64_t width = png_get_image_width(png, info);
  const std::int64_t height = png_get_image_height(png, info);
  if (width <= 0 || height <= 0) {
    return kPngUndecodable;
  }
  if (width * height > kMaxPixels) {
    return kPngTooLarge;
  }
  if (!hint.allows(width, height)) {
    return kOverBudget;
  }
  // A stream too short to hold the samples it states fails when its data
  // runs out: refused before its rows are allocated.
  const std::int64_t sample_bits =
      width * height * png_get_bit_depth(png, info) * png_get_channels(png, info);
  if (sample_bits / 8 > kMaxInflateRatio * static_cast<std::int64_t>(source.length)) {
    return kPngUndecodable;
  }
  png_set_expand(png);  // palette to RGB, gray to 8 bits, tRNS to alpha
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);

  header.width = static_cast<int>(width);
  header.height = static_cast<int>(height);
  header.channels = png_get_channels(png, info);
  header.depth = png_get_bit_depth(png, info);
  header.interlaced = passes > 1;
  header.row_bytes = png_get_rowbytes(png, info);
  header.ppi = stated_ppi(png, info);
  if ((header.channels != 3 && header.channels != 4) || (header.depth != 8 && header.depth != 16) ||
      header.row_bytes != static_cast<std::size_t>(width) *
                              static_cast<std::size_t>(header.channels * header.depth / 8)) {
    return kPngUndecodable;
  }
  return 0;
}

// One row of samples (BGR or BGRA, 8 or 16 bits) into 24-bit pixels.
void convert_row(const Header& header, const std::uint8_t* in, std::uint8_t* out) {
  const auto width = static_cast<std::size_t>(header.width);
  const auto channels = static_cast<std::size_t>(header.channels);
  const bool wide = header.depth == 16;
  if (channels == 3 && !wide) {
    std::memcpy(out, in, 3 * width);  // already the bitmap's layout
    return;
  }
  const std::uint32_t top = wide ? 65535u : 255u;
  for (std::size_t x = 0; x < width; ++x) {
    std::uint32_t sample[4] = {};
    for (std::size_t c = 0; c < channels; ++c) {
      const std::size_t i = x * channels + c;
      sample[c] = wide ? (static_cast<std::uint32_t>(in[2 * i]) << 8 | in[2 * i + 1]) : in[i];
    }
    for (std::size_t c = 0; c < 3; ++c) {
      std::uint64_t v = sample[c];
      if (channels == 4) {
        // Over white: v * a + top * (top - a), divided by top, rounded.
        const std::uint64_t a = sample[3];
        v = (v * a + std::uint64_t{top} * (top - a) + top / 2) / top;
      }
      if (wide) {
        v = (v * 255 + 32767) / 65535;
      }
      out[3 * x + c] = static_cast<std::uint8_t>(v);
    }
  }
}

// Decodes the image data into `image`, or, when `image` is null, reads and
// checks all of it without keeping pixels. `rows` points at each row of
// samples of an interlaced image, or holds one pointer to a buffer of one
// row otherwise.
// Calls setjmp: no objects with destructors here.
bool read_rows(Session& s, const Header& header, png_bytep* rows, Bitmap* image) {
  png_structp png = s.png;
  if (setjmp(png_jmpbuf(png)) != 0) {
    return false;
  }
  if (header.interlaced) {
    png_read_image(png, rows);
    for (int y = 0; image != nullptr && y < header.height; ++y) {
      convert_row(header, rows[y], image->row(y));
    }
  } else {
    for (int y = 0; y < header.height; ++y) {
      png_read_row(png, rows[0], nullptr);
      if (image != nullptr) {
        convert_row(header, rows[0], image->row(y));
      }
    }
  }
  return true;
}

// Reads the header and the image data: into `image` when it is given,
// else only to learn whether the decoder would accept the stream. 0 or a
// result code; `header` is set when the header was read.
int read_png(Bytes bytes, Header& header, Bitmap* image, const ImageHint& hint = {}) {
  Session s(bytes.size());
  Source source{bytes.data(), bytes.size(), 0};
  const int code = read_header(s, source, header, hint);
  if (code != 0) {
    return code;
  }
  std::vector<std::uint8_t> samples;
  std::vector<png_bytep> rows;
  try {
    if (image != nullptr) {
      image->create(PixelFormat::Bit24, header.width, header.height);
    }
    const std::size_t count = header.interlaced ? static_cast<std::size_t>(header.height) : 1;
    samples.resize(header.row_bytes * count);
    rows.resize(count);
    for (std::size_t y = 0; y < count; ++y) {
      rows[y] = samples.data() + y * header.row_bytes;
    }
  } catch (const std::bad_alloc&) {
    return kPngNoMemory;
  } catch (const std::length_error&) {
    return kPngTooLarge;
  }
  return read_rows(s, header, rows.data(), image) ? 0 : kPngUndecodable;
}

}  // namespace

ImageSize probe_png(Bytes bytes) {
  Header header;
  const int code = read_png(bytes, header, nullptr);
  if (code != 0) {
    return ImageSize{code, 0, 0};
  }
  return ImageSize{0, header.width, header.height};
}

Decoded decode_png(Bytes bytes, const ImageHint& hint, DiagnosticSink&) {
  Decoded result;
  Header header;
  Bitmap image;
  result.code = read_png(bytes, header, &image, hint);
  if (result.code != 0) {
    return result;
  }
  result.image.swap(image);
  result.ppi = header.ppi;
  return result;
}

}  // namespace trelvo::codecs
