// Probes and decodes arbitrary bytes with the JPEG 2000 bridge: a decoded
// bitmap must be whole and of the size the probe read from the header.
#include <cstddef>
#include <cstdint>

#include "codecs/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace c = trelvo::codecs;
  const c::ImageSize probed = c::probe_jpeg2000({data, size});
  const c::Decoded decoded = c::decode_jpeg2000({data, size}, {}, trelvo::discardSink());
  if (!decoded.ok()) return 0;
  if (!probed.ok() || probed.width != decoded.image.width() ||
      probed.height != decoded.image.height())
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
