// The transform's inner loops (wsq_kernels.h) compiled for AVX2 and for
// AVX-512, chosen at run time by what the processor has; for AVX-512 also the
// conversion of a row straight to blue, green, red. Contraction into fused multiply-adds
// stays off, as everywhere in the transform: the bits are those of the
// baseline loops.
#include <cstddef>
#include <cstring>

#include "wsq/wsq_internal.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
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

#define WSQ_KERNELS avx2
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

#define WSQ_KERNELS avx512
#define WSQ_LANES 16
#include "wsq/wsq_kernels.h"
#undef WSQ_KERNELS

namespace trelvo::wsq::avx512 {
namespace {
// Sixteen pixels from in[0..15]: blue, green and red, each the gray level
// that wsq_float_to_pixel gives, into out[0..47].
inline void sixteen_to_bgr(std::uint8_t* out, const float* in, __m512 m, __m512 r,
                           __m512i spread) {
  __m512 t = _mm512_add_ps(m, _mm512_mul_ps(r, _mm512_loadu_ps(in)));
  t = _mm512_add_ps(t, _mm512_set1_ps(0.5f));
  // max gives its second operand for a NaN: 0, as below 0.
  t = _mm512_min_ps(_mm512_max_ps(t, _mm512_setzero_ps()), _mm512_set1_ps(255.0f));
  const __m128i gray = _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(t));
  // Each 16-byte lane holds the sixteen levels; lane i picks the levels of
  // output bytes 16i to 16i + 15, and the fourth lane is not stored.
  const __m512i bgr = _mm512_shuffle_epi8(_mm512_broadcast_i32x4(gray), spread);
  _mm512_mask_storeu_epi8(out, 0xFFFFFFFFFFFFull, bgr);
}
}  // namespace

// wsq_float_to_pixel over n values, each written three times (blue, green,
// red): 3n bytes.
void floats_to_bgr(std::uint8_t* out, const float* in, std::size_t n, float m_shift,
                   float r_scale) {
  if (n < 16) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t v = wsq_float_to_pixel(m_shift, r_scale, in[i]);
      out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = v;
    }
    return;
  }
  alignas(64) static constexpr std::uint8_t kSpread[64] = {
      0,  0,  0,  1,  1,  1,  2,  2,  2,  3,  3,  3,  4,  4,  4,  5,  //
      5,  5,  6,  6,  6,  7,  7,  7,  8,  8,  8,  9,  9,  9,  10, 10,  //
      10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15,  //
      0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};
  const __m512i spread = _mm512_load_si512(kSpread);
  const __m512 m = _mm512_set1_ps(m_shift), r = _mm512_set1_ps(r_scale);
  // Sixteen at a time, the last sixteen ending at n (overlapping the ones
  // before: the same pixels written twice).
  for (std::size_t i = 0;;) {
    sixteen_to_bgr(out + 3 * i, in + i, m, r, spread);
    if (i + 16 == n) break;
    i = i + 32 <= n ? i + 16 : n - 16;
  }
}
}  // namespace trelvo::wsq::avx512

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
                                     avx2::unquantize_row, avx2::floats_to_pixels, nullptr};
  return __builtin_cpu_supports("avx2") ? &kernels : nullptr;
#else
  return nullptr;
#endif
}

const WsqKernels* wsq_avx512_kernels() {
#if defined(TRELVO_WSQ_AVX2)
  static const WsqKernels kernels = {avx512::column_sample_row, avx512::row_interior,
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
