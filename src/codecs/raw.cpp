// Uncompressed pixels: 8-bit gray (one byte per pixel), colour (red, green,
// blue, three bytes per pixel) and bilevel (packed, most significant bit
// first, rows padded to whole bytes, 1 = black).
//
// The record gives width and height; the field may hold fewer bytes than
// they ask for. Nothing beyond the field is read: the pixels it does not
// cover are white, in both formats.
#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "codecs/codec.h"

namespace trelvo::codecs {

namespace {

constexpr int kBadSize = -1;

Decoded failure(int code, const char* message) {
  Decoded d;
  d.code = code;
  d.message = message;
  return d;
}

// Creates the image of the hint's size, or reports why it cannot be made.
bool makeImage(Decoded& d, PixelFormat format, const ImageHint& hint) {
  if (hint.width <= 0 || hint.height <= 0 || hint.width > Bitmap::kMaxDimension ||
      hint.height > Bitmap::kMaxDimension) {
    d = failure(kBadSize, "raw image: width and height must be between 1 and 65536\n");
    return false;
  }
  if (!hint.allows(hint.width, hint.height)) {
    d = failure(kOverBudget, "raw image: larger than the decoding budget\n");
    return false;
  }
  try {
    d.image.create(format, hint.width, hint.height);
  } catch (const std::bad_alloc&) {
    d = failure(kOutOfMemory, "raw image: out of memory\n");
    return false;
  } catch (const std::length_error&) {
    d = failure(kOutOfMemory, "raw image: out of memory\n");
    return false;
  }
  return true;
}

}  // namespace

Decoded decode_raw8(Bytes bytes, const ImageHint& hint, DiagnosticSink&) {
  Decoded d;
  if (!makeImage(d, PixelFormat::Bit8, hint)) return d;
  const auto w = static_cast<std::size_t>(hint.width);
  for (int y = 0; y < hint.height; ++y) {
    std::uint8_t* row = d.image.row(y);
    const std::size_t from = static_cast<std::size_t>(y) * w;
    const std::size_t have = from < bytes.size() ? std::min(w, bytes.size() - from) : 0;
    if (have) std::memcpy(row, bytes.data() + from, have);
    std::memset(row + have, 0xFF, w - have);
  }
  return d;
}

Decoded decode_raw1(Bytes bytes, const ImageHint& hint, DiagnosticSink&) {
  Decoded d;
  if (!makeImage(d, PixelFormat::Bit1, hint)) return d;
  // The stored bits are kept: 0 white, 1 black. create() zeroed the rows, so
  // whatever the field does not cover stays white.
  Palette palette = bilevel_palette();
  palette[0] = PaletteEntry{255, 255, 255, 0};
  palette[1] = PaletteEntry{0, 0, 0, 0};
  d.image.set_palette(palette);
  const std::size_t s = (static_cast<std::size_t>(hint.width) + 7) / 8;
  for (int y = 0; y < hint.height; ++y) {
    const std::size_t from = static_cast<std::size_t>(y) * s;
    if (from >= bytes.size()) break;
    std::memcpy(d.image.row(y), bytes.data() + from, std::min(s, bytes.size() - from));
  }
  return d;
}

Decoded decode_raw24(Bytes bytes, const ImageHint& hint, DiagnosticSink&) {
  Decoded d;
  if (!makeImage(d, PixelFormat::Bit24, hint)) return d;
  const auto w = static_cast<std::size_t>(hint.width);
  for (int y = 0; y < hint.height; ++y) {
    std::uint8_t* row = d.image.row(y);
    const std::size_t from = static_cast<std::size_t>(y) * w * 3;
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t i = from + 3 * x;
      const bool have = i + 2 < bytes.size();
      row[3 * x] = have ? bytes[i + 2] : 0xFF;
      row[3 * x + 1] = have ? bytes[i + 1] : 0xFF;
      row[3 * x + 2] = have ? bytes[i] : 0xFF;
    }
  }
  return d;
}

}  // namespace trelvo::codecs
