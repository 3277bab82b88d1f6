// Interim adapters: the decoders of the codec convention over the functions
// that exist today, until each decoder's own file replaces them. Each block
// goes when its format's file lands.
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "codecs/codec.h"
#include "codecs/group4.h"
#include "codecs/jpeg2000.h"
#include "wsq/wsq.h"

namespace trelvo::codecs {

namespace {

Decoded failure(int code, const char* message) {
  Decoded d;
  d.code = code;
  d.message = message;
  return d;
}

}  // namespace

// ------------------------------------------------------------------ WSQ
Decoded decode_wsq(Bytes bytes, const ImageHint&, DiagnosticSink&) {
  std::uint8_t* pixels = nullptr;
  int w = 0, h = 0, depth = 0, ppi = -1, lossy = 0, encoder = 0, software = 0;
  const int code = wsq::wsq_decode_mem(&pixels, &w, &h, &depth, &ppi, &lossy, &encoder, &software,
                                       bytes.data(), bytes.size());
  if (code != 0) return failure(code, "wsq_decode_mem failed\n");
  Decoded d;
  try {
    d.image.create(PixelFormat::Bit8, w, h);
    for (int y = 0; y < h; ++y)
      std::memcpy(d.image.row(y), pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(w),
                  static_cast<std::size_t>(w));
  } catch (...) {
    std::free(pixels);
    return failure(-20, "out of memory\n");
  }
  std::free(pixels);
  d.ppi = ppi;
  return d;
}

ImageSize probe_wsq(Bytes bytes) {
  ImageSize s;
  s.code = wsq::probe_frame_wsq(bytes.data(), bytes.size(), &s.width, &s.height);
  return s;
}

// -------------------------------------------------------------- Group 4
Decoded decode_group4(Bytes bytes, const ImageHint& hint, DiagnosticSink&) {
  const int w = hint.width, h = hint.height;
  if (w <= 0 || h <= 0 || w > Bitmap::kMaxDimension || h > Bitmap::kMaxDimension)
    return failure(kGroup4BadGeometry, "group4: bad geometry\n");
  try {
    std::vector<std::uint8_t> packed(group4_output_bytes(w, h) + 1, 0);
    const int code = decompress_group4(bytes.data(), bytes.size(), w, h, packed.data(),
                                       packed.size(), nullptr);
    if (code != kGroup4Ok) return failure(code, "group4: decode failed\n");
    Decoded d;
    d.image.create(PixelFormat::Bit1, w, h);
    Palette palette = bilevel_palette();
    palette[0] = PaletteEntry{255, 255, 255, 0};
    palette[1] = PaletteEntry{0, 0, 0, 0};
    d.image.set_palette(palette);
    const std::size_t s = (static_cast<std::size_t>(w) + 7) / 8;
    for (int y = 0; y < h; ++y) {
      const std::size_t b = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
      const std::size_t k = b / 8;
      const unsigned r = static_cast<unsigned>(b % 8);
      std::uint8_t* row = d.image.row(y);
      for (std::size_t i = 0; i < s; ++i) {
        const unsigned hi = packed[k + i];
        const unsigned lo = k + i + 1 < packed.size() ? packed[k + i + 1] : 0u;
        row[i] = static_cast<std::uint8_t>(r == 0 ? hi : ((hi << r) | (lo >> (8 - r))) & 0xFF);
      }
    }
    return d;
  } catch (...) {
    return failure(kGroup4NoMemory, "group4: out of memory\n");
  }
}

// ---------------------------------------------------------- JPEG 2000
Decoded decode_jpeg2000(Bytes bytes, const ImageHint&, DiagnosticSink&) {
  Decoded d;
  if (Jpeg2000ToBitmap(bytes.data(), bytes.size(), d.image, "jp2") != 0) {
    d.image.clear();
    return failure(-1, "jpeg2000: decode failed\n");
  }
  return d;
}

// ---------------------------------------------------------- JPEG, PNG
// Not available before their components land: every stream is refused.
Decoded decode_jpeg(Bytes, const ImageHint&, DiagnosticSink&) {
  return failure(-1, "jpeg: no decoder yet\n");
}
Decoded decode_png(Bytes, const ImageHint&, DiagnosticSink&) {
  return failure(-1, "png: no decoder yet\n");
}

}  // namespace trelvo::codecs
