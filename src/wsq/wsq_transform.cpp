// Subband trees, dequantization and inverse wavelet transform.
//
// Arithmetic is single precision, with each product added in one fixed
// order (the order of the sums below), so that every implementation of the
// loops gives the same pixels. Floating-point contraction into fused
// multiply-adds would change the roundings, so it is switched off here.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "platform/bitmap.h"
#include "platform/platform.h"
#include "wsq/wsq_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trelvo::wsq {

float wsq_scaled_value(std::uint8_t scale, std::uint32_t value) {
  float f = static_cast<float>(value);
  for (int i = 0; i < scale; ++i) f = static_cast<float>(static_cast<long double>(f) * 0.1L);
  return f;
}

// ------------------------------------------------------------------ trees
namespace {
struct Rect {
  int x, y, w, h;
};

// Quadrant split: TL, TR, BL, BR. hsmall: the horizontal direction smaller
// first (left width floor(w/2)); vsmall: the vertical direction smaller first.
void quadrants(const Rect& r, bool hsmall, bool vsmall, Rect out[4]) {
  const int wa = hsmall ? r.w / 2 : (r.w + 1) / 2;
  const int wb = r.w - wa;
  const int ha = vsmall ? r.h / 2 : (r.h + 1) / 2;
  const int hb = r.h - ha;
  out[0] = {r.x, r.y, wa, ha};
  out[1] = {r.x + wa, r.y, wb, ha};
  out[2] = {r.x, r.y + ha, wa, hb};
  out[3] = {r.x + wa, r.y + ha, wb, hb};
}

Rect node_rect(const WTree& t) { return {t.x, t.y, t.lenx, t.leny}; }

void set_node(WTree& t, const Rect& r) {
  t.x = r.x;
  t.y = r.y;
  t.lenx = r.w;
  t.leny = r.h;
}

void set_entry(QTree& q, const Rect& r) {
  q.x = r.x;
  q.y = r.y;
  q.lenx = r.w;
  q.leny = r.h;
}

// Sixteen-way split into entries p..p+15: R into quadrants A B C D (the
// flags choose smaller-first splits), then A normally, B horizontally
// smaller first, C vertically smaller first, D both.
void sixteen_way(const Rect& r, bool rows, bool columns, QTree* q_tree, int p) {
  Rect quad[4];
  quadrants(r, columns, rows, quad);
  Rect sub[4];
  quadrants(quad[0], false, false, sub);
  for (int i = 0; i < 4; ++i) set_entry(q_tree[p + i], sub[i]);
  quadrants(quad[1], true, false, sub);
  for (int i = 0; i < 4; ++i) set_entry(q_tree[p + 4 + i], sub[i]);
  quadrants(quad[2], false, true, sub);
  for (int i = 0; i < 4; ++i) set_entry(q_tree[p + 8 + i], sub[i]);
  quadrants(quad[3], true, true, sub);
  for (int i = 0; i < 4; ++i) set_entry(q_tree[p + 12 + i], sub[i]);
}
}  // namespace

void build_split_tree(WTree* w_tree, int width, int height) {
  for (int i = 0; i < W_TREELEN; ++i) w_tree[i] = WTree{};
  Rect q[4];
  set_node(w_tree[0], {0, 0, width, height});
  quadrants(node_rect(w_tree[0]), false, false, q);
  set_node(w_tree[1], q[0]);
  set_node(w_tree[2], q[1]);
  set_node(w_tree[3], q[2]);
  quadrants(node_rect(w_tree[1]), false, false, q);
  set_node(w_tree[14], q[0]);
  set_node(w_tree[4], q[1]);
  set_node(w_tree[5], q[2]);
  quadrants(node_rect(w_tree[4]), true, false, q);
  for (int i = 0; i < 4; ++i) set_node(w_tree[6 + i], q[i]);
  quadrants(node_rect(w_tree[5]), false, true, q);
  for (int i = 0; i < 4; ++i) set_node(w_tree[10 + i], q[i]);
  quadrants(node_rect(w_tree[14]), false, false, q);
  for (int i = 0; i < 4; ++i) set_node(w_tree[15 + i], q[i]);
  quadrants(node_rect(w_tree[15]), false, false, q);
  set_node(w_tree[19], q[0]);

  for (int n : {2, 4, 7, 9, 11, 13, 16, 18}) w_tree[n].inv_rw = true;
  for (int n : {3, 5, 8, 9, 12, 13, 17, 18}) w_tree[n].inv_cl = true;
}

void build_subband_tree(const WTree* w_tree, QTree* q_tree) {
  for (int i = 0; i < Q_TREELEN; ++i) q_tree[i] = QTree{};
  sixteen_way(node_rect(w_tree[14]), false, false, q_tree, 3);
  sixteen_way(node_rect(w_tree[4]), false, true, q_tree, 19);
  sixteen_way(node_rect(w_tree[0]), false, false, q_tree, 48);
  sixteen_way(node_rect(w_tree[5]), true, false, q_tree, 35);
  Rect q[4];
  quadrants(node_rect(w_tree[19]), false, false, q);
  for (int i = 0; i < 4; ++i) set_entry(q_tree[i], q[i]);
}

// ------------------------------------------------------------ DTT and DQT
namespace {
int read_filter_record(float* out, const std::uint8_t*& cur, const std::uint8_t* end,
                       DiagnosticSink& sink) {
  std::uint8_t sign, scale;
  std::uint32_t value;
  if (int ret = getc_byte(&sign, cur, end, sink)) return ret;
  if (int ret = getc_byte(&scale, cur, end, sink)) return ret;
  if (int ret = getc_u32(&value, cur, end, sink)) return ret;
  const float f = wsq_scaled_value(scale, value);
  *out = sign != 0 ? -f : f;
  return 0;
}

float sigma(int k) { return (k % 2 == 0) ? 1.0f : -1.0f; }
}  // namespace

void release_filters(DttTable* dtt) {
  dtt->lofilt.reset();
  dtt->hifilt.reset();
  dtt->lodef = false;
  dtt->hidef = false;
}

int getc_transform_table(DttTable* dtt, const std::uint8_t*& cur, const std::uint8_t* end,
                         DiagnosticSink& sink) {
  std::uint16_t hdr_size;
  std::uint8_t hisz, losz;
  if (int ret = getc_u16(&hdr_size, cur, end, sink)) return ret;
  if (int ret = getc_byte(&hisz, cur, end, sink)) return ret;
  if (int ret = getc_byte(&losz, cur, end, sink)) return ret;

  // A failure below leaves the table undefined, without filters.
  release_filters(dtt);
  dtt->hisz = hisz;
  dtt->losz = losz;
  // One float at least, so that a length of 0 is not taken for a failure.
  CArray<float> lofilt(
      static_cast<float*>(std::calloc(std::max<std::size_t>(losz, 1), sizeof(float))));
  if (!lofilt) {
    report(sink, "ERROR : getc_transform_table : calloc : lofilt\n");
    return WSQ_ERR_TRANSFORM_94;
  }
  CArray<float> hifilt(
      static_cast<float*>(std::calloc(std::max<std::size_t>(hisz, 1), sizeof(float))));
  if (!hifilt) {
    report(sink, "ERROR : getc_transform_table : calloc : hifilt\n");
    return WSQ_ERR_TRANSFORM_95;
  }

  const int m = (hisz + 1) / 2;
  const CArray<float> a_lofilt(static_cast<float*>(std::calloc(std::max(m, 1), sizeof(float))));
  if (!a_lofilt) {
    report(sink, "ERROR : getc_transform_table : calloc : a_lofilt\n");
    return WSQ_ERR_TRANSFORM_96;
  }
  for (int k = 0; k < m; ++k) {
    if (int ret = read_filter_record(&a_lofilt[k], cur, end, sink)) return ret;
  }
  if (hisz % 2 == 1) {
    const int h = m - 1;
    for (int k = 0; k < m; ++k) {
      hifilt[h + k] = sigma(k) * a_lofilt[k];
      if (k > 0) hifilt[h - k] = hifilt[h + k];
    }
  } else {
    const int h = hisz / 2 - 1;
    for (int k = 0; k < m; ++k) {
      hifilt[h + 1 + k] = sigma(k) * a_lofilt[k];
      hifilt[h - k] = -hifilt[h + 1 + k];
    }
  }

  const int n = (losz + 1) / 2;
  const CArray<float> a_hifilt(static_cast<float*>(std::calloc(std::max(n, 1), sizeof(float))));
  if (!a_hifilt) {
    report(sink, "ERROR : getc_transform_table : calloc : a_hifilt\n");
    return WSQ_ERR_TRANSFORM_97;
  }
  for (int k = 0; k < n; ++k) {
    if (int ret = read_filter_record(&a_hifilt[k], cur, end, sink)) return ret;
  }
  if (losz % 2 == 1) {
    const int l = n - 1;
    for (int k = 0; k < n; ++k) {
      lofilt[l + k] = sigma(k) * a_hifilt[k];
      if (k > 0) lofilt[l - k] = lofilt[l + k];
    }
  } else {
    const int l = losz / 2 - 1;
    for (int k = 0; k < n; ++k) {
      lofilt[l + 1 + k] = sigma(k + 1) * a_hifilt[k];
      lofilt[l - k] = lofilt[l + 1 + k];
    }
  }

  dtt->lofilt = std::move(lofilt);
  dtt->hifilt = std::move(hifilt);
  dtt->lodef = true;
  dtt->hidef = true;
  return 0;
}

int getc_dqt_wsq(DqtTable* dqt, const std::uint8_t*& cur, const std::uint8_t* end,
                 DiagnosticSink& sink) {
  std::uint16_t hdr_size;
  if (int ret = getc_u16(&hdr_size, cur, end, sink)) return ret;
  std::uint8_t scale;
  std::uint16_t value;
  DqtTable t;
  if (int ret = getc_byte(&scale, cur, end, sink)) return ret;
  if (int ret = getc_u16(&value, cur, end, sink)) return ret;
  t.bin_center = wsq_scaled_value(scale, value);
  for (int i = 0; i < MAX_SUBBANDS; ++i) {
    if (int ret = getc_byte(&scale, cur, end, sink)) return ret;
    if (int ret = getc_u16(&value, cur, end, sink)) return ret;
    t.q_bin[i] = wsq_scaled_value(scale, value);
    if (int ret = getc_byte(&scale, cur, end, sink)) return ret;
    if (int ret = getc_u16(&value, cur, end, sink)) return ret;
    t.z_bin[i] = wsq_scaled_value(scale, value);
  }
  t.dqt_def = true;
  *dqt = t;
  return 0;
}

// ------------------------------------------------------- kernel sets
}  // namespace trelvo::wsq

#if defined(__SSE2__)
namespace trelvo::wsq::baseline {
// The gray levels of sixteen pixels from in[0..15], as wsq_float_to_pixel
// gives them (the narrowing to bytes is two packs here, where the vectors of
// the kernels' header would take a byte at a time).
inline __m128i sixteen_levels(const float* in, float m_shift, float r_scale) {
  const __m128 m = _mm_set1_ps(m_shift), r = _mm_set1_ps(r_scale);
  __m128i level[4];
  for (int q = 0; q < 4; ++q) {
    __m128 t = _mm_add_ps(m, _mm_mul_ps(r, _mm_loadu_ps(in + 4 * q)));
    t = _mm_add_ps(t, _mm_set1_ps(0.5f));
    // max gives its second operand for a NaN: 0, as below 0.
    t = _mm_min_ps(_mm_max_ps(t, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    level[q] = _mm_cvttps_epi32(t);
  }
  return _mm_packus_epi16(_mm_packs_epi32(level[0], level[1]),
                          _mm_packs_epi32(level[2], level[3]));
}
}  // namespace trelvo::wsq::baseline
#define WSQ_SIXTEEN_STEPS 1
#endif
#define WSQ_KERNELS baseline
#include "wsq/wsq_kernels.h"
#undef WSQ_KERNELS
#undef WSQ_SIXTEEN_STEPS

namespace trelvo::wsq {

const WsqKernels& wsq_baseline_kernels() {
  static const WsqKernels kernels = {baseline::column_sample_row, baseline::row_interior,
                                     baseline::row_interior_97,
                                     baseline::unquantize_row, baseline::floats_to_pixels, nullptr};
  return kernels;
}

namespace {
// The test hook's choice, for the thread that made it: decodes on other
// threads keep the processor's choice.
thread_local const WsqKernels* forced_kernels = nullptr;
}

const WsqKernels& wsq_kernels() {
  static const WsqKernels& chosen = wsq_avx512_kernels() != nullptr ? *wsq_avx512_kernels()
                                    : wsq_avx2_kernels() != nullptr ? *wsq_avx2_kernels()
                                                                    : wsq_baseline_kernels();
  return forced_kernels != nullptr ? *forced_kernels : chosen;
}

void wsq_use_kernels(const WsqKernels* kernels) { forced_kernels = kernels; }

void wsq_floats_to_pixels(std::uint8_t* out, const float* in, std::size_t n, float m_shift,
                          float r_scale) {
  wsq_kernels().floats_to_pixels(out, in, n, m_shift, r_scale);
}

// ---------------------------------------------------------- dequantization
bool subband_coded(const DqtTable* dqt, int k) {
  return k < NUM_SUBBANDS && dqt->q_bin[k] != 0.0f;
}

namespace {
// Bit k set for each subband k coded.
std::uint64_t coded_subbands(const DqtTable* dqt) {
  static_assert(MAX_SUBBANDS <= 64);
  std::uint64_t bits = 0;
  for (int k = 0; k < MAX_SUBBANDS; ++k)
    if (subband_coded(dqt, k)) bits |= std::uint64_t{1} << k;
  return bits;
}
}  // namespace

void coefficient_starts(const DqtTable* dqt, const QTree* q_tree, std::size_t* starts) {
  std::size_t at = 0;
  for (int k = 0; k < MAX_SUBBANDS; ++k) {
    starts[k] = 0;
    const QTree& s = q_tree[k];
    if (s.lenx <= 0 || s.leny <= 0 || !subband_coded(dqt, k)) continue;
    starts[k] = at;
    at += static_cast<std::size_t>(s.lenx) * static_cast<std::size_t>(s.leny);
  }
}

std::uint64_t zero_subbands(const DqtTable* dqt, const QTree* q_tree, const std::int16_t* qdata) {
  std::size_t starts[MAX_SUBBANDS];
  coefficient_starts(dqt, q_tree, starts);
  std::uint64_t bits = 0;
  for (int k = 0; k < MAX_SUBBANDS; ++k) {
    const QTree& s = q_tree[k];
    if (s.lenx <= 0 || s.leny <= 0 || !subband_coded(dqt, k)) continue;
    const std::int16_t* c = qdata + starts[k];
    const std::size_t n = static_cast<std::size_t>(s.lenx) * static_cast<std::size_t>(s.leny);
    // Blocks of 64 OR'ed together (the loop vectorizes); the first that
    // holds a value ends the search.
    bool zero = true;
    std::size_t i = 0;
    for (; i + 64 <= n && zero; i += 64) {
      int any = 0;
      for (std::size_t j = 0; j < 64; ++j) any |= c[i + j];
      zero = any == 0;
    }
    for (; i < n && zero; ++i) zero = c[i] == 0;
    if (zero) bits |= std::uint64_t{1} << k;
  }
  return bits;
}

int unquantize_into(float* fip, const DqtTable* dqt, const QTree* q_tree, const std::int16_t* sip,
                    int width, DiagnosticSink& sink, bool write_uncoded) {
  if (!dqt->dqt_def) {
    report(sink, "ERROR: unquantize : quantization table parameters not defined!\n");
    return WSQ_ERR_BAD_MARKER;  // -92
  }
  const WsqKernels& kernels = wsq_kernels();
  const float c = dqt->bin_center;
  std::size_t starts[MAX_SUBBANDS];
  coefficient_starts(dqt, q_tree, starts);
  for (int k = 0; k < MAX_SUBBANDS; ++k) {
    const QTree& s = q_tree[k];
    if (s.lenx <= 0) continue;
    const bool coded = subband_coded(dqt, k);
    if (!write_uncoded && !coded) continue;
    const std::int16_t* sptr = sip + starts[k];
    for (int row = 0; row < s.leny; ++row) {
      float* fptr = fip + static_cast<std::size_t>(s.y + row) * width + s.x;
      if (!coded) {
        std::memset(fptr, 0, static_cast<std::size_t>(s.lenx) * sizeof(float));
      } else {
        kernels.unquantize_row(fptr, sptr, s.lenx, dqt->q_bin[k], c, dqt->z_bin[k] * 0.5f);
        sptr += s.lenx;
      }
    }
  }
  return 0;
}

int unquantize(float** ofip, const DqtTable* dqt, const QTree* q_tree, const std::int16_t* sip,
               int width, int height, DiagnosticSink& sink, bool write_uncoded) {
  const std::size_t npix = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // Not cleared here: the subbands tile the image, and every one of them is
  // written (zeros for those not coded, unless write_uncoded is false).
  CArray<float> fip(
      static_cast<float*>(wsq_large_alloc(std::max<std::size_t>(npix, 1) * sizeof(float))));
  if (!fip) {
    report(sink, "ERROR : unquantize : calloc : fip\n");
    return WSQ_ERR_NO_MARKER;  // -91
  }
  if (int ret = unquantize_into(fip.get(), dqt, q_tree, sip, width, sink, write_uncoded))
    return ret;
  *ofip = fip.release();
  return 0;
}

// ------------------------------------------------------ inverse transform
namespace {
// Whole-sample mirroring about 0 and n - 1, repeated as often as needed
// (period 2(n - 1)); keeps the parity of the grid position.
inline int reflect(long p, int n) {
  if (p >= 0 && p < n) return static_cast<int>(p);
  if (n <= 1) return 0;
  const long period = 2L * (n - 1);
  p %= period;
  if (p < 0) p += period;
  if (p > n - 1) p = period - p;
  return static_cast<int>(p);
}

struct Tap {
  float c;
  int off;  // band index offset
  bool hi;  // true: high band (V), false: low band (U)
};

// Taps of the even outputs (n = 2k) and the odd outputs (n = 2k + 1), in the
// order of the sum: low-pass taps by ascending j, then high-pass taps.
struct TapLists {
  Tap even[512];
  Tap odd[512];
  int neven = 0;
  int nodd = 0;
};

void build_taps(TapLists& t, const float* hifilt, int hisize, const float* lofilt, int losize) {
  const int lc = (losize - 1) / 2;
  const int hc = (hisize - 1) / 2;
  t.neven = t.nodd = 0;
  for (int j = 0; j < losize; ++j) {
    if ((lc - j) % 2 == 0) {
      t.even[t.neven++] = {lofilt[j], (lc - j) / 2, false};
    } else {
      t.odd[t.nodd++] = {lofilt[j], (lc + 1 - j) / 2, false};
    }
  }
  for (int j = 0; j < hisize; ++j) {
    if ((hc - j) % 2 != 0) {
      t.even[t.neven++] = {hifilt[j], (hc - j - 1) / 2, true};
    } else {
      t.odd[t.nodd++] = {hifilt[j], (hc - j) / 2, true};
    }
  }
}

// Sample position (within the line) of band index i, mirrored as needed.
inline int band_sample(int i, bool hi, int n, int loff, int hoff) {
  if (hi) return hoff + (reflect(2L * i + 1, n) - 1) / 2;
  return loff + reflect(2L * i, n) / 2;
}

// The taps of output sample s of a line of n samples: their coefficients
// and the sample positions they read (mirrored as needed), in the order of
// the sum; returns how many. A line of one sample has no high band, and its
// high-band taps are left out.
int sample_taps(const TapLists& taps, int s, int n, int loff, int hoff, float* coef, int* at) {
  const bool odd = (s % 2) != 0;
  const int k = s / 2;
  const Tap* tl = odd ? taps.odd : taps.even;
  const int ntl = odd ? taps.nodd : taps.neven;
  int nt = 0;
  for (int t = 0; t < ntl; ++t) {
    if (tl[t].hi && n / 2 == 0) continue;
    coef[nt] = tl[t].c;
    at[nt] = band_sample(k + tl[t].off, tl[t].hi, n, loff, hoff);
    ++nt;
  }
  return nt;
}

// One output sample k of a parity class, from a line with unit stride:
// the taps in order, mirrored where needed.
inline float line_sample(const float* line, int k, const Tap* taps, int nt, int n, int loff,
                         int hoff, int nh) {
  float acc = 0.0f;
  for (int t = 0; t < nt; ++t) {
    if (taps[t].hi && nh == 0) continue;
    acc += taps[t].c * line[band_sample(k + taps[t].off, taps[t].hi, n, loff, hoff)];
  }
  return acc;
}

// The range of k (within [0, nout)) for which every tap reads inside its
// band without mirroring.
void direct_range(const Tap* taps, int nt, int nout, int nl, int nh, int* k0, int* k1) {
  int lo = 0, hi = nout;
  for (int t = 0; t < nt; ++t) {
    const int nb = taps[t].hi ? nh : nl;
    lo = std::max(lo, -taps[t].off);
    hi = std::min(hi, nb - taps[t].off);
  }
  *k0 = std::min(lo, nout);
  *k1 = std::max(hi, *k0);
}

// The row pass over lines of n samples with unit stride, one line at a
// time: even outputs 2k and odd outputs 2k + 1 are computed eight k at a
// time and interleaved; the samples near the ends (mirrored taps) from
// lists made once.
class RowJoiner {
 public:
  RowJoiner(int n, const TapLists& taps, int loff, int hoff)
      : kernels_(wsq_kernels()), taps_(taps), n_(n), loff_(loff), hoff_(hoff) {
    nl_ = (n + 1) / 2;
    nh_ = n / 2;
    int e0, e1, o0, o1;
    direct_range(taps.even, taps.neven, nl_, nl_, nh_, &e0, &e1);
    direct_range(taps.odd, taps.nodd, nh_, nl_, nh_, &o0, &o1);
    // Interior for both classes at once.
    k0_ = std::max(e0, o0);
    k1_ = std::max(k0_, std::min(e1, o1));
    // Offset of band index 0 + off within the line, for each tap (only
    // added to k where k + off lies inside the band).
    for (int t = 0; t < taps.neven; ++t) {
      ce_[t] = taps.even[t].c;
      src_even_[t] = (taps.even[t].hi ? hoff : loff) + taps.even[t].off;
    }
    for (int t = 0; t < taps.nodd; ++t) {
      co_[t] = taps.odd[t].c;
      src_odd_[t] = (taps.odd[t].hi ? hoff : loff) + taps.odd[t].off;
    }
    // An interior of eight k or more goes to the vector loops whole; a
    // shorter one is left to the mirrored samples' lists.
    kend_ = k1_ - k0_ >= 8 ? k1_ : k0_;
    // The samples outside the interior, the same on every line: each as its
    // list of taps (coefficient and sample position, mirrored where
    // needed), in the order of the sum. Lines too short for the lists' room
    // take the taps one by one.
    for (int sample = 0; sample < n && lists_; ++sample) {
      if (sample / 2 < k0_ || sample / 2 >= kend_) add_edge_sample(sample);
    }
    edge_first_[nedge_] = ntap_;
  }

  void line(float* out, const float* in) const {
    if (kend_ > k0_) {
      kernels_.row_interior(out, in, k0_, k1_, ce_, src_even_, taps_.neven, co_, src_odd_,
                            taps_.nodd);
    }
    if (lists_) {
      for (int e = 0; e < nedge_; ++e) {
        float acc = 0.0f;
        for (int t = edge_first_[e]; t < edge_first_[e + 1]; ++t) acc += edge_c_[t] * in[edge_at_[t]];
        out[edge_out_[e]] = acc;
      }
      return;
    }
    const TapLists& taps = taps_;
    for (int k = 0; k < k0_; ++k) {
      if (k < nl_) out[2 * k] = line_sample(in, k, taps.even, taps.neven, n_, loff_, hoff_, nh_);
      if (k < nh_) out[2 * k + 1] = line_sample(in, k, taps.odd, taps.nodd, n_, loff_, hoff_, nh_);
    }
    for (int k = std::max(kend_, k0_); k < nl_; ++k) {
      out[2 * k] = line_sample(in, k, taps.even, taps.neven, n_, loff_, hoff_, nh_);
      if (k < nh_) out[2 * k + 1] = line_sample(in, k, taps.odd, taps.nodd, n_, loff_, hoff_, nh_);
    }
  }

 private:
  void add_edge_sample(int sample) {
    const bool odd = sample % 2 != 0;
    const int k = sample / 2;
    const Tap* tl = odd ? taps_.odd : taps_.even;
    const int nt = odd ? taps_.nodd : taps_.neven;
    if (nedge_ == kEdgeSamples || ntap_ + nt > kEdgeTaps) {
      lists_ = false;
      return;
    }
    edge_out_[nedge_] = sample;
    edge_first_[nedge_] = ntap_;
    for (int t = 0; t < nt; ++t) {
      if (tl[t].hi && nh_ == 0) continue;
      edge_c_[ntap_] = tl[t].c;
      edge_at_[ntap_] = band_sample(k + tl[t].off, tl[t].hi, n_, loff_, hoff_);
      ++ntap_;
    }
    ++nedge_;
  }

  static constexpr int kEdgeSamples = 64, kEdgeTaps = 2048;
  const WsqKernels& kernels_;
  const TapLists& taps_;
  int n_, loff_, hoff_, nl_ = 0, nh_ = 0;
  int k0_ = 0, k1_ = 0, kend_ = 0;
  int src_even_[512], src_odd_[512];
  float ce_[512], co_[512];
  int edge_out_[kEdgeSamples], edge_first_[kEdgeSamples + 1];
  float edge_c_[kEdgeTaps];
  int edge_at_[kEdgeTaps];
  int nedge_ = 0, ntap_ = 0;
  bool lists_ = true;
};

void join_rows(float* newdata, const float* olddata, int lines, int n, std::ptrdiff_t pitch,
               const TapLists& taps, int loff, int hoff) {
  const RowJoiner rows(n, taps, loff, hoff);
  for (int l = 0; l < lines; ++l) rows.line(newdata + l * pitch, olddata + l * pitch);
}

// The row pass over a line kept with both bands apart and padded: each
// band has kPad samples before and after it, set before each line to the
// mirrored samples that the taps read there, so that one run of the
// interior loop does the whole line (for odd n the last even sample, whose
// odd partner would lie past the line, on its own). Usable when the bands
// hold at least eight samples and the taps reach less than kPad samples
// away; ok() tells.
class PaddedRows {
 public:
  static constexpr int kPad = 8;
  // Taps reaching less than kPad samples away: fewer than 2 * kPad in
  // each band.
  static constexpr int kMaxTaps = 4 * kPad;

  PaddedRows(int n, const TapLists& taps, int loff, int hoff)
      : kernels_(wsq_kernels()), taps_(taps), loff_(loff), hoff_(hoff) {
    nl_ = (n + 1) / 2;
    nh_ = n / 2;
    high_ = nl_ + 2 * kPad;
    int reach = 0;
    for (int t = 0; t < taps.neven; ++t) reach = std::max(reach, std::abs(taps.even[t].off));
    for (int t = 0; t < taps.nodd; ++t) reach = std::max(reach, std::abs(taps.odd[t].off));
    ok_ = nh_ >= 8 && reach < kPad && taps.neven <= kMaxTaps && taps.nodd <= kMaxTaps;
    if (!ok_) return;
    const int pad = reach + 1;  // the samples the taps read beyond a band
    for (int t = 0; t < taps.neven; ++t) {
      ce_[t] = taps.even[t].c;
      se_[t] = (taps.even[t].hi ? high_ : 0) + kPad + taps.even[t].off;
    }
    for (int t = 0; t < taps.nodd; ++t) {
      co_[t] = taps.odd[t].c;
      so_[t] = (taps.odd[t].hi ? high_ : 0) + kPad + taps.odd[t].off;
    }
    taps_97_ = baseline::row_taps_are_97(se_, taps.neven, so_, taps.nodd);
    // The pads the taps read: band indices -pad..-1 and nb..nb + pad - 1
    // of each band.
    for (int hi = 0; hi < 2; ++hi) {
      const int nb = hi != 0 ? nh_ : nl_;
      const int base = hi != 0 ? high_ : 0;
      for (int i = -pad; i < nb + pad; ++i) {
        if (i == 0) i = nb;
        pad_to_[npad_] = base + kPad + i;
        pad_from_[npad_] = at(band_sample(i, hi != 0, n, loff, hoff));
        ++npad_;
      }
    }
  }

  bool ok() const { return ok_; }
  // Floats of a padded line of n samples.
  static constexpr int size(int n) { return n + 4 * kPad; }
  // Where sample s of the line is kept.
  int at(int s) const {
    return s >= loff_ && s < loff_ + nl_ ? kPad + (s - loff_) : high_ + kPad + (s - hoff_);
  }
  // Where the band that holds sample s ends (the end of the line's stretch
  // of samples kept one after the other from s on).
  int band_end(int s) const { return s >= loff_ && s < loff_ + nl_ ? loff_ + nl_ : hoff_ + nh_; }

  void line(float* out, float* padded) const {
    for (int i = 0; i < npad_; ++i) padded[pad_to_[i]] = padded[pad_from_[i]];
    if (taps_97_) {
      kernels_.row_interior_97(out, padded, 0, nh_, ce_, se_, co_, so_);
    } else {
      kernels_.row_interior(out, padded, 0, nh_, ce_, se_, taps_.neven, co_, so_, taps_.nodd);
    }
    if (nl_ > nh_) {
      float acc = 0.0f;
      for (int t = 0; t < taps_.neven; ++t) acc += ce_[t] * padded[se_[t] + nh_];
      out[2 * nh_] = acc;
    }
  }

 private:
  const WsqKernels& kernels_;
  const TapLists& taps_;
  int loff_, hoff_, nl_ = 0, nh_ = 0, high_ = 0;
  bool ok_ = false;
  bool taps_97_ = false;  // the standard filters' layout (row_interior_97)
  int se_[kMaxTaps], so_[kMaxTaps];
  float ce_[kMaxTaps], co_[kMaxTaps];
  int pad_to_[4 * kPad], pad_from_[4 * kPad];
  int npad_ = 0;
};

// Columns [x0, x1) of a line's column pass, each the sum over the nk taps
// of kept[t] * src[t][column - x0]: into `line` at their places, or (with
// `padded`) in the pieces that lie in each band of the padded line (a run
// crosses from one band into the other at most once).
void column_run(const WsqKernels& kernels, const PaddedRows* padded, float* line,
                const float* const* src, const float* kept, int nk, int x0, int x1) {
  if (padded == nullptr) {
    kernels.column_sample_row(line + x0, src, kept, nk, x1 - x0, nullptr, 0);
    return;
  }
  const int stop = std::min(x1, padded->band_end(x0));
  kernels.column_sample_row(line + padded->at(x0), src, kept, nk, stop - x0,
                            stop < x1 ? line + padded->at(stop) : nullptr, x1 - stop);
}

// Lines side by side (columns): each output sample of all lines at once,
// from the rows of its taps.
void join_columns(float* newdata, const float* olddata, int lines, int n, std::ptrdiff_t stride,
                  const TapLists& taps, int loff, int hoff) {
  const WsqKernels& kernels = wsq_kernels();
  float coef[512];
  int at[512];
  const float* src[512];
  for (int s = 0; s < n; ++s) {
    const int nt = sample_taps(taps, s, n, loff, hoff, coef, at);
    for (int t = 0; t < nt; ++t) src[t] = olddata + at[t] * stride;
    kernels.column_sample_row(newdata + s * stride, src, coef, nt, lines, nullptr, 0);
  }
}
}  // namespace

void join_halves(float* newdata, const float* olddata, int lines, int n, std::ptrdiff_t pitch,
                 std::ptrdiff_t stride, const float* hifilt, int hisize, const float* lofilt,
                 int losize, bool inv) {
  if (lines <= 0 || n <= 0) return;
  const int nl = (n + 1) / 2;
  const int nh = n / 2;
  const int loff = inv ? nh : 0;  // first sample of the low band
  const int hoff = inv ? 0 : nl;  // first sample of the high band
  TapLists taps;
  build_taps(taps, hifilt, hisize, lofilt, losize);

  if (pitch == 1) {
    join_columns(newdata, olddata, lines, n, stride, taps, loff, hoff);
    return;
  }
  if (stride == 1) {
    join_rows(newdata, olddata, lines, n, pitch, taps, loff, hoff);
    return;
  }
  // General strides: sample by sample.
  float coef[512];
  int at[512];
  for (int l = 0; l < lines; ++l) {
    const float* in = olddata + l * pitch;
    float* out = newdata + l * pitch;
    for (int s = 0; s < n; ++s) {
      const int nt = sample_taps(taps, s, n, loff, hoff, coef, at);
      float acc = 0.0f;
      for (int t = 0; t < nt; ++t) acc += coef[t] * in[at[t] * stride];
      out[s * stride] = acc;
    }
  }
}

int wsq_check_filters(const DttTable* dtt, DiagnosticSink& sink) {
  if (!dtt->lodef) {
    report(sink, "ERROR: wsq_reconstruct : Lopass filter coefficients not defined\n");
    return WSQ_ERR_TRANSFORM_95;
  }
  if (!dtt->hidef) {
    report(sink, "ERROR: wsq_reconstruct : Hipass filter coefficients not defined\n");
    return WSQ_ERR_TRANSFORM_96;
  }
  if (dtt->losz % 2 == 0 || dtt->hisz % 2 == 0) {
    report(sink, "ERROR: wsq_reconstruct : filter lengths %d and %d must both be odd\n",
           static_cast<int>(dtt->losz), static_cast<int>(dtt->hisz));
    return WSQ_ERR_FILTER_LENGTH;
  }
  return 0;
}

namespace {
// Which of the two images holds a rectangle's values: the float image
// (the dequantized subbands, or a node's output) or the scratch image.
// Zero: a subband not coded, all zeros, stored nowhere.
enum class Held : std::uint8_t { Image, Scratch, Zero };

// A node's rectangle cut along its children's edges: cell (i, j) spans rows
// [ys[i], ys[i + 1]) and columns [xs[j], xs[j + 1]) of the node, and its
// values are held where `held` says (the subbands not reconstructed by a
// child are in the float image).
struct Cells {
  static constexpr int kMax = 16;
  int xs[kMax], ys[kMax];
  int nx = 0, ny = 0;  // number of cuts (cells: nx - 1 by ny - 1)
  Held held[kMax][kMax];

  int row_cell(int r) const {
    int i = 0;
    while (r >= ys[i + 1]) ++i;
    return i;
  }
};

void add_cut(int* cuts, int* n, int v) {
  for (int i = 0; i < *n; ++i)
    if (cuts[i] == v) return;
  if (*n == Cells::kMax) return;  // not reached: the callers leave room
  int i = (*n)++;
  for (; i > 0 && cuts[i - 1] > v; --i) cuts[i] = cuts[i - 1];
  cuts[i] = v;
}

bool contains(const WTree& outer, const WTree& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.lenx <= outer.x + outer.lenx &&
         inner.y + inner.leny <= outer.y + outer.leny;
}

// The children of each node: the smallest other node holding its rectangle
// is its parent.
void find_parents(const WTree* w_tree, int* parent) {
  for (int c = 0; c < W_TREELEN; ++c) {
    parent[c] = -1;
    for (int m = 0; m < W_TREELEN; ++m) {
      if (m == c || !contains(w_tree[m], w_tree[c])) continue;
      if (w_tree[m].lenx == w_tree[c].lenx && w_tree[m].leny == w_tree[c].leny) continue;
      const long area = static_cast<long>(w_tree[m].lenx) * w_tree[m].leny;
      if (parent[c] < 0 ||
          area < static_cast<long>(w_tree[parent[c]].lenx) * w_tree[parent[c]].leny)
        parent[c] = m;
    }
  }
}

void copy_rect(float* to, const float* from, int width, int x, int y, int w, int h) {
  for (int r = 0; r < h; ++r) {
    const std::size_t at = static_cast<std::size_t>(y + r) * width + x;
    std::memcpy(to + at, from + at, static_cast<std::size_t>(w) * sizeof(float));
  }
}
}  // namespace

namespace {
// One row of the frame to pixels: gray bytes, or with `bgr` each gray level
// three times (in pieces through a small buffer).
void row_to_pixels(std::uint8_t* to, const float* row, int W, bool bgr, float m_shift,
                   float r_scale) {
  if (!bgr) {
    wsq_floats_to_pixels(to, row, static_cast<std::size_t>(W), m_shift, r_scale);
    return;
  }
  const WsqKernels& kernels = wsq_kernels();
  if (kernels.floats_to_bgr != nullptr) {
    kernels.floats_to_bgr(to, row, static_cast<std::size_t>(W), m_shift, r_scale);
    return;
  }
  std::uint8_t gray[256];
  for (int x = 0; x < W; x += 256) {
    const int n = std::min(256, W - x);
    wsq_floats_to_pixels(gray, row + x, static_cast<std::size_t>(n), m_shift, r_scale);
    gray_row_to_bgr(gray, to + 3 * static_cast<std::size_t>(x), n);
  }
}

// Into how many parts a node's rows are cut for threads: frames above
// WSQ_SPLIT_PIXELS only, nodes of a quarter million samples or more, and
// parts of 64 rows at least.
unsigned split_rows(unsigned threads, int width, int height, int W, int H) {
  if (threads <= 1 || std::int64_t{width} * height <= WSQ_SPLIT_PIXELS) return 1;
  if (std::int64_t{W} * H < (std::int64_t{1} << 18)) return 1;
  return std::max(1u, std::min(threads, static_cast<unsigned>(H / 64)));
}
}  // namespace

int wsq_reconstruct(float* fdata, int width, int height, const WTree* w_tree, const DttTable* dtt,
                    float* scratch, DiagnosticSink& sink) {
  if (int ret = wsq_check_filters(dtt, sink)) return ret;
  const std::size_t npix = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  CArray<float> owned;
  float* fdata1 = scratch;
  if (fdata1 == nullptr) {
    owned.reset(static_cast<float*>(std::malloc(std::max<std::size_t>(npix, 1) * sizeof(float))));
    fdata1 = owned.get();
  }
  if (fdata1 == nullptr) {
    report(sink, "ERROR : wsq_reconstruct : malloc : fdata1\n");
    return WSQ_ERR_TRANSFORM_97;
  }
  const float* hifilt = dtt->hifilt.get();
  const float* lofilt = dtt->lofilt.get();
  for (int node = W_TREELEN - 1; node >= 0; --node) {
    const WTree& t = w_tree[node];
    const std::size_t offset = static_cast<std::size_t>(t.y) * width + t.x;
    float* base = fdata + offset;
    float* sbase = fdata1 + offset;
    join_halves(sbase, base, t.lenx, t.leny, 1, width, hifilt, dtt->hisz, lofilt, dtt->losz,
                t.inv_cl);
    join_halves(base, sbase, t.leny, t.lenx, width, 1, hifilt, dtt->hisz, lofilt, dtt->losz,
                t.inv_rw);
  }
  return 0;
}

int wsq_reconstruct_to_pixels(float* fdata, int width, int height, const WTree* w_tree,
                              const DttTable* dtt, float* scratch, std::uint8_t* pixels,
                              std::size_t pixel_stride, bool bgr, float m_shift,
                              float r_scale, DiagnosticSink& sink, const QTree* zeros, int nzeros,
                              unsigned threads) {
  if (int ret = wsq_check_filters(dtt, sink)) return ret;
  // Each node in one sweep down its rows: an output row of its column pass
  // into a line buffer, and at once that line's row pass into the node's
  // output, so that the column pass's result never goes through memory.
  // The output cannot go where the node reads (rows of the input are still
  // needed after the output rows of the same index are done), so it goes to
  // the other image: to the scratch image when the node reads the float
  // image only, to the float image when it reads the scratch image only.
  // A node that reads both first copies its children's outputs from the
  // scratch image into the float image. The whole image (node 0) goes to
  // the pixels.
  CArray<float> owned;
  float* lines = nullptr;
  constexpr int kStackLine = 2048;
  const int line_size = PaddedRows::size(width);
  alignas(32) float stack_lines[2 * PaddedRows::size(kStackLine)];
  if (width <= kStackLine) {
    lines = stack_lines;
  } else {
    owned.reset(
        static_cast<float*>(std::malloc(2 * static_cast<std::size_t>(line_size) * sizeof(float))));
    lines = owned.get();
    if (lines == nullptr) {
      report(sink, "ERROR : wsq_reconstruct : malloc : fdata1\n");
      return WSQ_ERR_TRANSFORM_97;
    }
  }
  float* const first_column_line = lines;
  float* const first_row_line = lines + line_size;

  TapLists taps;
  build_taps(taps, dtt->hifilt.get(), dtt->hisz, dtt->lofilt.get(), dtt->losz);
  const WsqKernels& kernels = wsq_kernels();
  int parent[W_TREELEN];
  find_parents(w_tree, parent);
  Held held[W_TREELEN];
  auto image_of = [&](Held h) { return h == Held::Scratch ? scratch : fdata; };

  for (int node = W_TREELEN - 1; node >= 0; --node) {
    const WTree& t = w_tree[node];
    const int W = t.lenx, H = t.leny;
    Cells cells;
    add_cut(cells.xs, &cells.nx, 0);
    add_cut(cells.xs, &cells.nx, W);
    add_cut(cells.ys, &cells.ny, 0);
    add_cut(cells.ys, &cells.ny, H);
    for (int c = 0; c < W_TREELEN; ++c) {
      if (parent[c] != node) continue;
      const WTree& ch = w_tree[c];
      add_cut(cells.xs, &cells.nx, ch.x - t.x);
      add_cut(cells.xs, &cells.nx, ch.x - t.x + ch.lenx);
      add_cut(cells.ys, &cells.ny, ch.y - t.y);
      add_cut(cells.ys, &cells.ny, ch.y - t.y + ch.leny);
    }
    // The zero rectangles that this node reads itself (not through a
    // child): cells of their own, or, without room for their cuts, zeros
    // written where they belong.
    int own_zeros[MAX_SUBBANDS];
    int nown = 0;
    for (int z = 0; z < nzeros; ++z) {
      const WTree zr = {zeros[z].x, zeros[z].y, zeros[z].lenx, zeros[z].leny};
      if (zr.lenx <= 0 || zr.leny <= 0 || !contains(t, zr)) continue;
      bool in_child = false;
      for (int c = 0; c < W_TREELEN; ++c)
        if (parent[c] == node && contains(w_tree[c], zr)) in_child = true;
      if (in_child) continue;
      if (cells.nx + 2 <= Cells::kMax && cells.ny + 2 <= Cells::kMax && nown < MAX_SUBBANDS) {
        add_cut(cells.xs, &cells.nx, zr.x - t.x);
        add_cut(cells.xs, &cells.nx, zr.x - t.x + zr.lenx);
        add_cut(cells.ys, &cells.ny, zr.y - t.y);
        add_cut(cells.ys, &cells.ny, zr.y - t.y + zr.leny);
        own_zeros[nown++] = z;
      } else {
        for (int r = 0; r < zr.leny; ++r)
          std::memset(fdata + static_cast<std::size_t>(zr.y + r) * width + zr.x, 0,
                      static_cast<std::size_t>(zr.lenx) * sizeof(float));
      }
    }
    bool reads_image = false, reads_scratch = false;
    for (int i = 0; i + 1 < cells.ny; ++i) {
      for (int j = 0; j + 1 < cells.nx; ++j) {
        const int px = t.x + cells.xs[j], py = t.y + cells.ys[i];
        Held h = Held::Image;
        for (int c = 0; c < W_TREELEN; ++c) {
          const WTree& ch = w_tree[c];
          if (parent[c] == node && px >= ch.x && px < ch.x + ch.lenx && py >= ch.y &&
              py < ch.y + ch.leny)
            h = held[c];
        }
        for (int o = 0; o < nown; ++o) {
          const QTree& zr = zeros[own_zeros[o]];
          if (px >= zr.x && px < zr.x + zr.lenx && py >= zr.y && py < zr.y + zr.leny) h = Held::Zero;
        }
        cells.held[i][j] = h;
        if (h == Held::Image) reads_image = true;
        if (h == Held::Scratch) reads_scratch = true;
      }
    }
    auto move_cells = [&](Held from, Held to) {
      for (int i = 0; i + 1 < cells.ny; ++i) {
        for (int j = 0; j + 1 < cells.nx; ++j) {
          if (cells.held[i][j] != from) continue;
          copy_rect(image_of(to), image_of(from), width, t.x + cells.xs[j], t.y + cells.ys[i],
                    cells.xs[j + 1] - cells.xs[j], cells.ys[i + 1] - cells.ys[i]);
          cells.held[i][j] = to;
        }
      }
    };
    if (node != 0 && reads_image && reads_scratch) {
      move_cells(Held::Scratch, Held::Image);
      reads_scratch = false;
    }
    held[node] = reads_scratch ? Held::Image : Held::Scratch;
    float* const out_image = image_of(held[node]);

    const int nl = (H + 1) / 2, nh = H / 2;
    const int loff = t.inv_cl ? nh : 0;
    const int hoff = t.inv_cl ? 0 : nl;
    const int row_loff = t.inv_rw ? W / 2 : 0, row_hoff = t.inv_rw ? 0 : (W + 1) / 2;
    const PaddedRows padded(W, taps, row_loff, row_hoff);
    std::optional<RowJoiner> rows;
    if (!padded.ok()) rows.emplace(W, taps, row_loff, row_hoff);
    // Rows [s0, s1) of the node, with the given line buffers: every row is
    // made from the node's input alone, so parts of the rows may be made on
    // different threads at once, each with lines of its own.
    auto sweep = [&](int s0, int s1, float* column_line, float* row_line) {
      float coef[512], kept[512];
      int src_row[512], src_cell[512];
      const float* src[512];
      // The row's cells merged into runs that read the same images (or
      // zeros) for every tap: a run is one stretch of every source row, so each
      // tap's source is one pointer for the whole run. The runs depend only on
      // the cells the taps' rows lie in, so they are kept from row to row (one
      // set for each parity) until those change.
      struct Run {
        int x0, x1;
        int j;  // a cell of the run: what each tap reads there
      };
      struct RunSet {
        bool valid = false;
        int nt = 0;
        int cell[512];
        int nruns = 0;
        Run runs[Cells::kMax];
      };
      RunSet run_sets[2];
      for (int s = s0; s < s1; ++s) {
        const bool odd = (s % 2) != 0;
        const int nt = sample_taps(taps, s, H, loff, hoff, coef, src_row);
        for (int tp = 0; tp < nt; ++tp) src_cell[tp] = cells.row_cell(src_row[tp]);
        RunSet& set = run_sets[odd ? 1 : 0];
        if (!set.valid || set.nt != nt || !std::equal(src_cell, src_cell + nt, set.cell)) {
          set.valid = true;
          set.nt = nt;
          std::copy(src_cell, src_cell + nt, set.cell);
          set.nruns = 0;
          for (int j = 0; j + 1 < cells.nx; ++j) {
            if (set.nruns > 0) {
              Run& last = set.runs[set.nruns - 1];
              bool same = true;
              for (int tp = 0; tp < nt && same; ++tp)
                same = cells.held[src_cell[tp]][j] == cells.held[src_cell[tp]][last.j];
              if (same) {
                last.x1 = cells.xs[j + 1];
                continue;
              }
            }
            set.runs[set.nruns++] = Run{cells.xs[j], cells.xs[j + 1], j};
          }
        }
        for (int ri = 0; ri < set.nruns; ++ri) {
          const Run& run = set.runs[ri];
          // Taps on a zero rectangle add +0 or -0: left out, the sum has the
          // same value (at most the sign of a zero sum changes, which no
          // pixel shows).
          int nk = 0;
          for (int tp = 0; tp < nt; ++tp) {
            const Held h = cells.held[src_cell[tp]][run.j];
            if (h == Held::Zero) continue;
            kept[nk] = coef[tp];
            src[nk] = image_of(h) + static_cast<std::size_t>(t.y + src_row[tp]) * width + t.x +
                      run.x0;
            ++nk;
          }
          column_run(kernels, padded.ok() ? &padded : nullptr, column_line, src, kept, nk,
                     run.x0, run.x1);
        }
        float* const out =
            node == 0 ? row_line : out_image + static_cast<std::size_t>(t.y + s) * width + t.x;
        if (padded.ok()) {
          padded.line(out, column_line);
        } else {
          rows->line(out, column_line);
        }
        if (node == 0) {
          row_to_pixels(pixels + static_cast<std::size_t>(s) * pixel_stride, row_line, W, bgr,
                        m_shift, r_scale);
        }
      }
    };
    const unsigned parts = split_rows(threads, width, height, W, H);
    if (parts <= 1) {
      sweep(0, H, first_column_line, first_row_line);
      continue;
    }
    std::atomic<bool> no_memory{false};
    platform::runOnThreads(parts, parts, [&](std::size_t p) {
      const int s0 = static_cast<int>(static_cast<std::int64_t>(H) * p / parts);
      const int s1 = static_cast<int>(static_cast<std::int64_t>(H) * (p + 1) / parts);
      if (p == 0) {
        sweep(s0, s1, first_column_line, first_row_line);
        return;
      }
      CArray<float> own(static_cast<float*>(
          std::malloc(2 * static_cast<std::size_t>(line_size) * sizeof(float))));
      if (!own) {
        no_memory = true;
        return;
      }
      sweep(s0, s1, own.get(), own.get() + line_size);
    });
    if (no_memory) {
      report(sink, "ERROR : wsq_reconstruct : malloc : fdata1\n");
      return WSQ_ERR_TRANSFORM_97;
    }
  }
  return 0;
}

// ------------------------------------------------- streamed reconstruction
struct StreamedReconstruction::Impl {
  // The rows of one band of a node's input (its low or its high band, in
  // the vertical direction) kept in a ring: the node's children write their
  // output rows into it, and its coded subbands their dequantized rows, at
  // their places across the node's width.
  struct Ring {
    int first = 0;        // the band's first row within the node
    int n = 0;            // its rows
    int rows = 0;         // rows the ring holds: the band's, or a power of two
    int mask = 0;         // row r of the band at r & mask
    int stride = 0;       // floats from one row to the next (the node's width, rounded up)
    int ahead = 0;        // rows made beyond those needed, when rows are made
    std::size_t at = 0;   // its place in the work memory
    float* data = nullptr;
    // Where the row in slot k of the ring lies (slots 0 to rows, the last
    // one the end of the ring).
    float* slot(std::size_t k) const { return data + k * static_cast<std::size_t>(stride); }
    int produced = 0;  // rows made: [produced - rows, produced) are in the ring
  };
  // What makes part of an input row: a child node's output row, a coded
  // subband's row, over columns [x, x + w) of the node, for rows
  // [y, y + h) of the node.
  struct Maker {
    int x = 0, y = 0, w = 0, h = 0;
    int node = -1;  // the child, or -1 for a subband
    int subband = -1;
    std::size_t coefficients = 0;
    float q = 0.0f, zh = 0.0f;
  };
  // A stretch of columns where each tap reads zeros throughout or nowhere:
  // one call of the column loop (per band of the line).
  struct Run {
    int x0 = 0, x1 = 0;
    int first = 0, nk = 0;  // its taps in the row plan's lists
    bool all = false;       // every tap of the row, from column 0
  };
  // The taps of one output row of a node and its runs. Rows of the same
  // parity away from the node's edges read the rows one further down each
  // time, so the plan of row s - 2 serves row s once its rows are moved on
  // (unless a tap crosses into the next cell).
  struct RowPlan {
    int s = -1;  // the row planned, or -1
    int nt = 0;
    float* coef = nullptr;  // nt of each
    int* src_row = nullptr;
    int* cell = nullptr;
    int* band = nullptr;  // the band each tap reads (0 low, 1 high)
    int steady = 0;  // rows each tap can move on before one crosses into the next cell
    int moved = 0;   // rows the taps moved on that src_row does not count yet
    int top[2] = {-1, -1};  // the highest row of each band read (within the band)
    int bottom[2] = {0, 0};  // the lowest (when top is not -1)
    const float** row = nullptr;  // where each tap's row lies in its ring
    int nruns = 0;
    Run runs[Cells::kMax];
    float* kept = nullptr;  // the runs' taps (those not on zeros)
    int* tap = nullptr;
  };
  struct NodePlan {
    Cells cells;
    bool zero[Cells::kMax][Cells::kMax];
    int loff = 0, hoff = 0;
    int k0[2] = {0, 0}, k1[2] = {0, 0};  // rows 2k + parity with k in [k0, k1) mirror nothing
    Ring band[2];                         // low, high
    int makers_first[2] = {0, 0}, nmakers[2] = {0, 0};  // of each band
    std::unique_ptr<PaddedRows> padded;
    std::unique_ptr<RowJoiner> joiner;
    RowPlan rows[2];  // by parity
  };

  int width = 0, height = 0;
  const WTree* w_tree = nullptr;
  // What the plan rests on besides the frame's size: the subbands coded
  // (bit k for subband k), the filters, the loops it was made for.
  std::uint64_t coded = 0;
  std::uint64_t zeros = 0;  // coded subbands all 0, rebuilt as not coded
  float lofilt[256], hifilt[256];  // the sizes are 8-bit
  int losz = 0, hisz = 0;
  const WsqKernels* made_for = nullptr;
  TapLists taps;
  float bin_center = 0.0f;
  NodePlan nodes[W_TREELEN];
  Maker makers[W_TREELEN + MAX_SUBBANDS];
  std::unique_ptr<int[]> lists;  // the row plans' lists
  std::unique_ptr<const float*[]> row_lists;  // their row pointers
  int line_size = 0;
  std::size_t floats = 0;

  // The run.
  const WsqKernels* kernels = nullptr;
  const std::int16_t* coefficients = nullptr;
  float* column_line = nullptr;
  bool lost_row = false;  // a ring too small (never expected)

  bool plan(int w, int h, const WTree* tree, const QTree* q_tree, const DqtTable* dqt,
            const DttTable* dtt, std::uint64_t zero_bits);
  // Whether the plan serves a frame of this size, coded and all-zero
  // subbands and filters (its quantization then comes from refresh()).
  bool serves(int w, int h, const DqtTable* dqt, const DttTable* dtt,
              std::uint64_t zero_bits) const;
  void refresh(const WTree* tree, const DqtTable* dqt);
  int band_of(const NodePlan& p, int row) const {
    return row >= p.band[1].first && row < p.band[1].first + p.band[1].n ? 1 : 0;
  }
  // Where row `row` of the node (held in the ring R) lies.
  float* row_of(const Ring& R, int row) {
    int r = row - R.first;
    if (static_cast<unsigned>(R.produced - 1 - r) >= static_cast<unsigned>(R.rows)) {
      lost_row = true;
      r = R.produced - 1;
    }
    return R.slot(static_cast<std::size_t>(r & R.mask));
  }
  void advance(int node, int b, int upto);
  void start(int node, int a);
  // How many rows each tap of a row plan can move on before one of them
  // crosses into the next cell.
  static int steady_rows(const NodePlan& p, const RowPlan& rp) {
    int steady = INT_MAX;
    for (int tp = 0; tp < rp.nt; ++tp)
      steady = std::min(steady, p.cells.ys[rp.cell[tp] + 1] - 1 - rp.src_row[tp]);
    return std::max(steady, 0);
  }
  // Brings the rows of a plan's taps up to the rows they moved on to.
  static void settle(RowPlan& rp) {
    for (int tp = 0; tp < rp.nt; ++tp) rp.src_row[tp] += rp.moved;
    rp.moved = 0;
  }
  void plan_row(int node, RowPlan& rp, int s);
  void node_row(int node, int s, float* out);
};

bool StreamedReconstruction::Impl::plan(int w, int h, const WTree* tree, const QTree* q_tree,
                                        const DqtTable* dqt, const DttTable* dtt,
                                        std::uint64_t zero_bits) {
  width = w;
  height = h;
  w_tree = tree;
  bin_center = dqt->bin_center;
  coded = coded_subbands(dqt);
  zeros = zero_bits & coded;
  losz = dtt->losz;
  hisz = dtt->hisz;
  std::copy(dtt->lofilt.get(), dtt->lofilt.get() + losz, lofilt);
  std::copy(dtt->hifilt.get(), dtt->hifilt.get() + hisz, hifilt);
  made_for = &wsq_kernels();
  build_taps(taps, dtt->hifilt.get(), dtt->hisz, dtt->lofilt.get(), dtt->losz);
  std::size_t starts[MAX_SUBBANDS];
  coefficient_starts(dqt, q_tree, starts);
  int parent[W_TREELEN];
  find_parents(w_tree, parent);

  // The rows a ring must hold. A node's row reads, in each band, the band
  // rows k + off for its taps' offsets off (k: the row's index within its
  // parity), mirrored at the band's ends; mirroring never moves two rows
  // further apart. The rows read by one node row and the rows made before
  // it (the highest read so far) therefore lie within the span of the
  // offsets of both parities, and a ring of that span plus one holds them.
  int omin = 0, omax = 0;
  for (int t = 0; t < taps.neven; ++t) {
    omin = std::min(omin, taps.even[t].off);
    omax = std::max(omax, taps.even[t].off);
  }
  for (int t = 0; t < taps.nodd; ++t) {
    omin = std::min(omin, taps.odd[t].off);
    omax = std::max(omax, taps.odd[t].off);
  }
  const int span = omax - omin + 2;

  int list_size = 0;
  int nmakers = 0;
  const int nt_max = std::max(taps.neven, taps.nodd);
  line_size = (PaddedRows::size(width) + 15) / 16 * 16;
  floats = 2 * static_cast<std::size_t>(line_size);
  for (int n = 0; n < W_TREELEN; ++n) {
    const WTree& t = w_tree[n];
    NodePlan& p = nodes[n];
    const int H = t.leny, W = t.lenx;
    const int nl = (H + 1) / 2, nh = H / 2;
    p.loff = t.inv_cl ? nh : 0;
    p.hoff = t.inv_cl ? 0 : nl;
    // What the node reads: its children and the subbands inside it and in
    // none of its children.
    const int first_maker = nmakers;
    int children[W_TREELEN];
    int nchildren = 0;
    for (int c = 0; c < W_TREELEN; ++c) {
      if (parent[c] != n) continue;
      children[nchildren++] = c;
      Maker& m = makers[nmakers++];
      m = Maker{};
      m.x = w_tree[c].x - t.x, m.y = w_tree[c].y - t.y;
      m.w = w_tree[c].lenx, m.h = w_tree[c].leny;
      m.node = c;
    }
    for (int k = 0; k < MAX_SUBBANDS; ++k) {
      const QTree& q = q_tree[k];
      const WTree r = {q.x, q.y, q.lenx, q.leny};
      // A subband not coded, or coded with every value 0, is zeros that
      // nothing makes.
      if (q.lenx <= 0 || q.leny <= 0 || !subband_coded(dqt, k) || ((zeros >> k) & 1) != 0 ||
          !contains(t, r))
        continue;
      bool in_child = false;
      for (int i = 0; i < nchildren && !in_child; ++i) in_child = contains(w_tree[children[i]], r);
      if (in_child) continue;
      Maker& m = makers[nmakers++];
      m = Maker{};
      m.x = q.x - t.x, m.y = q.y - t.y, m.w = q.lenx, m.h = q.leny;
      m.subband = k;
      m.coefficients = starts[k];
      m.q = dqt->q_bin[k];
      m.zh = dqt->z_bin[k] * 0.5f;
    }
    // The makers of the low band first, then those of the high band; each
    // lies within one band (its rows are then rows of one ring).
    p.band[0] = Ring{};
    p.band[0].first = p.loff;
    p.band[0].n = nl;
    p.band[1] = Ring{};
    p.band[1].first = p.hoff;
    p.band[1].n = nh;
    for (int m = first_maker; m < nmakers; ++m) {
      const Maker& mk = makers[m];
      const int b = band_of(p, mk.y);
      if (mk.y < p.band[b].first || mk.y + mk.h > p.band[b].first + p.band[b].n) return false;
    }
    const Maker* const high =
        std::stable_partition(makers + first_maker, makers + nmakers,
                              [&](const Maker& mk) { return band_of(p, mk.y) == 0; });
    p.makers_first[0] = first_maker;
    p.makers_first[1] = static_cast<int>(high - makers);
    p.nmakers[0] = p.makers_first[1] - first_maker;
    p.nmakers[1] = nmakers - p.makers_first[1];
    // The cells: cut along the edges of what is made and of the bands.
    p.cells = Cells{};
    Cells& cells = p.cells;
    add_cut(cells.xs, &cells.nx, 0);
    add_cut(cells.xs, &cells.nx, W);
    add_cut(cells.ys, &cells.ny, 0);
    add_cut(cells.ys, &cells.ny, H);
    add_cut(cells.ys, &cells.ny, t.inv_cl ? nh : nl);
    auto cut = [&](int x, int y, int cw, int ch) {
      if (cells.nx + 2 > Cells::kMax || cells.ny + 2 > Cells::kMax) return false;
      add_cut(cells.xs, &cells.nx, x);
      add_cut(cells.xs, &cells.nx, x + cw);
      add_cut(cells.ys, &cells.ny, y);
      add_cut(cells.ys, &cells.ny, y + ch);
      return true;
    };
    for (int m = first_maker; m < nmakers; ++m)
      if (!cut(makers[m].x, makers[m].y, makers[m].w, makers[m].h)) return false;
    // A cell is zeros (a subband not coded) unless something makes it.
    for (int i = 0; i + 1 < cells.ny; ++i) {
      for (int j = 0; j + 1 < cells.nx; ++j) {
        bool made = false;
        for (int m = first_maker; m < nmakers; ++m) {
          const Maker& mk = makers[m];
          made = made || (cells.xs[j] >= mk.x && cells.xs[j] < mk.x + mk.w &&
                          cells.ys[i] >= mk.y && cells.ys[i] < mk.y + mk.h);
        }
        p.zero[i][j] = !made;
      }
    }
    // Each ring holds a whole band or a power of two of rows: with room
    // for two spans, a node's rows are made a span or more at a time (the
    // calls of the loops then come in runs of the same sizes). More room
    // made the first decode of a process slower (fresh pages) for no gain
    // on the next ones.
    for (Ring& R : p.band) {
      R.rows = 1;
      while (R.rows < 2 * span) R.rows *= 2;
      R.mask = R.rows - 1;
      if (R.rows >= R.n) {
        R.rows = R.n;
        R.mask = -1;
      }
      R.ahead = std::max(0, R.rows - span);
      R.at = floats;
      R.stride = (W + 15) / 16 * 16;
      floats += static_cast<std::size_t>(R.rows) * static_cast<std::size_t>(R.stride);
    }
    direct_range(taps.even, taps.neven, nl, nl, nh, &p.k0[0], &p.k1[0]);
    direct_range(taps.odd, taps.nodd, nh, nl, nh, &p.k0[1], &p.k1[1]);
    const int row_loff = t.inv_rw ? W / 2 : 0, row_hoff = t.inv_rw ? 0 : (W + 1) / 2;
    p.padded.reset(new (std::nothrow) PaddedRows(W, taps, row_loff, row_hoff));
    if (!p.padded) return false;
    if (!p.padded->ok()) {
      p.padded.reset();
      p.joiner.reset(new (std::nothrow) RowJoiner(W, taps, row_loff, row_hoff));
      if (!p.joiner) return false;
    }
    list_size += 2 * (4 * nt_max + 2 * nt_max * (cells.nx - 1));
  }
  // The row plans' lists, in one block (floats and ints are both 4 bytes).
  static_assert(sizeof(float) == sizeof(int));
  lists.reset(new (std::nothrow) int[static_cast<std::size_t>(list_size)]);
  row_lists.reset(new (std::nothrow) const float*[2 * W_TREELEN * static_cast<std::size_t>(nt_max)]);
  if (!lists || !row_lists) return false;
  int* at = lists.get();
  const float** row_at = row_lists.get();
  for (NodePlan& p : nodes) {
    const int most = nt_max * (p.cells.nx - 1);
    for (RowPlan& rp : p.rows) {
      rp.s = -1;
      rp.row = row_at;
      row_at += nt_max;
      rp.coef = reinterpret_cast<float*>(at);
      rp.src_row = at + nt_max;
      rp.cell = at + 2 * nt_max;
      rp.band = at + 3 * nt_max;
      at += 4 * nt_max;
      rp.kept = reinterpret_cast<float*>(at);
      rp.tap = at + most;
      at += 2 * most;
    }
  }
  return true;
}

bool StreamedReconstruction::Impl::serves(int w, int h, const DqtTable* dqt, const DttTable* dtt,
                                          std::uint64_t zero_bits) const {
  // The filters bit for bit.
  const auto same = [](const float* kept, int kept_n, const float* f, int n) {
    return kept_n == n &&
           (n == 0 || std::memcmp(kept, f, static_cast<std::size_t>(n) * sizeof(float)) == 0);
  };
  const std::uint64_t frame_coded = coded_subbands(dqt);
  return w == width && h == height && coded == frame_coded && zeros == (zero_bits & frame_coded) &&
         made_for == &wsq_kernels() && same(lofilt, losz, dtt->lofilt.get(), dtt->losz) &&
         same(hifilt, hisz, dtt->hifilt.get(), dtt->hisz);
}

void StreamedReconstruction::Impl::refresh(const WTree* tree, const DqtTable* dqt) {
  w_tree = tree;
  bin_center = dqt->bin_center;
  for (Maker& m : makers) {
    if (m.subband < 0) continue;
    m.q = dqt->q_bin[m.subband];
    m.zh = dqt->z_bin[m.subband] * 0.5f;
  }
}

void StreamedReconstruction::Impl::advance(int node, int b, int upto) {
  NodePlan& p = nodes[node];
  Ring& R = p.band[b];
  while (R.produced < upto) {
    const int row = R.first + R.produced;
    float* const out = R.slot(static_cast<std::size_t>(R.produced & R.mask));
    ++R.produced;
    for (int m = p.makers_first[b]; m < p.makers_first[b] + p.nmakers[b]; ++m) {
      const Maker& mk = makers[m];
      if (row < mk.y || row >= mk.y + mk.h) continue;
      if (mk.node >= 0) {
        node_row(mk.node, row - mk.y, out + mk.x);
      } else {
        kernels->unquantize_row(out + mk.x,
                                coefficients + mk.coefficients +
                                    static_cast<std::size_t>(row - mk.y) *
                                        static_cast<std::size_t>(mk.w),
                                mk.w, mk.q, bin_center, mk.zh);
      }
    }
  }
}

// Rows of the node from row a on may be asked for, and no row before: each
// of its rings starts at the first row that those rows read (the rows
// before it are never made), and so on down the tree.
void StreamedReconstruction::Impl::start(int node, int a) {
  NodePlan& p = nodes[node];
  const WTree& t = w_tree[node];
  int lo[2] = {t.leny, t.leny};
  float coef[512];
  int src_row[512];
  for (int s = a; s < t.leny; ++s) {
    const int nt = sample_taps(taps, s, t.leny, p.loff, p.hoff, coef, src_row);
    for (int tp = 0; tp < nt; ++tp) {
      const int band = band_of(p, src_row[tp]);
      lo[band] = std::min(lo[band], src_row[tp]);
    }
  }
  for (int band = 0; band < 2; ++band) {
    if (lo[band] == t.leny) continue;
    Ring& R = p.band[band];
    R.produced = lo[band] - R.first;
    for (int m = p.makers_first[band]; m < p.makers_first[band] + p.nmakers[band]; ++m) {
      const Maker& mk = makers[m];
      if (mk.node >= 0 && lo[band] < mk.y + mk.h) start(mk.node, std::max(0, lo[band] - mk.y));
    }
  }
}

void StreamedReconstruction::Impl::plan_row(int node, RowPlan& rp, int s) {
  const WTree& t = w_tree[node];
  const NodePlan& p = nodes[node];
  const int odd = s % 2;
  const int k = s / 2;
  const bool plain = k >= p.k0[odd] && k < p.k1[odd];
  bool cells_moved = true;
  if (rp.s == s - 2 && plain && k - 1 >= p.k0[odd]) {
    // One row further down every band: the same taps, and the same cells
    // unless a tap has crossed a cut.
    cells_moved = false;
    // Each row one further down its ring, back to the ring's start past its
    // end (the two bands' rings chosen without a branch).
    const Ring& R0 = p.band[0];
    const Ring& R1 = p.band[1];
    const std::size_t stride0 = static_cast<std::size_t>(R0.stride);
    const std::size_t stride1 = static_cast<std::size_t>(R1.stride);
    const float* const end0 = R0.slot(static_cast<std::size_t>(R0.rows));
    const float* const end1 = R1.slot(static_cast<std::size_t>(R1.rows));
    const auto move_on = [&](int tp) {
      const bool high = rp.band[tp] != 0;
      const float* const next = rp.row[tp] + (high ? stride1 : stride0);
      rp.row[tp] = next == (high ? end1 : end0) ? (high ? R1.data : R0.data) : next;
    };
    if (rp.steady > 0) {
      // The rows in src_row are brought up to date when a tap may cross.
      --rp.steady;
      ++rp.moved;
      for (int tp = 0; tp < rp.nt; ++tp) move_on(tp);
    } else {
      ++rp.moved;
      settle(rp);
      for (int tp = 0; tp < rp.nt; ++tp) {
        move_on(tp);
        if (rp.src_row[tp] == p.cells.ys[rp.cell[tp] + 1]) {
          ++rp.cell[tp];
          cells_moved = true;
        }
      }
      rp.steady = steady_rows(p, rp);
    }
    for (int b = 0; b < 2; ++b) {
      if (rp.top[b] < 0) continue;  // the band is not read
      ++rp.top[b];
      ++rp.bottom[b];
    }
  } else {
    rp.moved = 0;
    rp.nt = sample_taps(taps, s, t.leny, p.loff, p.hoff, rp.coef, rp.src_row);
    rp.top[0] = rp.top[1] = -1;
    rp.bottom[0] = p.band[0].n;
    rp.bottom[1] = p.band[1].n;
    for (int tp = 0; tp < rp.nt; ++tp) {
      rp.cell[tp] = p.cells.row_cell(rp.src_row[tp]);
      const int b = band_of(p, rp.src_row[tp]);
      rp.band[tp] = b;
      const Ring& R = p.band[b];
      const int r = rp.src_row[tp] - R.first;
      rp.top[b] = std::max(rp.top[b], r);
      rp.bottom[b] = std::min(rp.bottom[b], r);
      // Within the ring whatever r is (the check of the rows held is made
      // when the row is read): r & mask is, for a ring of a power of two of
      // rows; a ring that holds the whole band takes r only from the band.
      const auto slot = static_cast<unsigned>(r & R.mask);
      rp.row[tp] = R.slot(slot < static_cast<unsigned>(R.rows) ? slot : 0u);
    }
    rp.steady = steady_rows(p, rp);
  }
  rp.s = s;
  if (!cells_moved) return;
  const int ncols = p.cells.nx - 1;
  rp.nruns = 0;
  int nk = 0;
  for (int j = 0; j < ncols;) {
    int j1 = j + 1;
    for (; j1 < ncols; ++j1) {
      bool same = true;
      for (int tp = 0; tp < rp.nt && same; ++tp)
        same = p.zero[rp.cell[tp]][j1] == p.zero[rp.cell[tp]][j];
      if (!same) break;
    }
    Run& run = rp.runs[rp.nruns++];
    run.x0 = p.cells.xs[j];
    run.x1 = p.cells.xs[j1];
    run.first = nk;
    // Taps on zeros add +0 or -0: left out, the sum has the same value (at
    // most the sign of a zero sum changes, which no pixel shows).
    for (int tp = 0; tp < rp.nt; ++tp) {
      if (p.zero[rp.cell[tp]][j]) continue;
      rp.kept[nk] = rp.coef[tp];
      rp.tap[nk] = tp;
      ++nk;
    }
    run.nk = nk - run.first;
    run.all = run.x0 == 0 && run.nk == rp.nt;
    j = j1;
  }
}

void StreamedReconstruction::Impl::node_row(int node, int s, float* out) {
  NodePlan& p = nodes[node];
  RowPlan& rp = p.rows[s % 2];
  plan_row(node, rp, s);
  // Every row this row reads is made first (making them uses the line).
  for (int b = 0; b < 2; ++b)
    if (p.band[b].produced <= rp.top[b])
      advance(node, b, std::min(p.band[b].n, rp.top[b] + 1 + p.band[b].ahead));
  // The column pass into the line, run by run, once the ring holds every
  // row read (else from rows that are there: a ring too small is never
  // expected, and is reported).
  const float* src[512];
  const float* const* row = rp.row;
  for (int b = 0; b < 2; ++b) {
    const Ring& R = p.band[b];
    if (rp.top[b] >= 0 && (R.produced <= rp.top[b] || R.produced - R.rows > rp.bottom[b])) {
      settle(rp);
      for (int tp = 0; tp < rp.nt; ++tp) src[tp] = row_of(p.band[rp.band[tp]], rp.src_row[tp]);
      std::copy(src, src + rp.nt, rp.row);
      rp.s = -1;
      break;
    }
  }
  for (int ri = 0; ri < rp.nruns; ++ri) {
    const Run& run = rp.runs[ri];
    if (!run.all) {
      for (int q = 0; q < run.nk; ++q) src[q] = row[rp.tap[run.first + q]] + run.x0;
    }
    column_run(*kernels, p.padded.get(), column_line, run.all ? row : src, rp.kept + run.first,
               run.nk, run.x0, run.x1);
  }
  if (p.padded) {
    p.padded->line(out, column_line);
  } else {
    p.joiner->line(out, column_line);
  }
}

StreamedReconstruction::StreamedReconstruction() = default;
StreamedReconstruction::~StreamedReconstruction() = default;

bool StreamedReconstruction::plan(int width, int height, const WTree* w_tree, const QTree* q_tree,
                                  const DqtTable* dqt, const DttTable* dtt, std::uint64_t zeros) {
  // A plan made before for a frame of the same size, coded subbands and
  // filters (the split and subband trees follow from the size) serves once
  // its quantization is this frame's.
  if (impl_ && impl_->serves(width, height, dqt, dtt, zeros)) {
    impl_->refresh(w_tree, dqt);
    return true;
  }
  impl_.reset(new (std::nothrow) Impl);
  if (!impl_) return false;
  if (impl_->plan(width, height, w_tree, q_tree, dqt, dtt, zeros)) return true;
  impl_.reset();
  return false;
}

std::size_t StreamedReconstruction::work_floats() const { return impl_ ? impl_->floats : 0; }

void StreamedReconstruction::clear() { impl_.reset(); }

bool StreamedReconstruction::run(const std::int16_t* coefficients, float* work,
                                 std::uint8_t* pixels, std::size_t pixel_stride, bool bgr,
                                 float m_shift, float r_scale, int first, int end) {
  Impl& m = *impl_;
  m.kernels = &wsq_kernels();
  m.coefficients = coefficients;
  m.column_line = work;
  m.lost_row = false;
  float* const row_line = work + m.line_size;
  for (Impl::NodePlan& p : m.nodes) {
    for (Impl::Ring& R : p.band) {
      R.data = work + R.at;
      R.produced = 0;
    }
    p.rows[0].s = p.rows[1].s = -1;
  }
  if (first > 0) m.start(0, first);
  for (int s = first; s < end; ++s) {
    m.node_row(0, s, row_line);
    row_to_pixels(pixels + static_cast<std::size_t>(s) * pixel_stride, row_line, m.width, bgr,
                  m_shift, r_scale);
  }
  return !m.lost_row;
}

}  // namespace trelvo::wsq
