// What the picture targets check of every handle they are given.
#pragma once

#include <Trelvo.h>

#include <cstdint>

namespace fuzz_picture {

inline void check(bool holds) {
  if (!holds) __builtin_trap();
}

struct Picture {
  int width = 0, height = 0, stride = 0;
};

// Reads every byte of the picture behind `handle` (nothing for 0). Checked:
// a handle reads as a 24-bit image of at least one row whose rows hold
// their pixels (width * 3 <= stride, stride a multiple of four).
inline Picture readAll(HBITMAP handle) {
  if (!handle) return {};
  int width = 0, height = 0, bits = 0, stride = 0;
  const unsigned char* pixels = nullptr;
  check(ReadTrelvoBitmap(handle, &width, &height, &bits, &stride, &pixels) == 1);
  check(bits == 24 && width > 0 && height > 0 && pixels != nullptr);
  check(std::int64_t{width} * 3 <= stride && stride % 4 == 0);
  unsigned sum = 0;
  for (std::int64_t i = 0; i < std::int64_t{stride} * height; ++i) sum += pixels[i];
  volatile unsigned kept = sum;
  (void)kept;
  return {width, height, stride};
}

}  // namespace fuzz_picture
