// The decoder's pixels, pinned: a checksum of the output of every real
// stream of the corpus and of a set of test-encoder streams (sizes from the
// smallest frame up, odd sizes, other filter lengths, uncoded subbands,
// blocks left out). Any change to the decoder that moves a single pixel
// (a different order of the sums, contracted multiply-adds, another edge
// rule) fails here. The encoder's own bytes are pinned too, so that a change
// of the test encoder is told apart from a change of the decoder.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "wsq_test_encoder.h"
#include "wsq_test_util.h"

using wsqtest::Bytes;
using wsqtest::Segment;

namespace {

// Each byte is folded in by an xor and then a multiply, so the sum depends on every byte and on
// their order: changing one pixel, or swapping two, changes it. An empty range returns the
// starting constant unchanged.
std::uint64_t fnv1a(const std::uint8_t* p, std::size_t n) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

// Sums are compared as 16-digit hex strings, so a failing check prints both values in the same
// form as the literals in the case tables.
std::string hex(std::uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%016" PRIx64, v);
  return buf;
}

// stream_sum is read only when check is called with pin_stream true. The corpus cases pass 0 and
// false.
struct PixelCase {
  const char* name;
  int width, height;
  std::uint64_t stream_sum;  // of the stream bytes (encoder streams only)
  std::uint64_t pixel_sum;
};

// The stream pin is an ASSERT, so if the encoder's bytes moved, the case stops before the decode
// and is not reported as a decoder change. Width and height are EXPECTs, so the pixel sum is still
// reported when a size is wrong.
void check(const PixelCase& c, const Bytes& stream, bool pin_stream) {
  SCOPED_TRACE(c.name);
  if (pin_stream) {
    ASSERT_EQ(hex(fnv1a(stream.data(), stream.size())), hex(c.stream_sum))
        << "the test encoder's output changed, not the decoder";
  }
  const wsqtest::Decoded d = wsqtest::decode(stream);
  ASSERT_EQ(d.rc, 0) << d.messages;
  EXPECT_EQ(d.width, c.width);
  EXPECT_EQ(d.height, c.height);
  EXPECT_EQ(hex(fnv1a(d.pixels.data(), d.pixels.size())), hex(c.pixel_sum));
}

// The options are taken by value so that settings such as q_bins or zero_block3 are kept and only
// q is overwritten. Segments are returned unserialized so callers can replace or drop one first.
std::vector<Segment> ridge_segments(int width, int height, double q,
                                    wsqtest::EncoderOptions o = {}) {
  o.q = q;
  return wsqtest::encode_segments(wsqtest::ridge_image(width, height), width, height, o).segments;
}

// nth counts matches from 0 through the post-decrement. For nth = 2, the first match tests 2 == 0
// and the second tests 1 == 0, so the third match is returned. With no match, the test is marked
// failed and 0 is returned.
std::size_t index_of(const std::vector<Segment>& segs, std::uint16_t marker, int nth = 0) {
  for (std::size_t i = 0; i < segs.size(); ++i)
    if (segs[i].marker == marker && nth-- == 0) return i;
  ADD_FAILURE() << "no segment " << std::hex << marker;
  return 0;
}

// The DTT segment is replaced in place, so segment order and all other tables stay as the encoder
// wrote them.
std::vector<Segment> with_dtt(std::vector<Segment> segs, const Segment& dtt) {
  segs[index_of(segs, wsqtest::kDTT)] = dtt;
  return segs;
}

// The stream is built on demand, so each kernel set decodes a freshly encoded stream and all
// encoding happens inside the test body.
struct EncoderCase {
  PixelCase expect;
  std::function<Bytes()> stream;
};

std::vector<EncoderCase> encoder_cases() {
  using wsqtest::serialize;
  // Each helper returns a closure that captures the size and q by value. The table therefore holds
  // generators rather than encoded bytes.
  auto ridge = [](int w, int h, double q) {
    return [=] { return serialize(ridge_segments(w, h, q)); };
  };
  auto gradient = [](int w, int h, double q) {
    return [=] {
      wsqtest::EncoderOptions o;
      o.q = q;
      return wsqtest::encode(wsqtest::gradient_image(w, h), w, h, o);
    };
  };
  auto noise = [](int w, int h, double q) {
    return [=] {
      wsqtest::EncoderOptions o;
      o.q = q;
      return wsqtest::encode(wsqtest::noise_image(w, h), w, h, o);
    };
  };
  // Other synthesis filters: short ones, and long ones whose taps reach
  // past the ends of short lines (mirrored more than once).
  const Segment short_filters = wsqtest::make_dtt(3, 5, {0.9, 0.1}, {0.8, 0.3, 0.05});
  // Each coefficient list holds (n+1)/2 values for n taps: 15 with 8 values, 13 with 7, and
  // likewise 3 with 2 and 5 with 3 above.
  const Segment long_filters =
      wsqtest::make_dtt(15, 13, {0.8, 0.35, -0.1, -0.03, 0.04, 0.01, -0.006, 0.002},
                        {0.75, -0.4, -0.05, 0.06, 0.012, -0.008, 0.003});
  // One tap each, the smallest filters a DTT can carry here.
  const Segment single_taps = wsqtest::make_dtt(1, 1, {1.0}, {0.9});
  // The sizes run from 17x17 upward, mixing odd and even, square and very unequal shapes, and
  // coarse, fine and near-lossless q. Each row pins both the stream bytes and the decoded pixels.
  return {
      {{"ridge 17x17", 17, 17, 0xee60f5d581f9381cull, 0x4793b268ff921897ull}, ridge(17, 17, 2.0)},
      {{"ridge 17x40", 17, 40, 0x20304afa7dde5159ull, 0xfa81dcca1d7ff77dull}, ridge(17, 40, 2.0)},
      {{"gradient 40x17", 40, 17, 0x2f6b600fcc8a7b9bull, 0xa00945a4eb6ff2fcull},
       gradient(40, 17, 2.0)},
      {{"ridge 18x33", 18, 33, 0x7fa321dd17e1ef9dull, 0xc7ce9efded01a9cdull}, ridge(18, 33, 2.0)},
      {{"ridge 64x64", 64, 64, 0xba5c0950f2f37016ull, 0x0f6f276460ceea10ull}, ridge(64, 64, 2.0)},
      {{"gradient 65x65", 65, 65, 0x629e5e44e79a03ccull, 0xeef22958e2fce90dull},
       gradient(65, 65, 2.0)},
      {{"ridge 100x37", 100, 37, 0xe14bdc34c73c049dull, 0x016a963c7129808dull},
       ridge(100, 37, 2.0)},
      {{"ridge 255x256", 255, 256, 0x6385ad79d32fcb35ull, 0xc1af453f9271e1efull},
       ridge(255, 256, 2.0)},
      {{"ridge 545x622", 545, 622, 0x5c70ab0243eef448ull, 0xdbd5cd9ba1bee920ull},
       ridge(545, 622, 2.0)},
      {{"ridge 800x750", 800, 750, 0x55ad991be5f9e3dfull, 0x6e1f23ecb6d43e4cull},
       ridge(800, 750, 2.0)},
      {{"gradient 333x211", 333, 211, 0x4c1d2c79cc4b39fcull, 0xaad5d2c6a56279c4ull},
       gradient(333, 211, 2.0)},
      {{"ridge 1023x1001 coarse", 1023, 1001, 0xcf89439da623f249ull, 0x1d0e55d5ddcf269bull},
       ridge(1023, 1001, 6.0)},
      {{"noise 64x64 fine", 64, 64, 0xe2714a7474b7bd18ull, 0x503a2a11ddf77bfeull},
       noise(64, 64, 0.5)},
      {{"noise 301x199", 301, 199, 0x6067f06cad145080ull, 0x7502b9ecad7c506eull},
       noise(301, 199, 4.0)},
      {{"ridge 128x96 nearly lossless", 128, 96, 0x546315a15a619a64ull, 0x859845027178deecull},
       [] {
         // q = 0.1 is far below the 2.0 used by most cases, so nearly every coefficient survives
         // quantisation.
         wsqtest::EncoderOptions o;
         o.q = 0.1;
         return wsqtest::encode(wsqtest::ridge_image(128, 96, 3), 128, 96, o);
       }},
      {{"ridge 96x80 filters 3/5", 96, 80, 0x45ac11d3f61bd3adull, 0x78363edca93645dfull},
       [=] { return serialize(with_dtt(ridge_segments(96, 80, 2.0), short_filters)); }},
      {{"ridge 96x80 filters 15/13", 96, 80, 0x6e640fafbbb6d928ull, 0xddcacf9a7527e007ull},
       [=] { return serialize(with_dtt(ridge_segments(96, 80, 2.0), long_filters)); }},
      {{"ridge 29x23 filters 15/13", 29, 23, 0x7681c4e2de627c94ull, 0xc3dd03facc1185dbull},
       [=] { return serialize(with_dtt(ridge_segments(29, 23, 2.0), long_filters)); }},
      {{"ridge 40x40 filters 1/1", 40, 40, 0x6cda36dff58e5129ull, 0xffc2096258bb3d43ull},
       [=] { return serialize(with_dtt(ridge_segments(40, 40, 2.0), single_taps)); }},
      {{"ridge 96x80 uncoded subbands", 96, 80, 0x0f934349f685e598ull, 0x5d5910bf2d23075full},
       [] {
         wsqtest::EncoderOptions o;
         // All 60 bins start at the common 2.0.
         o.q_bins.assign(60, 2.0);
         // Seven bins are zeroed, including the first and last index, so uncoded subbands are
         // tried at both ends of the list and in between.
         for (int k : {0, 5, 20, 33, 51, 52, 59}) o.q_bins[k] = 0.0;
         return serialize(ridge_segments(96, 80, 2.0, o));
       }},
      {{"ridge 96x80 block 3 zero", 96, 80, 0xc5e7686e010bae0cull, 0xbefdb48b3f798dbfull},
       [] {
         wsqtest::EncoderOptions o;
         o.zero_block3 = true;
         return serialize(ridge_segments(96, 80, 2.0, o));
       }},
      {{"ridge 96x80 without block 3", 96, 80, 0x6529fad95d402c29ull, 0xbefdb48b3f798dbfull},
       [] {
         // This case pins the same pixel sum as the zeroed block 3 case above but a different
         // stream sum. A zeroed block and a missing one must therefore decode to identical pixels.
         std::vector<Segment> segs = ridge_segments(96, 80, 2.0);
         // nth = 2 picks the third SOB, which is block 3 in the case name.
         segs.erase(segs.begin() + static_cast<std::ptrdiff_t>(index_of(segs, wsqtest::kSOB, 2)));
         return serialize(segs);
       }},
  };
}

}  // namespace

// The inner loops of the transform exist for more than one instruction set;
// each set the processor has must give the pinned pixels.
std::vector<std::pair<const char*, const trelvo::wsq::WsqKernels*>> kernel_sets() {
  // The baseline set is always tested. The other sets are added only when their getter returns
  // non-null.
  std::vector<std::pair<const char*, const trelvo::wsq::WsqKernels*>> sets = {
      {"baseline", &trelvo::wsq::wsq_baseline_kernels()}};
  if (trelvo::wsq::wsq_avx2_kernels() != nullptr)
    sets.emplace_back("avx2", trelvo::wsq::wsq_avx2_kernels());
  if (trelvo::wsq::wsq_avx512_kernels() != nullptr)
    sets.emplace_back("avx512", trelvo::wsq::wsq_avx512_kernels());
  return sets;
}

struct UseKernels {
  // The destructor passes nullptr, so the forced set ends with each loop iteration, even when a
  // check returns early on an ASSERT.
  explicit UseKernels(const trelvo::wsq::WsqKernels* k) { trelvo::wsq::wsq_use_kernels(k); }
  ~UseKernels() { trelvo::wsq::wsq_use_kernels(nullptr); }
};

TEST(WsqPixels, TestEncoderStreams) {
  // The cases are built once, but each c.stream() call encodes anew under every kernel set.
  const std::vector<EncoderCase> cases = encoder_cases();
  for (const auto& [name, kernels] : kernel_sets()) {
    SCOPED_TRACE(name);
    const UseKernels use(kernels);
    for (const EncoderCase& c : cases) check(c.expect, c.stream(), true);
  }
}

TEST(WsqPixels, CorpusStreams) {
  const std::string finger = wsqtest::corpus_dir() + "/wsq/finger-344x370.wsq";
  const std::string slaps = wsqtest::corpus_dir() + "/type-4-14-slaps.an2";
  const auto finger_bytes = wsqtest::read_file(finger);
  const auto slaps_bytes = wsqtest::read_file(slaps);
  // Both files are needed; if either is missing, the whole test is skipped rather than failed.
  if (!finger_bytes || !slaps_bytes)
    GTEST_SKIP() << "corpus not found in " << wsqtest::corpus_dir();
  const std::vector<wsqtest::EmbeddedWsq> found = wsqtest::find_wsq_streams(*slaps_bytes);
  // The container is expected to hold exactly three streams, matching the three expectations
  // below.
  ASSERT_EQ(found.size(), 3u);
  const PixelCase expect[3] = {
      {"slap 1608x1000", 1608, 1000, 0, 0x9a5f6c36c8593ca9ull},
      {"slap 1572x1000", 1572, 1000, 0, 0xc46112849ff49506ull},
      {"slap 804x1000", 804, 1000, 0, 0x6e33d0916b1338fdull},
  };
  for (const auto& [name, kernels] : kernel_sets()) {
    SCOPED_TRACE(name);
    const UseKernels use(kernels);
    check({"finger 344x370", 344, 370, 0, 0x37b35796f61fd2caull}, *finger_bytes, false);
    for (std::size_t i = 0; i < 3; ++i) {
      // Each slice runs from its stream's offset to the end of the container, so the later streams
      // and records follow as trailing bytes. The decode must still succeed with the pinned
      // pixels.
      const Bytes stream(slaps_bytes->begin() + static_cast<std::ptrdiff_t>(found[i].offset),
                         slaps_bytes->end());
      check(expect[i], stream, false);
    }
  }
}
