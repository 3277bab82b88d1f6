// The transform's inner loops (wsq_kernels.h) compiled for AVX2 and for
// AVX-512, chosen at run time by what the processor has, with the step of
// sixteen pixels to blue, green, red that each set has of its own. Contraction into fused multiply-adds
// stays off, as everywhere in the transform: the bits are those of the
// baseline loops.
#include <cstddef>
#include <cstring>

#include "wsq/wsq_internal.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include "platform/gray_spread.h"
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TRELVO_WSQ_AVX2 1
#if defined(__clang__)
#pragma clang fp contract(off)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
#pragma GCC target("avx2")
#endif

namespace trelvo::wsq::avx2 {
// The gray levels of sixteen pixels from in[0..15], as wsq_float_to_pixel
// gives them.
__attribute__((always_inline)) inline __m128i sixteen_levels(const float* in, float m_shift,
                                                             float r_scale) {
  const __m256 m = _mm256_set1_ps(m_shift), r = _mm256_set1_ps(r_scale);
  __m256i level[2];
  for (int h = 0; h < 2; ++h) {
    __m256 t = _mm256_add_ps(m, _mm256_mul_ps(r, _mm256_loadu_ps(in + 8 * h)));
    t = _mm256_add_ps(t, _mm256_set1_ps(0.5f));
    // max gives its second operand for a NaN: 0, as below 0.
    t = _mm256_min_ps(_mm256_max_ps(t, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
    level[h] = _mm256_cvttps_epi32(t);
  }
  // 0..255 in 32 bits to 16, then to 8: the packs work within 128-bit
  // halves, so the 64-bit quarters are put back in order in between.
  const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(level[0], level[1]), 0xD8);
  return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

// Each level three times (blue, green, red) into out[0..47].
inline void sixteen_to_bgr(std::uint8_t* out, const float* in, float m_shift, float r_scale) {
  platform::spread_gray16_to_bgr(sixteen_levels(in, m_shift, r_scale), out);
}
}  // namespace trelvo::wsq::avx2

#define WSQ_KERNELS avx2
#define WSQ_WIDEN16(p) _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))
#define WSQ_SIXTEEN_STEPS 1
#define WSQ_SIXTEEN_TO_BGR 1
#include "wsq/wsq_kernels.h"
#undef WSQ_KERNELS

#if defined(__clang__)
#pragma clang attribute pop
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx2"))), \
                             apply_to = function)
#else
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512dq,avx2")
#endif

namespace trelvo::wsq::avx512 {
// The gray levels of sixteen pixels from in[0..15], as wsq_float_to_pixel
// gives them.
__attribute__((always_inline)) inline __m128i sixteen_levels(const float* in, float m_shift,
                                                             float r_scale) {
  __m512 t = _mm512_add_ps(_mm512_set1_ps(m_shift),
                           _mm512_mul_ps(_mm512_set1_ps(r_scale), _mm512_loadu_ps(in)));
  t = _mm512_add_ps(t, _mm512_set1_ps(0.5f));
  // max gives its second operand for a NaN: 0, as below 0.
  t = _mm512_min_ps(_mm512_max_ps(t, _mm512_setzero_ps()), _mm512_set1_ps(255.0f));
  return _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(t));
}

// Each level three times (blue, green, red) into out[0..47]: each 16-byte
// lane holds the sixteen levels, lane i picks those of output bytes 16i to
// 16i + 15, and the fourth lane is not stored.
inline void sixteen_to_bgr(std::uint8_t* out, const float* in, float m_shift, float r_scale) {
  const __m128i gray = sixteen_levels(in, m_shift, r_scale);
  const __m512i spread = _mm512_set_epi8(
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
      15, 15, 15, 14, 14, 14, 13, 13, 13, 12, 12, 12, 11, 11, 11, 10,  //
      10, 10, 9, 9, 9, 8, 8, 8, 7, 7, 7, 6, 6, 6, 5, 5,  //
      5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 1, 1, 1, 0, 0, 0);
  _mm512_mask_storeu_epi8(out, 0xFFFFFFFFFFFFull,
                          _mm512_shuffle_epi8(_mm512_broadcast_i32x4(gray), spread));
}
}  // namespace trelvo::wsq::avx512

#define WSQ_KERNELS avx512
#define WSQ_WIDEN16(p) \
  _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)))
#define WSQ_LANES 16
#include "wsq/wsq_kernels.h"
#undef WSQ_KERNELS
#undef WSQ_SIXTEEN_STEPS
#undef WSQ_SIXTEEN_TO_BGR


#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

namespace trelvo::wsq {

const WsqKernels* wsq_avx2_kernels() {
#if defined(TRELVO_WSQ_AVX2)
  static const WsqKernels kernels = {avx2::column_sample_row, avx2::row_interior,
                                     avx2::row_interior_97,
                                     avx2::unquantize_row, avx2::floats_to_pixels,
                                     avx2::floats_to_bgr};
  return __builtin_cpu_supports("avx2") ? &kernels : nullptr;
#else
  return nullptr;
#endif
}

const WsqKernels* wsq_avx512_kernels() {
#if defined(TRELVO_WSQ_AVX2)
  static const WsqKernels kernels = {avx512::column_sample_row, avx512::row_interior,
                                     avx512::row_interior_97,
                                     avx512::unquantize_row, avx512::floats_to_pixels,
                                     avx512::floats_to_bgr};
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                 __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq")
             ? &kernels
             : nullptr;
#else
  return nullptr;
#endif
}

}  // namespace trelvo::wsq
