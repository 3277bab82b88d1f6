// Probes and decodes arbitrary bytes as a PNG stream: a decoded bitmap must be
// whole, 24-bit and of the size the probe read from the header.
#include <cstddef>
#include <cstdint>

#include "codecs/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace c = trelvo::codecs;
  const c::ImageSize probed = c::probe_png({data, size});
  const c::Decoded decoded = c::decode_png({data, size}, {}, trelvo::discardSink());
  if (!decoded.ok()) {
    if (!decoded.image.empty()) __builtin_trap();
    return 0;
  }
  if (!probed.ok() || probed.width != decoded.image.width() ||
      probed.height != decoded.image.height() ||
      decoded.image.pixel_format() != trelvo::PixelFormat::Bit24)
    __builtin_trap();
  unsigned sum = 0;
  for (int y = 0; y < decoded.image.height(); ++y) {
    const std::uint8_t* row = decoded.image.row(y);
    for (std::size_t x = 0; x < decoded.image.stride(); ++x) sum += row[x];
  }
  volatile unsigned keep = sum;
  (void)keep;
  return 0;
}
