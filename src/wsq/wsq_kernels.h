// The inner loops of the inverse transform, written once over vectors of WSQ_LANES floats (8 when
// the includer does not say) and compiled three times: for the baseline instruction set
// (wsq_transform.cpp), for AVX2 and for AVX-512 (wsq_kernels_avx2.cpp), each time inside a
// namespace of its own, WSQ_KERNELS. The transform picks one set at run time (wsq_kernels()).
//
// Every lane computes the scalar sum: the products of one output sample are
// added in the order of the taps, in single precision and without
// contraction into fused multiply-adds. The loops with a fixed tap count
// start from the first product, the others from 0: the two differ at most in
// the sign of a zero sum (0 + -0 is +0), which no later sum and no pixel can
// show (a zero term leaves every other value as it is, and the pixel of +0
// and of -0 is the same). Every set therefore gives the same pixels.
//
// Include only from a source file that defines WSQ_KERNELS and switches
// floating-point contraction off. It may define WSQ_WIDEN16(p): the
// WSQ_LANES 16-bit values at p widened to 32 bits, in one instruction where
// the compiler would split the widening into halves.
#include <cstddef>
#include <cstdint>
#include <cstring>

// No eight-float vector crosses a call (whose convention would depend on
// the instruction set): the helpers are macros.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#ifndef WSQ_LANES
#define WSQ_LANES 8
#endif

namespace trelvo::wsq::WSQ_KERNELS {

constexpr int kLanes = WSQ_LANES;
typedef float V8 __attribute__((vector_size(4 * WSQ_LANES)));
// The same, at any float's address (unaligned loads and stores).
typedef float V8u __attribute__((vector_size(4 * WSQ_LANES), aligned(4), may_alias));

// The even lanes of (e, o) interleaved: e0 o0 e1 o1 ... from the first half
// of each, then from the second half.
#if WSQ_LANES == 16
#define WSQ_ZIP_LOW(e, o) \
  __builtin_shufflevector(e, o, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23)
#define WSQ_ZIP_HIGH(e, o) \
  __builtin_shufflevector(e, o, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31)
#else
#define WSQ_ZIP_LOW(e, o) __builtin_shufflevector(e, o, 0, 8, 1, 9, 2, 10, 3, 11)
#define WSQ_ZIP_HIGH(e, o) __builtin_shufflevector(e, o, 4, 12, 5, 13, 6, 14, 7, 15)
#endif

// x in every lane. Subtracting +0 leaves every x as it is (adding 0 would
// not: -0 + 0 is +0), so the compiler makes it a plain broadcast.
#define WSQ_SPLAT(x) ((x) - V8{})
#define WSQ_LOAD8(p) (*reinterpret_cast<const V8u*>(p))
#define WSQ_STORE8(p, v) (*reinterpret_cast<V8u*>(p) = (v))

// out[l] = sum over t of coef[t] * src[t][from + l], for l in [0, lines).
// NT > 0 fixes the number of taps (the loops unrolled), NT = 0 takes nt.
template <int NT>
__attribute__((always_inline)) inline void column_span(float* out, const float* const* src,
                                                       int from, const float* coef, int nt,
                                                       int lines) {
  constexpr int L = kLanes;
  int l = 0;
  if constexpr (NT > 0) {
    // The taps' vectors and rows held in locals: the stores (through a type
    // that may alias anything) would otherwise make the compiler read each
    // coefficient and row pointer again for every vector. The sums start
    // from the first product (see the top of this file).
    V8 c[NT];
    const float* p[NT];
#pragma GCC unroll 16
    for (int t = 0; t < NT; ++t) {
      c[t] = WSQ_SPLAT(coef[t]);
      p[t] = src[t] + from;
    }
    for (; l + 4 * L <= lines; l += 4 * L) {
      V8 a0 = c[0] * WSQ_LOAD8(p[0] + l), a1 = c[0] * WSQ_LOAD8(p[0] + l + L);
      V8 a2 = c[0] * WSQ_LOAD8(p[0] + l + 2 * L), a3 = c[0] * WSQ_LOAD8(p[0] + l + 3 * L);
#pragma GCC unroll 16
      for (int t = 1; t < NT; ++t) {
        a0 += c[t] * WSQ_LOAD8(p[t] + l);
        a1 += c[t] * WSQ_LOAD8(p[t] + l + L);
        a2 += c[t] * WSQ_LOAD8(p[t] + l + 2 * L);
        a3 += c[t] * WSQ_LOAD8(p[t] + l + 3 * L);
      }
      WSQ_STORE8(out + l, a0);
      WSQ_STORE8(out + l + L, a1);
      WSQ_STORE8(out + l + 2 * L, a2);
      WSQ_STORE8(out + l + 3 * L, a3);
    }
    if (lines >= L) {
      // Vectors on, the last one ending at `lines` (overlapping the ones
      // before: the same values again).
      for (; l < lines;) {
        if (l + L > lines) l = lines - L;
        V8 a = c[0] * WSQ_LOAD8(p[0] + l);
#pragma GCC unroll 16
        for (int t = 1; t < NT; ++t) a += c[t] * WSQ_LOAD8(p[t] + l);
        WSQ_STORE8(out + l, a);
        l += L;
      }
      return;
    }
  } else {
    for (; l + 4 * L <= lines; l += 4 * L) {
      V8 a0 = {}, a1 = {}, a2 = {}, a3 = {};
      for (int t = 0; t < nt; ++t) {
        const V8 c = WSQ_SPLAT(coef[t]);
        const float* p = src[t] + from + l;
        a0 += c * WSQ_LOAD8(p);
        a1 += c * WSQ_LOAD8(p + L);
        a2 += c * WSQ_LOAD8(p + 2 * L);
        a3 += c * WSQ_LOAD8(p + 3 * L);
      }
      WSQ_STORE8(out + l, a0);
      WSQ_STORE8(out + l + L, a1);
      WSQ_STORE8(out + l + 2 * L, a2);
      WSQ_STORE8(out + l + 3 * L, a3);
    }
    for (; l + L <= lines; l += L) {
      V8 a = {};
      for (int t = 0; t < nt; ++t) a += WSQ_SPLAT(coef[t]) * WSQ_LOAD8(src[t] + from + l);
      WSQ_STORE8(out + l, a);
    }
    if (l < lines && lines >= L) {
      // The last vector, overlapping the ones before (the same values again).
      l = lines - L;
      V8 a = {};
      for (int t = 0; t < nt; ++t) a += WSQ_SPLAT(coef[t]) * WSQ_LOAD8(src[t] + from + l);
      WSQ_STORE8(out + l, a);
      return;
    }
  }
  for (; l < lines; ++l) {
    float a = 0.0f;
    for (int t = 0; t < (NT > 0 ? NT : nt); ++t) a += coef[t] * src[t][from + l];
    out[l] = a;
  }
}

template <int NT>
void column_sample_row_n(float* out, const float* const* src, const float* coef, int nt,
                         int lines, float* out2, int lines2) {
  column_span<NT>(out, src, 0, coef, nt, lines);
  if (lines2 > 0) column_span<NT>(out2, src, lines, coef, nt, lines2);
}

// Columns [0, lines) of the sum into out and columns [lines, lines +
// lines2) into out2: one call for a line whose columns are kept in two
// pieces.
void column_sample_row(float* out, const float* const* src, const float* coef, int nt, int lines,
                       float* out2, int lines2) {
  // The standard 9/7 filters: 7 taps for the even samples, 9 for the odd;
  // 3 and 4 of them where the high band is known to be zero.
  if (nt == 7) {
    column_sample_row_n<7>(out, src, coef, nt, lines, out2, lines2);
  } else if (nt == 9) {
    column_sample_row_n<9>(out, src, coef, nt, lines, out2, lines2);
  } else if (nt == 3) {
    column_sample_row_n<3>(out, src, coef, nt, lines, out2, lines2);
  } else if (nt == 4) {
    column_sample_row_n<4>(out, src, coef, nt, lines, out2, lines2);
  } else {
    column_sample_row_n<0>(out, src, coef, nt, lines, out2, lines2);
  }
}

// The interior of a row sample by sample: out[2k] and out[2k + 1] as the
// vector loops below give them.
inline void row_samples(float* out, const float* in, int k0, int k1, const float* ce,
                        const int* se, int ne, const float* co, const int* so, int no) {
  for (int k = k0; k < k1; ++k) {
    float e = 0.0f, o = 0.0f;
    for (int t = 0; t < ne; ++t) e += ce[t] * in[se[t] + k];
    for (int t = 0; t < no; ++t) o += co[t] * in[so[t] + k];
    out[2 * k] = e;
    out[2 * k + 1] = o;
  }
}

// The interior of a row: for k in [k0, k1), out[2k] is the sum over the even
// taps of ce[t] * in[se[t] + k] and out[2k + 1] the sum over the odd taps of
// co[t] * in[so[t] + k]. NE, NO > 0 fix the numbers of taps. Does every k
// of the range.
template <int NE, int NO>
void row_interior_n(float* out, const float* in, int k0, int k1, const float* ce, const int* se,
                    int ne, const float* co, const int* so, int no) {
  if (NE > 0) ne = NE;
  if (NO > 0) no = NO;
  constexpr int kMaxFixed = 16;
  V8 cev[NE > 0 ? NE : 1], cov[NO > 0 ? NO : 1];
  const float* pe[NE > 0 ? NE : 1];
  const float* po[NO > 0 ? NO : 1];
  static_assert(NE <= kMaxFixed && NO <= kMaxFixed, "fixed tap counts are small");
  if (NE > 0) {
    for (int t = 0; t < NE; ++t) {
      cev[t] = WSQ_SPLAT(ce[t]);
      pe[t] = in + se[t];
    }
  }
  if (NO > 0) {
    for (int t = 0; t < NO; ++t) {
      cov[t] = WSQ_SPLAT(co[t]);
      po[t] = in + so[t];
    }
  }
  // Vectors from k0 on, the last one ending at k1 (overlapping the one
  // before: the same values written twice); an interior shorter than a
  // vector sample by sample, in the same order of the sums.
  for (int k = k0; k1 - k0 >= kLanes;) {
    V8 e = {}, o = {};
    if (NE > 0) {
      for (int t = 0; t < NE; ++t) e += cev[t] * WSQ_LOAD8(pe[t] + k);
    } else {
      for (int t = 0; t < ne; ++t) e += WSQ_SPLAT(ce[t]) * WSQ_LOAD8(in + se[t] + k);
    }
    if (NO > 0) {
      for (int t = 0; t < NO; ++t) o += cov[t] * WSQ_LOAD8(po[t] + k);
    } else {
      for (int t = 0; t < no; ++t) o += WSQ_SPLAT(co[t]) * WSQ_LOAD8(in + so[t] + k);
    }
    WSQ_STORE8(out + 2 * k, WSQ_ZIP_LOW(e, o));
    WSQ_STORE8(out + 2 * k + kLanes, WSQ_ZIP_HIGH(e, o));
    if (k == k1 - kLanes) break;
    k = k + kLanes <= k1 - kLanes ? k + kLanes : k1 - kLanes;
  }
  if (k1 - k0 < kLanes) row_samples(out, in, k0, k1, ce, se, ne, co, so, no);
}

// row_interior for taps in four runs, each reading consecutive samples of
// one band from its first tap's sample downwards: EL low-band taps then EH
// high-band taps for the even outputs, OL and OH for the odd ones (the
// layout every odd-length filter pair gives). The offsets from the four
// run starts are then constants.
template <int EL, int EH, int OL, int OH>
void row_interior_runs(float* out, const float* in, int k0, int k1, const float* ce,
                       const int* se, const float* co, const int* so) {
  V8 cev[EL + EH], cov[OL + OH];
#pragma GCC unroll 16
  for (int t = 0; t < EL + EH; ++t) cev[t] = WSQ_SPLAT(ce[t]);
#pragma GCC unroll 16
  for (int t = 0; t < OL + OH; ++t) cov[t] = WSQ_SPLAT(co[t]);
  const float* el = in + se[0];
  const float* eh = in + se[EL];
  const float* ol = in + so[0];
  const float* oh = in + so[OL];
  static_assert(EL > 0 && OL > 0, "the sums start from the first product");
  for (int k = k0; k1 - k0 >= kLanes;) {
    V8 e = cev[0] * WSQ_LOAD8(el + k), o = cov[0] * WSQ_LOAD8(ol + k);
#pragma GCC unroll 16
    for (int t = 1; t < EL; ++t) e += cev[t] * WSQ_LOAD8(el + k - t);
#pragma GCC unroll 16
    for (int t = 0; t < EH; ++t) e += cev[EL + t] * WSQ_LOAD8(eh + k - t);
#pragma GCC unroll 16
    for (int t = 1; t < OL; ++t) o += cov[t] * WSQ_LOAD8(ol + k - t);
#pragma GCC unroll 16
    for (int t = 0; t < OH; ++t) o += cov[OL + t] * WSQ_LOAD8(oh + k - t);
    WSQ_STORE8(out + 2 * k, WSQ_ZIP_LOW(e, o));
    WSQ_STORE8(out + 2 * k + kLanes, WSQ_ZIP_HIGH(e, o));
    if (k == k1 - kLanes) break;
    k = k + kLanes <= k1 - kLanes ? k + kLanes : k1 - kLanes;
  }
  if (k1 - k0 < kLanes) row_samples(out, in, k0, k1, ce, se, EL + EH, co, so, OL + OH);
}

// row_interior_runs<3, 4, 4, 5> where each odd output's runs start one
// sample past the even output's (the standard filters' layout): the odd
// runs then read every sample the even ones read, so the 7 + 9 taps load 4
// + 5 vectors, each once. The products and their sums are those of
// row_interior_runs, in the same order.
inline void row_interior_97_shared(float* out, const float* in, int k0, int k1, const float* ce,
                                   const int* se, const float* co, const int* so) {
  V8 cev[7], cov[9];
#pragma GCC unroll 16
  for (int t = 0; t < 7; ++t) cev[t] = WSQ_SPLAT(ce[t]);
#pragma GCC unroll 16
  for (int t = 0; t < 9; ++t) cov[t] = WSQ_SPLAT(co[t]);
  const float* lo = in + so[0];
  const float* hi = in + so[4];
  for (int k = k0; k1 - k0 >= kLanes;) {
    // a[t]: the low band t samples down from the odd output's first tap,
    // b[t] the high band's; the even output's taps start one further down.
    V8 a[4], b[5];
#pragma GCC unroll 16
    for (int t = 0; t < 4; ++t) a[t] = WSQ_LOAD8(lo + k - t);
#pragma GCC unroll 16
    for (int t = 0; t < 5; ++t) b[t] = WSQ_LOAD8(hi + k - t);
    V8 e = cev[0] * a[1], o = cov[0] * a[0];
#pragma GCC unroll 16
    for (int t = 1; t < 3; ++t) e += cev[t] * a[t + 1];
#pragma GCC unroll 16
    for (int t = 0; t < 4; ++t) e += cev[3 + t] * b[t + 1];
#pragma GCC unroll 16
    for (int t = 1; t < 4; ++t) o += cov[t] * a[t];
#pragma GCC unroll 16
    for (int t = 0; t < 5; ++t) o += cov[4 + t] * b[t];
    WSQ_STORE8(out + 2 * k, WSQ_ZIP_LOW(e, o));
    WSQ_STORE8(out + 2 * k + kLanes, WSQ_ZIP_HIGH(e, o));
    if (k == k1 - kLanes) break;
    k = k + kLanes <= k1 - kLanes ? k + kLanes : k1 - kLanes;
  }
  if (k1 - k0 < kLanes) row_samples(out, in, k0, k1, ce, se, 7, co, so, 9);
}

// True when taps [from, to) of a list read consecutive samples downwards.
inline bool run_down(const int* offsets, int from, int to) {
  for (int t = from + 1; t < to; ++t)
    if (offsets[t] != offsets[t - 1] - 1) return false;
  return true;
}

// True for the taps of the standard 9/7 filters: 3 + 4 taps for the even
// outputs, 4 + 5 for the odd ones, each group reading consecutive samples.
inline bool row_taps_are_97(const int* se, int ne, const int* so, int no) {
  return ne == 7 && no == 9 && run_down(se, 0, 3) && run_down(se, 3, 7) && run_down(so, 0, 4) &&
         run_down(so, 4, 9);
}

void row_interior_97(float* out, const float* in, int k0, int k1, const float* ce, const int* se,
                     const float* co, const int* so) {
  if (so[0] == se[0] + 1 && so[4] == se[3] + 1) {
    row_interior_97_shared(out, in, k0, k1, ce, se, co, so);
    return;
  }
  row_interior_runs<3, 4, 4, 5>(out, in, k0, k1, ce, se, co, so);
}

void row_interior(float* out, const float* in, int k0, int k1, const float* ce, const int* se,
                  int ne, const float* co, const int* so, int no) {
  if (row_taps_are_97(se, ne, so, no)) {
    row_interior_runs<3, 4, 4, 5>(out, in, k0, k1, ce, se, co, so);
    return;
  }
  row_interior_n<0, 0>(out, in, k0, k1, ce, se, ne, co, so, no);
}

// Positions [0, n) N at a time: step(i) for positions i to i + N - 1, from
// the start, the last N ending at n (overlapping the ones before: the same
// values written twice); a row shorter than N one by one, one(i).
template <int N, class Step, class One>
__attribute__((always_inline)) inline void each_vector(std::size_t n, Step step, One one) {
  if (n < static_cast<std::size_t>(N)) {
    for (std::size_t i = 0; i < n; ++i) one(i);
    return;
  }
  for (std::size_t i = 0;;) {
    step(i);
    if (i + N == n) break;
    i = i + 2 * N <= n ? i + N : n - N;
  }
}

// One row of a subband dequantized: v = 0 gives 0, v > 0 gives
// q * (v - c) + zh, v < 0 gives q * (v + c) - zh.
void unquantize_row(float* out, const std::int16_t* in, int n, float q, float c, float zh) {
#ifndef WSQ_WIDEN16
  typedef short S8 __attribute__((vector_size(2 * WSQ_LANES), aligned(2), may_alias));
#endif
  typedef int I8 __attribute__((vector_size(4 * WSQ_LANES)));
  each_vector<kLanes>(
      static_cast<std::size_t>(n > 0 ? n : 0),
      [=](std::size_t i) {
#ifdef WSQ_WIDEN16
        const I8 iv = reinterpret_cast<I8>(WSQ_WIDEN16(in + i));
#else
        const I8 iv = __builtin_convertvector(*reinterpret_cast<const S8*>(in + i), I8);
#endif
        const V8 v = __builtin_convertvector(iv, V8);
        const V8 pos = q * (v - c) + zh;
        const V8 neg = q * (v + c) - zh;
        const I8 r =
            (reinterpret_cast<I8>(pos) & (iv > 0)) | (reinterpret_cast<I8>(neg) & (iv < 0));
        WSQ_STORE8(out + i, reinterpret_cast<V8>(r));
      },
      [=](std::size_t i) {
        const int v = in[i];
        if (v == 0) {
          out[i] = 0.0f;
        } else if (v > 0) {
          out[i] = q * (static_cast<float>(v) - c) + zh;
        } else {
          out[i] = q * (static_cast<float>(v) + c) - zh;
        }
      });
}

#ifdef WSQ_SIXTEEN_STEPS
// The includer's sixteen gray levels (sixteen_levels) into out[0..15].
inline void sixteen_to_gray(std::uint8_t* out, const float* in, float m_shift, float r_scale) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), sixteen_levels(in, m_shift, r_scale));
}
#endif

// wsq_float_to_pixel over n values: m_shift + r_scale * x + 0.5, 0 below 0
// (and for a NaN), 255 above 255, else truncated. Sixteen at a time with
// the includer's levels (sixteen_levels), or else with this header's
// vectors.
void floats_to_pixels(std::uint8_t* out, const float* in, std::size_t n, float m_shift,
                      float r_scale) {
  const auto one = [=](std::size_t i) { out[i] = wsq_float_to_pixel(m_shift, r_scale, in[i]); };
#ifdef WSQ_SIXTEEN_STEPS
  each_vector<16>(
      n, [=](std::size_t i) { sixteen_to_gray(out + i, in + i, m_shift, r_scale); }, one);
#else
  typedef int I8 __attribute__((vector_size(4 * WSQ_LANES)));
  typedef unsigned char B8 __attribute__((vector_size(WSQ_LANES)));
  typedef unsigned char B8u __attribute__((vector_size(WSQ_LANES), aligned(1), may_alias));
  each_vector<kLanes>(
      n,
      [=](std::size_t i) {
        const V8 top = WSQ_SPLAT(255.0f);
        V8 t = WSQ_SPLAT(m_shift) + WSQ_SPLAT(r_scale) * WSQ_LOAD8(in + i);
        t = t + WSQ_SPLAT(0.5f);
        I8 bits = reinterpret_cast<I8>(t) & (t >= V8{});  // +0 below 0 and for NaN
        const I8 over = t > top;
        bits = (bits & ~over) | (reinterpret_cast<I8>(top) & over);
        *reinterpret_cast<B8u*>(out + i) = __builtin_convertvector(
            __builtin_convertvector(reinterpret_cast<V8>(bits), I8), B8);
      },
      one);
#endif
}

#ifdef WSQ_SIXTEEN_TO_BGR
// wsq_float_to_pixel over n values, each written three times (blue, green,
// red): 3n bytes, with the includer's step of sixteen pixels
// (sixteen_to_bgr).
void floats_to_bgr(std::uint8_t* out, const float* in, std::size_t n, float m_shift,
                   float r_scale) {
  each_vector<16>(
      n, [=](std::size_t i) { sixteen_to_bgr(out + 3 * i, in + i, m_shift, r_scale); },
      [=](std::size_t i) {
        const std::uint8_t v = wsq_float_to_pixel(m_shift, r_scale, in[i]);
        out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = v;
      });
}
#endif

}  // namespace trelvo::wsq::WSQ_KERNELS

#undef WSQ_SPLAT
#undef WSQ_LOAD8
#undef WSQ_STORE8
#undef WSQ_ZIP_LOW
#undef WSQ_ZIP_HIGH
#undef WSQ_LANES
#undef WSQ_WIDEN16

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
