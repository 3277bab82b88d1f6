#include "codecs/jpeg2000.h"

#include <openjpeg.h>

#include "codecs/codec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace trelvo {

namespace {

// Read-only view of the caller's bytes as an OpenJPEG input stream.
struct MemorySource {
  const std::uint8_t* data;
  std::size_t length;
  std::size_t position;
};

OPJ_SIZE_T read_source(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* source = static_cast<MemorySource*>(user);
  const std::size_t left = source->length - source->position;
  if (left == 0) {
    return static_cast<OPJ_SIZE_T>(-1);
  }
  const std::size_t n = std::min<std::size_t>(count, left);
  std::memcpy(buffer, source->data + source->position, n);
  source->position += n;
  return n;
}

OPJ_OFF_T skip_source(OPJ_OFF_T count, void* user) {
  auto* source = static_cast<MemorySource*>(user);
  if (count < 0) {
    const auto back = std::min<std::size_t>(static_cast<std::size_t>(-count), source->position);
    source->position -= back;
    return -static_cast<OPJ_OFF_T>(back);
  }
  const auto ahead =
      std::min<std::size_t>(static_cast<std::size_t>(count), source->length - source->position);
  source->position += ahead;
  return static_cast<OPJ_OFF_T>(ahead);
}

OPJ_BOOL seek_source(OPJ_OFF_T offset, void* user) {
  auto* source = static_cast<MemorySource*>(user);
  if (offset < 0 || static_cast<std::size_t>(offset) > source->length) {
    return OPJ_FALSE;
  }
  source->position = static_cast<std::size_t>(offset);
  return OPJ_TRUE;
}

void ignore_message(const char*, void*) {}

struct StreamDeleter {
  void operator()(opj_stream_t* stream) const noexcept { opj_stream_destroy(stream); }
};
struct CodecDeleter {
  void operator()(opj_codec_t* codec) const noexcept { opj_destroy_codec(codec); }
};
struct ImageDeleter {
  void operator()(opj_image_t* image) const noexcept { opj_image_destroy(image); }
};

using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

// Precisions above this are scaled by arithmetic instead of a table.
constexpr OPJ_UINT32 kTablePrecision = 16;

// Maps samples of one component to 8 bits: v -> round(v * 255 / (2^p - 1)),
// samples outside 0 .. 2^p - 1 first clamped into it.
class SampleScale {
 public:
  explicit SampleScale(OPJ_UINT32 precision) : max_((std::int64_t{1} << precision) - 1) {
    if (precision <= kTablePrecision) {
      table_.resize(static_cast<std::size_t>(max_) + 1);
      for (std::int64_t v = 0; v <= max_; ++v) {
        table_[static_cast<std::size_t>(v)] = compute(v);
      }
    }
  }

  std::uint8_t operator()(OPJ_INT32 sample) const noexcept {
    const std::int64_t v = std::clamp<std::int64_t>(sample, 0, max_);
    return table_.empty() ? compute(v) : table_[static_cast<std::size_t>(v)];
  }

 private:
  std::uint8_t compute(std::int64_t v) const noexcept {
    return static_cast<std::uint8_t>((v * 255 + max_ / 2) / max_);
  }

  std::int64_t max_;
  std::vector<std::uint8_t> table_;
};

// The bridge's rules for one used component. The extent is checked only when
// `check_extent` is set: after a decode of a small area the components have
// the area's size, and with the origin and sampling steps required here a
// component of the whole image always has the image's size.
bool component_fits(const opj_image_comp_t& c, OPJ_UINT32 width, OPJ_UINT32 height,
                    bool check_extent) {
  return c.x0 == 0 && c.y0 == 0 && c.dx == 1 && c.dy == 1 &&
         (!check_extent || (c.w == width && c.h == height)) && c.sgnd == 0 && c.prec >= 1 &&
         c.prec <= 31 && c.factor == 0;
}

// A decoder over the caller's bytes whose header has been read.
struct Reader {
  MemorySource source;
  CodecPtr codec;
  StreamPtr stream;
  ImagePtr image;
};

// Creates the decoder and reads the header; false when OpenJPEG refuses it.
bool read_header(const std::uint8_t* data, std::size_t length, int threads, Reader& reader) {
  reader.source = MemorySource{data, length, 0};
  reader.codec.reset(opj_create_decompress(OPJ_CODEC_JP2));
  if (!reader.codec) {
    return false;
  }
  opj_codec_t* codec = reader.codec.get();
  opj_set_info_handler(codec, ignore_message, nullptr);
  opj_set_warning_handler(codec, ignore_message, nullptr);
  opj_set_error_handler(codec, ignore_message, nullptr);

  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(codec, &parameters)) {
    return false;
  }
  // A stream that ends early is an error, not a partial image.
  if (!opj_decoder_set_strict_mode(codec, OPJ_TRUE)) {
    return false;
  }
  // Worker threads only change how the code blocks are shared out, not the
  // samples; without them (or when OpenJPEG has no thread support) the
  // decode runs in the calling thread.
  if (threads > 1 && opj_has_thread_support()) {
    opj_codec_set_threads(codec, threads);
  }

  reader.stream.reset(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
  if (!reader.stream) {
    return false;
  }
  opj_stream_t* stream = reader.stream.get();
  opj_stream_set_user_data(stream, &reader.source, nullptr);
  opj_stream_set_user_data_length(stream, length);
  opj_stream_set_read_function(stream, read_source);
  opj_stream_set_skip_function(stream, skip_source);
  opj_stream_set_seek_function(stream, seek_source);

  opj_image_t* raw_image = nullptr;
  const bool header_read = opj_read_header(stream, codec, &raw_image) != 0;
  reader.image.reset(raw_image);
  return header_read && reader.image;
}

// The components the bridge turns into pixels: gray, or red, green and blue,
// in that order; alpha channels are not used.
struct Selection {
  std::size_t count = 0;
  std::array<const opj_image_comp_t*, 3> used{};
};

// The bridge's rules on colour space and components, for an image of
// width x height pixels; false when the image is refused. `decoded`: the
// image was decoded whole, so the components' extent and samples are checked
// too.
bool select_components(const opj_image_t& image, OPJ_UINT32 width, OPJ_UINT32 height, bool decoded,
                       Selection& selection) {
  std::size_t wanted = 0;
  if (image.color_space == OPJ_CLRSPC_GRAY) {
    wanted = 1;
  } else if (image.color_space == OPJ_CLRSPC_SRGB) {
    wanted = 3;
  } else {
    return false;
  }
  std::size_t found = 0;
  for (OPJ_UINT32 i = 0; i < image.numcomps && found < wanted; ++i) {
    if (image.comps[i].alpha == 0) {
      selection.used[found++] = &image.comps[i];
    }
  }
  if (found != wanted) {
    return false;
  }
  if (width == 0 || height == 0) {
    return false;
  }
  for (std::size_t i = 0; i < wanted; ++i) {
    if (!component_fits(*selection.used[i], width, height, decoded) ||
        (decoded && selection.used[i]->data == nullptr)) {
      return false;
    }
  }
  if (width > static_cast<OPJ_UINT32>(Bitmap::kMaxDimension) ||
      height > static_cast<OPJ_UINT32>(Bitmap::kMaxDimension)) {
    return false;
  }
  selection.count = wanted;
  return true;
}

int decode(const std::uint8_t* data, std::size_t length, int threads, Bitmap& result,
           std::int64_t max_pixels) {
  Reader reader;
  if (!read_header(data, length, threads, reader)) {
    return -1;
  }
  {
    const opj_image_t& stated = *reader.image;
    const codecs::ImageHint budget{0, 0, max_pixels};
    if (stated.x1 > stated.x0 && stated.y1 > stated.y0 &&
        !budget.allows(std::int64_t{stated.x1} - stated.x0, std::int64_t{stated.y1} - stated.y0)) {
      return codecs::kOverBudget;
    }
  }
  if (!opj_decode(reader.codec.get(), reader.stream.get(), reader.image.get()) ||
      !opj_end_decompress(reader.codec.get(), reader.stream.get())) {
    return -1;
  }
  const opj_image_t& image = *reader.image;
  if (image.x1 <= image.x0 || image.y1 <= image.y0) {
    return -1;
  }
  Selection selection;
  if (!select_components(image, image.x1 - image.x0, image.y1 - image.y0, true, selection)) {
    return -1;
  }
  const auto& used = selection.used;
  const int w = static_cast<int>(image.x1 - image.x0);
  const int h = static_cast<int>(image.y1 - image.y0);

  if (selection.count == 1) {
    result.create(PixelFormat::Bit8, w, h);
    result.set_palette(gray_palette());
    const OPJ_INT32* samples = used[0]->data;
    if (used[0]->prec == 8) {
      // The scale of 8-bit samples is the identity: a loop the compiler vectorizes.
      for (int y = 0; y < h; ++y) {
        std::uint8_t* row = result.row(y);
        for (int x = 0; x < w; ++x) {
          row[x] = static_cast<std::uint8_t>(std::clamp<OPJ_INT32>(samples[x], 0, 255));
        }
        samples += w;
      }
    } else {
      const SampleScale scale(used[0]->prec);
      for (int y = 0; y < h; ++y) {
        std::uint8_t* row = result.row(y);
        for (int x = 0; x < w; ++x) {
          row[x] = scale(*samples++);
        }
      }
    }
  } else {
    result.create(PixelFormat::Bit24, w, h);
    const SampleScale red_scale(used[0]->prec);
    const SampleScale green_scale(used[1]->prec);
    const SampleScale blue_scale(used[2]->prec);
    const OPJ_INT32* red = used[0]->data;
    const OPJ_INT32* green = used[1]->data;
    const OPJ_INT32* blue = used[2]->data;
    for (int y = 0; y < h; ++y) {
      std::uint8_t* row = result.row(y);
      for (int x = 0; x < w; ++x) {
        row[0] = blue_scale(*blue++);
        row[1] = green_scale(*green++);
        row[2] = red_scale(*red++);
        row += 3;
      }
    }
  }
  return 0;
}

}  // namespace

int jpeg2000_default_threads() noexcept {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(std::min(cores, 64u));
}

int jpeg2000_decode(const std::uint8_t* data, std::size_t length, Bitmap& bitmap,
                    int threads, std::int64_t max_pixels) noexcept {
  if (data == nullptr || length == 0) {
    return -1;
  }
  try {
    Bitmap result;
    const int code = decode(data, length, threads, result, max_pixels);
    if (code != 0) {
      return code == codecs::kOverBudget ? code : -1;
    }
    bitmap.swap(result);
    return 0;
  } catch (const std::exception&) {
    return -1;  // no memory for the bitmap or OpenJPEG's buffers
  }
}

int Jpeg2000ToBitmap(const std::uint8_t* data, std::size_t length, Bitmap& bitmap,
                     const char* format) noexcept {
  if (format == nullptr || std::strcmp(format, "jp2") != 0) {
    return -1;
  }
  return jpeg2000_decode(data, length, bitmap, jpeg2000_default_threads());
}

namespace codecs {

Decoded decode_jpeg2000(Bytes bytes, const ImageHint& hint, DiagnosticSink&) {
  Decoded result;
  const int code = bytes.empty() ? -1
                                 : jpeg2000_decode(bytes.data(), bytes.size(), result.image,
                                                   jpeg2000_default_threads(), hint.max_pixels);
  if (code != 0) {
    result.code = code;
    result.image.clear();
  }
  return result;
}

ImageSize probe_jpeg2000(Bytes bytes) {
  ImageSize size;
  size.code = -1;
  if (bytes.empty()) {
    return size;
  }
  try {
    Reader reader;
    if (!read_header(bytes.data(), bytes.size(), 1, reader)) {
      return size;
    }
    opj_image_t& image = *reader.image;
    if (image.x1 <= image.x0 || image.y1 <= image.y0 ||
        image.x1 > static_cast<OPJ_UINT32>(std::numeric_limits<OPJ_INT32>::max()) ||
        image.y1 > static_cast<OPJ_UINT32>(std::numeric_limits<OPJ_INT32>::max())) {
      return size;
    }
    const OPJ_UINT32 width = image.x1 - image.x0;
    const OPJ_UINT32 height = image.y1 - image.y0;
    // The colour space, the channel definitions and a palette are applied by
    // the decode, not by the header read: decode the first pixel only, which
    // costs a small part of a full decode, and judge the result by the
    // bridge's rules.
    const auto x0 = static_cast<OPJ_INT32>(image.x0);
    const auto y0 = static_cast<OPJ_INT32>(image.y0);
    if (!opj_set_decode_area(reader.codec.get(), &image, x0, y0, x0 + 1, y0 + 1) ||
        !opj_decode(reader.codec.get(), reader.stream.get(), &image) ||
        !opj_end_decompress(reader.codec.get(), reader.stream.get())) {
      return size;
    }
    Selection selection;
    if (!select_components(image, width, height, false, selection)) {
      return size;
    }
    size.code = 0;
    size.width = static_cast<int>(width);
    size.height = static_cast<int>(height);
  } catch (const std::exception&) {
  }
  return size;
}

}  // namespace codecs

}  // namespace trelvo
