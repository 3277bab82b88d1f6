// Decodes arbitrary bytes as Group 4 data. The first four bytes give the
// width and the height (two big-endian 16-bit numbers, each taken modulo
// 4096 and plus one); the rest is the coded data.
#include <cstddef>
#include <cstdint>

#include "codecs/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  trelvo::codecs::ImageHint hint;
  hint.width = ((data[0] << 8 | data[1]) % 4096) + 1;
  hint.height = ((data[2] << 8 | data[3]) % 4096) + 1;
  const trelvo::codecs::Decoded decoded =
      trelvo::codecs::decode_group4({data + 4, size - 4}, hint, trelvo::discardSink());
  // An image, whole or cut by a fault in the stream, has the stated size.
  if (!decoded.image.empty() &&
      (decoded.image.width() != hint.width || decoded.image.height() != hint.height))
    __builtin_trap();
  if (decoded.ok() && decoded.image.empty()) __builtin_trap();
  return 0;
}
