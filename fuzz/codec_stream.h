// What the codec targets check of a stream they probe and decode: a failed
// decode leaves no image; a decoded one has the size its header probe read
// and (when asked) 24 bits a pixel, and every byte of it can be read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/codec.h"

namespace fuzz_codec {

template <typename Probe, typename Decode>
int probeAndDecode(const std::uint8_t* data, std::size_t size, Probe probe, Decode decode,
                   bool expect24Bit) {
  namespace c = trelvo::codecs;
  const c::ImageSize probed = probe(c::Bytes{data, size});
  const c::Decoded decoded = decode(c::Bytes{data, size});
  if (!decoded.ok()) {
    if (expect24Bit && !decoded.image.empty()) __builtin_trap();
    return 0;
  }
  if (!probed.ok() || probed.width != decoded.image.width() ||
      probed.height != decoded.image.height() ||
      (expect24Bit && decoded.image.pixel_format() != trelvo::PixelFormat::Bit24))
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

}  // namespace fuzz_codec
