#ifndef TRELVO_PLATFORM_GRAY_SPREAD_H
#define TRELVO_PLATFORM_GRAY_SPREAD_H

// Sixteen gray levels to sixteen blue-green-red pixels with three byte
// shuffles (SSSE3): for the gray-to-24-bit rows and the decoders that make
// their levels in registers. Included only where the processor is x86.
#include <immintrin.h>

#include <cstdint>

namespace trelvo::platform {

// Each of the sixteen levels of `gray` three times into out[0..47].
__attribute__((target("ssse3"), always_inline)) inline void spread_gray16_to_bgr(
    __m128i gray, std::uint8_t* out) {
  const __m128i first = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m128i second = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m128i third =
      _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(gray, first));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_shuffle_epi8(gray, second));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_shuffle_epi8(gray, third));
}

}  // namespace trelvo::platform

#endif
