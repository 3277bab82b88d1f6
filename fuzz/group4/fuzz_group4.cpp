// Decodes arbitrary bytes as Group 4 data. The first four bytes give the
// width and the height (two big-endian 16-bit numbers, each taken modulo
// 4096 and plus one); the rest is the coded data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/group4.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const int width = ((data[0] << 8 | data[1]) % 4096) + 1;
  const int height = ((data[2] << 8 | data[3]) % 4096) + 1;
  const std::size_t capacity = trelvo::group4_output_bytes(width, height);
  std::vector<std::uint8_t> out(capacity);
  std::size_t produced = 0;
  trelvo::decompress_group4(data + 4, size - 4, width, height, out.data(), out.size(), &produced);
  if (produced > capacity) __builtin_trap();
  return 0;
}
