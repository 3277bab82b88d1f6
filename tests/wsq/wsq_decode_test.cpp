// Whole streams: round trips through the test encoder, stream layouts, and
// every way a damaged stream can fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "wsq_test_encoder.h"
#include "wsq_test_util.h"

namespace w = trelvo::wsq;
using wsqtest::Bytes;
using wsqtest::decode;
using wsqtest::Decoded;
using wsqtest::Segment;

namespace {

// Bin width (in units of the normalized image) of the round-trip streams:
// about 3 to 4 bits per pixel on the ridge images. See RoundTrip for the
// expected error.
constexpr double kHighRateQ = 2.0;

std::vector<Segment> standard_segments(int width = 96, int height = 80,
                                       wsqtest::EncoderOptions o = {}) {
  if (o.q == 1.0) o.q = kHighRateQ;
  return wsqtest::encode_segments(wsqtest::ridge_image(width, height), width, height, o).segments;
}

std::size_t find_segment(const std::vector<Segment>& segs, std::uint16_t marker, int nth = 0) {
  for (std::size_t i = 0; i < segs.size(); ++i)
    if (segs[i].marker == marker && nth-- == 0) return i;
  ADD_FAILURE() << "no segment " << std::hex << marker;
  return 0;
}

Decoded decode_segments(const std::vector<Segment>& segs) {
  return decode(wsqtest::serialize(segs));
}

const Decoded& reference_decode() {
  static const Decoded d = decode_segments(standard_segments());
  return d;
}

}  // namespace

// ------------------------------------------------------------ round trip
struct RoundTripCase {
  int width, height;
  int image;  // 0 ridges, 1 gradient
};

class WsqRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Expected error: a coefficient outside the zero bin is off by at most half
// a bin and on average by much less (uniform: Q^2/12); one inside the zero
// bin (1.2 Q wide) is off by at most 0.6 Q. The synthesis filters keep the
// energy roughly as it is, so the mean square error in pixels stays below
// (0.6 Q r_scale)^2 / 3 plus 1/12 for the rounding to 8 bits: for Q = 2 and
// r_scale near 1, about 0.56, that is 50.6 dB. The highest-frequency quarter
// (subbands 60..63) is never coded; these images have almost nothing there.
// 45 dB leaves room for that and for the edges; the streams measure 54 to
// 56 dB.
TEST_P(WsqRoundTrip, DecodesWithinPsnr) {
  trelvo::CollectingSink sink;
  const RoundTripCase& c = GetParam();
  const Bytes px = c.image == 0 ? wsqtest::ridge_image(c.width, c.height)
                                : wsqtest::gradient_image(c.width, c.height);
  wsqtest::EncoderOptions o;
  o.q = kHighRateQ;
  o.ppi = "500";
  o.wsq_encoder = 3;
  o.software = 0x1234;
  const Bytes stream = wsqtest::encode(px, c.width, c.height, o);
  const Decoded d = decode(stream);
  ASSERT_EQ(d.rc, 0) << d.messages;
  EXPECT_EQ(d.messages, "");
  EXPECT_EQ(d.width, c.width);
  EXPECT_EQ(d.height, c.height);
  EXPECT_EQ(d.depth, 8);
  EXPECT_EQ(d.ppi, 500);
  EXPECT_EQ(d.lossy, 1);
  EXPECT_EQ(d.encoder, 3);
  EXPECT_EQ(d.software, 0x1234);
  const double p = wsqtest::psnr(d.pixels.data(), px.data(), px.size());
  EXPECT_GE(p, 45.0) << c.width << "x" << c.height << " " << stream.size() << " bytes";
  RecordProperty("psnr_" + std::to_string(c.width) + "x" + std::to_string(c.height) + "_" +
                     std::to_string(c.image),
                 std::to_string(p));
  int pw = 0, ph = 0;
  ASSERT_EQ(w::probe_frame_wsq(stream.data(), stream.size(), &pw, &ph, sink), 0);
  EXPECT_EQ(pw, c.width);
  EXPECT_EQ(ph, c.height);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WsqRoundTrip,
                         testing::Values(RoundTripCase{17, 17, 0}, RoundTripCase{17, 40, 0},
                                         RoundTripCase{40, 17, 1}, RoundTripCase{64, 64, 0},
                                         RoundTripCase{65, 65, 1}, RoundTripCase{100, 37, 0},
                                         RoundTripCase{255, 256, 0}, RoundTripCase{545, 622, 0},
                                         RoundTripCase{800, 750, 0}, RoundTripCase{333, 211, 1}));

TEST(WsqDecode, FineQuantizationIsNearlyLossless) {
  const int width = 128, height = 96;
  const Bytes px = wsqtest::ridge_image(width, height, 3);
  wsqtest::EncoderOptions o;
  o.q = 0.1;
  const Decoded d = decode(wsqtest::encode(px, width, height, o));
  ASSERT_EQ(d.rc, 0) << d.messages;
  EXPECT_GE(wsqtest::psnr(d.pixels.data(), px.data(), px.size()), 55.0);
}

TEST(WsqDecode, SameStreamTwiceGivesSamePixels) {
  const Bytes s = wsqtest::serialize(standard_segments());
  const Decoded a = decode(s);
  const Decoded b = decode(s);
  ASSERT_EQ(a.rc, 0);
  ASSERT_EQ(b.rc, 0);
  EXPECT_EQ(a.pixels, b.pixels);
}

TEST(WsqDecode, UncodedSubbands) {
  // Some subbands with bin width 0 take no coefficients.
  wsqtest::EncoderOptions o;
  o.q_bins.assign(60, kHighRateQ);
  for (int k : {0, 5, 20, 33, 51, 52, 59}) o.q_bins[k] = 0.0;
  const Decoded d = decode_segments(standard_segments(96, 80, o));
  ASSERT_EQ(d.rc, 0) << d.messages;
  EXPECT_NE(d.pixels, reference_decode().pixels);
}

// ------------------------------------------------------------ layouts
TEST(WsqDecode, TwoTablesInOneDhtSegment) {
  std::vector<Segment> segs = standard_segments();
  const std::size_t first = find_segment(segs, wsqtest::kDHT, 0);
  const std::size_t second = find_segment(segs, wsqtest::kDHT, 1);
  // Join the two tables' bytes into the first segment.
  Segment joined = segs[first];
  joined.body.insert(joined.body.end(), segs[second].body.begin() + 2, segs[second].body.end());
  const unsigned len = static_cast<unsigned>(joined.body.size());
  joined.body[0] = static_cast<std::uint8_t>(len >> 8);
  joined.body[1] = static_cast<std::uint8_t>(len);
  segs[first] = joined;
  segs.erase(segs.begin() + static_cast<std::ptrdiff_t>(second));
  const Decoded d = decode_segments(segs);
  ASSERT_EQ(d.rc, 0) << d.messages;
  EXPECT_EQ(d.pixels, reference_decode().pixels);
}

TEST(WsqDecode, CommentsEverywhere) {
  std::vector<Segment> segs = standard_segments();
  // Before each block's tables, between blocks 2 and 3, and after block 3.
  const Segment com = wsqtest::make_com("just a comment");
  std::vector<Segment> out;
  int sob = 0;
  for (const Segment& s : segs) {
    if (s.marker == wsqtest::kEOI) {
      out.push_back(com);
      out.push_back(wsqtest::make_com(""));
      out.push_back(com);
    }
    if (s.marker == wsqtest::kDHT || s.marker == wsqtest::kSOF) out.push_back(com);
    if (s.marker == wsqtest::kSOB && ++sob == 3) {
      out.push_back(com);
      out.push_back(com);
    }
    out.push_back(s);
  }
  const Decoded d = decode_segments(out);
  ASSERT_EQ(d.rc, 0) << d.messages;
  EXPECT_EQ(d.pixels, reference_decode().pixels);
}

TEST(WsqDecode, SecondTransformTableReplacesTheFirst) {
  std::vector<Segment> segs = standard_segments();
  const std::size_t dtt = find_segment(segs, wsqtest::kDTT);
  const Segment odd = wsqtest::make_dtt(3, 5, {0.9, 0.1}, {0.8, 0.3, 0.05});
  {
    std::vector<Segment> s = segs;
    s.insert(s.begin() + static_cast<std::ptrdiff_t>(dtt), odd);
    const Decoded d = decode_segments(s);
    ASSERT_EQ(d.rc, 0) << d.messages;
    EXPECT_EQ(d.pixels, reference_decode().pixels);
  }
  {
    // Between the blocks: the last one read is used for the reconstruction.
    std::vector<Segment> s = segs;
    s[dtt] = odd;
    s.insert(s.begin() + static_cast<std::ptrdiff_t>(find_segment(s, wsqtest::kSOB, 2)),
             wsqtest::make_dtt_standard());
    const Decoded d = decode_segments(s);
    ASSERT_EQ(d.rc, 0) << d.messages;
    EXPECT_EQ(d.pixels, reference_decode().pixels);
  }
  {
    // The odd filters alone decode (to other pixels).
    std::vector<Segment> s = segs;
    s[dtt] = odd;
    const Decoded d = decode_segments(s);
    ASSERT_EQ(d.rc, 0) << d.messages;
    EXPECT_NE(d.pixels, reference_decode().pixels);
  }
}

TEST(WsqDecode, WithoutQuantizationTable) {
  std::vector<Segment> segs = standard_segments();
  segs.erase(segs.begin() + static_cast<std::ptrdiff_t>(find_segment(segs, wsqtest::kDQT)));
  const Bytes no_dqt = wsqtest::serialize(segs);
  const Bytes good = wsqtest::serialize(standard_segments());
  for (int round = 0; round < 2; ++round) {
    const Decoded g = decode(good);
    ASSERT_EQ(g.rc, 0);
    const Decoded d = decode(no_dqt);
    EXPECT_EQ(d.rc, -92);
    EXPECT_EQ(d.messages, "ERROR: unquantize : quantization table parameters not defined!\n");
    EXPECT_EQ(d.width, 0) << "no image on failure";
    EXPECT_TRUE(d.pixels.empty());
  }
}

TEST(WsqDecode, QuantizationTableBetweenBlocks) {
  // A DQT after block 1 is used for the dequantization (the coefficient
  // maximum stays that of the frame until a table is known).
  std::vector<Segment> segs = standard_segments();
  const std::size_t dqt = find_segment(segs, wsqtest::kDQT);
  const Segment table = segs[dqt];
  segs.erase(segs.begin() + static_cast<std::ptrdiff_t>(dqt));
  segs.insert(segs.begin() + static_cast<std::ptrdiff_t>(find_segment(segs, wsqtest::kSOB, 1)),
              table);
  const Decoded d = decode_segments(segs);
  ASSERT_EQ(d.rc, 0) << d.messages;
  EXPECT_EQ(d.pixels, reference_decode().pixels);
}

TEST(WsqDecode, NistcomVariants) {
  {
    wsqtest::EncoderOptions o;
    o.nistcom = false;
    const Decoded d = decode_segments(standard_segments(96, 80, o));
    ASSERT_EQ(d.rc, 0);
    EXPECT_EQ(d.ppi, -1);
    EXPECT_EQ(d.pixels, reference_decode().pixels);
  }
  {
    wsqtest::EncoderOptions o;
    o.ppi_line = false;
    const Decoded d = decode_segments(standard_segments(96, 80, o));
    EXPECT_EQ(d.rc, -2);
    EXPECT_EQ(d.messages, "ERROR : extractfet_ret : feature PPI not found\n");
  }
  {
    wsqtest::EncoderOptions o;
    o.ppi = "";
    const Decoded d = decode_segments(standard_segments(96, 80, o));
    ASSERT_EQ(d.rc, 0) << d.messages;
    EXPECT_EQ(d.ppi, -1);
  }
  {
    wsqtest::EncoderOptions o;
    o.ppi = "1000";
    const Decoded d = decode_segments(standard_segments(96, 80, o));
    ASSERT_EQ(d.rc, 0);
    EXPECT_EQ(d.ppi, 1000);
  }
}

TEST(WsqDecode, BlackAndWhitePlayNoPart) {
  wsqtest::EncoderOptions o;
  o.black = 17;
  o.white = 3;
  const Decoded d = decode_segments(standard_segments(96, 80, o));
  ASSERT_EQ(d.rc, 0);
  EXPECT_EQ(d.pixels, reference_decode().pixels);
}

TEST(WsqDecode, ZeroRScaleGivesFlatImage) {
  struct Case {
    std::uint16_t m_shift;  // scale 1
    int pixel;
  } cases[] = {{1502, 150}, {1507, 151}, {2546, 255}, {2544, 254},
               {2545, 255}, {0, 0},      {9999, 255}};
  for (const Case& c : cases) {
    std::vector<Segment> segs = standard_segments();
    Segment& sof = segs[find_segment(segs, wsqtest::kSOF)];
    sof.body[8] = 1;  // m_shift: scale 1
    sof.body[9] = static_cast<std::uint8_t>(c.m_shift >> 8);
    sof.body[10] = static_cast<std::uint8_t>(c.m_shift);
    sof.body[11] = 0;  // r_scale = 0
    sof.body[12] = 0;
    sof.body[13] = 0;
    const Decoded d = decode_segments(segs);
    ASSERT_EQ(d.rc, 0);
    for (std::uint8_t p : d.pixels) ASSERT_EQ(p, c.pixel) << c.m_shift;
  }
}

TEST(WsqDecode, PixelConversion) {
  EXPECT_EQ(w::wsq_float_to_pixel(0.0f, 1.0f, -0.4f), 0);  // t = 0.1
  EXPECT_EQ(w::wsq_float_to_pixel(0.0f, 1.0f, -0.6f), 0);  // t = -0.1
  EXPECT_EQ(w::wsq_float_to_pixel(254.6f, 0.0f, 1e30f), 255);
  EXPECT_EQ(w::wsq_float_to_pixel(254.4f, 0.0f, 0.0f), 254);
  EXPECT_EQ(w::wsq_float_to_pixel(100.0f, 2.0f, 77.3f), 255);
  EXPECT_EQ(w::wsq_float_to_pixel(100.0f, 2.0f, 10.2f), 120);
  EXPECT_EQ(w::wsq_float_to_pixel(100.0f, 2.0f, -10.3f), 79);
  EXPECT_EQ(w::wsq_float_to_pixel(0.0f, 1.0f, std::nanf("")), 0);
  EXPECT_EQ(w::wsq_float_to_pixel(0.0f, 1.0f, INFINITY), 255);
  EXPECT_EQ(w::wsq_float_to_pixel(0.0f, 1.0f, -INFINITY), 0);

  // Every kernel set converts a row exactly as the scalar rule does, over
  // the vectors and the tail after them.
  std::vector<float> in = {-0.4f, -0.6f, 1e30f, 0.0f, 77.3f, 10.2f, -10.3f, std::nanf(""),
                           INFINITY, -INFINITY, -0.0f, 254.49f, 254.5f, 127.5f, -127.5f};
  for (int i = 0; i < 100; ++i) in.push_back(static_cast<float>(i * 37 % 601) * 0.47f - 140.0f);
  std::vector<const w::WsqKernels*> sets = {&w::wsq_baseline_kernels()};
  if (w::wsq_avx2_kernels() != nullptr) sets.push_back(w::wsq_avx2_kernels());
  if (w::wsq_avx512_kernels() != nullptr) sets.push_back(w::wsq_avx512_kernels());
  for (const w::WsqKernels* k : sets) {
    for (std::size_t n : {std::size_t{0}, std::size_t{7}, std::size_t{16}, in.size()}) {
      std::vector<std::uint8_t> out(n + 1, 0xAB);
      k->floats_to_pixels(out.data(), in.data(), n, 100.0f, 2.0f);
      for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(out[i], w::wsq_float_to_pixel(100.0f, 2.0f, in[i])) << i << " of " << n;
      EXPECT_EQ(out[n], 0xAB) << "nothing written past the row";
    }
  }
}

TEST(WsqDecode, DequantizedRows) {
  // Every kernel set dequantizes a row as the rule says (0 stays 0, the
  // others move away from zero by the bin center), over rows shorter than
  // a vector, of whole vectors, and with a last vector overlapping.
  const float q = 1.7f, c = 0.44f, zh = 0.6f;
  std::vector<std::int16_t> in;
  for (int i = 0; i < 115; ++i) in.push_back(static_cast<std::int16_t>((i * 29) % 23 - 11));
  in[3] = 32767;
  in[4] = -32768;
  std::vector<const w::WsqKernels*> sets = {&w::wsq_baseline_kernels()};
  if (w::wsq_avx2_kernels() != nullptr) sets.push_back(w::wsq_avx2_kernels());
  if (w::wsq_avx512_kernels() != nullptr) sets.push_back(w::wsq_avx512_kernels());
  for (const w::WsqKernels* k : sets) {
    for (int n : {0, 5, 16, 43, 115}) {
      std::vector<float> out(static_cast<std::size_t>(n) + 1, 99.0f);
      k->unquantize_row(out.data(), in.data(), n, q, c, zh);
      for (int i = 0; i < n; ++i) {
        const float v = in[static_cast<std::size_t>(i)];
        const float want = v == 0 ? 0.0f : v > 0 ? q * (v - c) + zh : q * (v + c) - zh;
        ASSERT_EQ(out[static_cast<std::size_t>(i)], want) << i << " of " << n;
      }
      EXPECT_EQ(out[static_cast<std::size_t>(n)], 99.0f) << "nothing written past the row";
    }
  }
}

TEST(WsqDecode, FloatsToPixelsAndToBlueGreenRed) {
  // Every kernel set converts a row of floats to gray levels as the rule
  // says, and a set with its own blue-green-red loop writes each level three
  // times: rows shorter than a vector, of whole vectors and with a last
  // vector overlapping; values below 0, above 255, at the rounding edges,
  // infinite and NaN.
  const float m_shift = 117.5f, r_scale = 1.3f;
  std::vector<float> in;
  for (int i = 0; i < 115; ++i) in.push_back(static_cast<float>((i * 37) % 211 - 105) * 0.97f);
  in[1] = std::nanf("");
  in[2] = INFINITY;
  in[3] = -INFINITY;
  in[4] = (254.5f - m_shift) / r_scale;
  in[5] = (-0.5f - m_shift) / r_scale;
  in[17] = 1e30f;
  std::vector<const w::WsqKernels*> sets = {&w::wsq_baseline_kernels()};
  if (w::wsq_avx2_kernels() != nullptr) sets.push_back(w::wsq_avx2_kernels());
  if (w::wsq_avx512_kernels() != nullptr) sets.push_back(w::wsq_avx512_kernels());
  for (const w::WsqKernels* k : sets) {
    for (int n : {0, 1, 15, 16, 17, 43, 115}) {
      const auto count = static_cast<std::size_t>(n);
      std::vector<std::uint8_t> gray(count + 1, 7), bgr(3 * count + 1, 7);
      k->floats_to_pixels(gray.data(), in.data(), count, m_shift, r_scale);
      if (k->floats_to_bgr != nullptr) k->floats_to_bgr(bgr.data(), in.data(), count, m_shift, r_scale);
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t want = w::wsq_float_to_pixel(m_shift, r_scale, in[i]);
        ASSERT_EQ(gray[i], want) << i << " of " << n;
        if (k->floats_to_bgr == nullptr) continue;
        for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ(bgr[3 * i + c], want) << i << " of " << n;
      }
      EXPECT_EQ(gray[count], 7) << "nothing written past the row";
      EXPECT_EQ(bgr[3 * count], 7) << "nothing written past the row";
    }
  }
}

TEST(WsqDecode, StreamedFramesGiveThePixelsOfWholeImages) {
  // Frames are rebuilt through rings of rows; palms on several threads from
  // whole float images. Both give the same pixels, whatever the frame's
  // shape, the filters (long ones mirror more than once on short bands)
  // and the subbands left uncoded.
  const Segment short_filters = wsqtest::make_dtt(3, 5, {0.9, 0.1}, {0.8, 0.3, 0.05});
  const Segment long_filters =
      wsqtest::make_dtt(15, 13, {0.8, 0.35, -0.1, -0.03, 0.04, 0.01, -0.006, 0.002},
                        {0.75, -0.4, -0.05, 0.06, 0.012, -0.008, 0.003});
  const Segment single_taps = wsqtest::make_dtt(1, 1, {1.0}, {0.9});
  const Segment* filters[] = {nullptr, &short_filters, &long_filters, &single_taps};
  const int sizes[][2] = {{17, 17}, {18, 41}, {41, 18}, {65, 65}, {129, 77}, {97, 301}, {517, 33}};
  for (const auto& size : sizes) {
    for (const Segment* dtt : filters) {
      for (bool uncoded : {false, true}) {
        wsqtest::EncoderOptions o;
        o.q = 1.5;
        if (uncoded) {
          o.q_bins.assign(60, 1.5);
          for (int k : {0, 7, 19, 20, 34, 47, 51, 52, 58}) o.q_bins[k] = 0.0;
        }
        std::vector<Segment> segs =
            wsqtest::encode_segments(wsqtest::ridge_image(size[0], size[1]), size[0], size[1], o)
                .segments;
        if (dtt != nullptr) segs[find_segment(segs, wsqtest::kDTT)] = *dtt;
        const Bytes stream = wsqtest::serialize(segs);
        const Decoded streamed = wsqtest::decode(stream);
        w::wsq_use_whole_images(true);
        const Decoded whole = wsqtest::decode(stream);
        w::wsq_use_whole_images(false);
        ASSERT_EQ(streamed.rc, 0) << streamed.messages;
        ASSERT_EQ(whole.rc, 0) << whole.messages;
        ASSERT_EQ(streamed.pixels, whole.pixels)
            << size[0] << "x" << size[1] << " filters " << (dtt != nullptr) << " uncoded "
            << uncoded;
      }
    }
  }
}

TEST(WsqDecode, FramesOfTheSameKindOneAfterAnother) {
  // A thread's next frame of the same size, coded subbands and filters is
  // rebuilt with the plan of the one before: each must still be rebuilt with
  // its own bin widths, zero bins and bin center, and a frame of other
  // coded subbands or filters with a plan of its own. Coded subbands whose
  // values all come out 0 are rebuilt as ones not coded: a frame with the
  // same coded subbands but other such zeros has a plan of its own too.
  const int width = 120, height = 90;
  std::vector<Bytes> streams;
  for (const double q : {1.0, 2.5}) {
    for (const double center : {0.44, 0.3}) {
      wsqtest::EncoderOptions o;
      o.q = q;
      o.bin_center = center;
      o.z_factor = q > 2 ? 1.6 : 1.2;
      streams.push_back(wsqtest::encode(wsqtest::ridge_image(width, height, 3), width, height, o));
    }
  }
  wsqtest::EncoderOptions uncoded;
  uncoded.q_bins.assign(60, 1.0);
  for (int k : {3, 17, 40}) uncoded.q_bins[k] = 0.0;
  streams.push_back(wsqtest::encode(wsqtest::ridge_image(width, height, 3), width, height, uncoded));
  wsqtest::EncoderOptions all_zero;
  all_zero.q_bins.assign(60, 1.0);
  for (int k : {5, 30, 52}) all_zero.q_bins[k] = 1e5;  // every value quantized to 0
  streams.push_back(wsqtest::encode(wsqtest::ridge_image(width, height, 3), width, height, all_zero));
  std::vector<Segment> short_filters =
      wsqtest::encode_segments(wsqtest::ridge_image(width, height, 3), width, height).segments;
  short_filters[find_segment(short_filters, wsqtest::kDTT)] =
      wsqtest::make_dtt(3, 5, {0.9, 0.1}, {0.8, 0.3, 0.05});
  streams.push_back(wsqtest::serialize(short_filters));

  std::vector<Bytes> expect;
  w::wsq_use_whole_images(true);
  for (const Bytes& stream : streams) {
    const Decoded whole = wsqtest::decode(stream);
    ASSERT_EQ(whole.rc, 0) << whole.messages;
    expect.push_back(whole.pixels);
  }
  w::wsq_use_whole_images(false);
  for (std::size_t i : {0, 1, 2, 3, 0, 4, 1, 6, 5, 3, 3, 5, 0, 5}) {
    const Decoded d = wsqtest::decode(streams[i]);
    ASSERT_EQ(d.rc, 0) << d.messages;
    EXPECT_EQ(d.pixels, expect[i]) << "frame " << i;
  }
}

TEST(WsqDecode, EoiBeforeTheLastBlock) {
  // Without block 3 the rest of the coefficients is zero: the same pixels as
  // a stream whose block 3 holds only zeros.
  wsqtest::EncoderOptions zero3;
  zero3.zero_block3 = true;
  const Decoded expect = decode_segments(standard_segments(96, 80, zero3));
  ASSERT_EQ(expect.rc, 0);
  std::vector<Segment> segs = standard_segments();
  segs.erase(segs.begin() + static_cast<std::ptrdiff_t>(find_segment(segs, wsqtest::kSOB, 2)));
  // In a new work block (zeros from the system) and in one that a decode
  // of other coefficients has just used.
  w::wsq_release_work_memory();
  const Decoded fresh = decode_segments(segs);
  ASSERT_EQ(fresh.rc, 0) << fresh.messages;
  EXPECT_EQ(fresh.pixels, expect.pixels);
  ASSERT_EQ(decode(wsqtest::encode(wsqtest::noise_image(96, 80), 96, 80)).rc, 0);
  const Decoded d = decode_segments(segs);
  ASSERT_EQ(d.rc, 0) << d.messages;
  EXPECT_EQ(d.pixels, expect.pixels);
  // Without any block: the frame header must be followed by a block.
  std::vector<Segment> none = standard_segments();
  std::vector<Segment> head(
      none.begin(), none.begin() + static_cast<std::ptrdiff_t>(find_segment(none, wsqtest::kSOB)));
  head.push_back({wsqtest::kEOI, {}});
  EXPECT_EQ(decode_segments(head).rc, -90);
}

TEST(WsqDecode, MissingEndMarker) {
  // A field cut one or two bytes short loses its EOI only: every block is
  // whole, and the image is kept with the pixels of the full stream.
  const Bytes full = wsqtest::serialize(standard_segments());
  ASSERT_EQ(full[full.size() - 2], 0xFF);
  ASSERT_EQ(full[full.size() - 1], 0xA1);
  for (std::size_t cut : {1u, 2u}) {
    const Decoded d = decode(Bytes(full.begin(), full.end() - static_cast<std::ptrdiff_t>(cut)));
    ASSERT_EQ(d.rc, 0) << cut << " " << d.messages;
    EXPECT_EQ(d.messages, "");
    EXPECT_EQ(d.pixels, reference_decode().pixels);
  }
  // Cut inside the last block's data: refused, whatever is lost.
  for (std::size_t cut = 3; cut <= 12; ++cut) {
    const Decoded d = decode(Bytes(full.begin(), full.end() - static_cast<std::ptrdiff_t>(cut)));
    EXPECT_LT(d.rc, 0) << cut;
  }
  // Block 3 missing altogether, and the EOI too: the coefficients of block 3
  // are not in, so the stream is refused.
  std::vector<Segment> two = standard_segments();
  two.resize(find_segment(two, wsqtest::kSOB, 2));
  EXPECT_LT(decode_segments(two).rc, 0);
}

TEST(WsqDecode, BytesAfterEoiAreIgnored) {
  Bytes s = wsqtest::serialize(standard_segments());
  s.insert(s.end(), {0x12, 0x34, 0xFF, 0xA0});
  const Decoded d = decode(s);
  ASSERT_EQ(d.rc, 0);
  EXPECT_EQ(d.pixels, reference_decode().pixels);
}

// ------------------------------------------------------------ failures
struct FailureCase {
  const char* name;
  int rc;
  const char* message;  // exact text of the messages, or nullptr
};

TEST(WsqDecode, FrameSizeOutOfRangeIsRejectedBeforeAnyWork) {
  struct Size {
    int width, height;
  } sizes[] = {{16, 16}, {16, 500}, {500, 16},      {0, 100},     {100, 0},
               {0, 0},   {1, 1},    {65535, 65535}, {16384, 8193}};
  for (const Size& s : sizes) {
    std::vector<Segment> segs = standard_segments();
    segs[find_segment(segs, wsqtest::kSOF)] = wsqtest::make_sof(s.width, s.height, 128, 1);
    const Decoded d = decode_segments(segs);
    const bool small = s.width < 17 || s.height < 17;
    EXPECT_EQ(d.rc, w::WSQ_ERR_FRAME_SIZE);
    EXPECT_EQ(d.messages, "ERROR: wsq_decode_mem : image size " + std::to_string(s.width) + "x" +
                              std::to_string(s.height) +
                              (small ? " too small (minimum 17x17)\n"
                                     : " too large (maximum 134217728 pixels)\n"));
  }
}

TEST(WsqDecode, LowerCeilingForACaller) {
  // A caller may decode under fewer pixels than the library's maximum; the
  // ceiling never rises above it.
  const Bytes stream = wsqtest::encode(wsqtest::gradient_image(300, 200), 300, 200);
  trelvo::CollectingSink sink;
  const w::WsqImage refused =
      w::wsq_decode_mem(stream.data(), stream.size(), sink, w::WsqLimits{59999});
  EXPECT_EQ(refused.code, w::WSQ_ERR_FRAME_SIZE);
  EXPECT_EQ(wsqtest::take(sink),
            "ERROR: wsq_decode_mem : image size 300x200 too large (maximum 59999 pixels)\n");
  EXPECT_EQ(refused.message,
            "ERROR: wsq_decode_mem : image size 300x200 too large (maximum 59999 pixels)\n");
  const w::WsqImage at = w::wsq_decode_mem(stream.data(), stream.size(), sink, w::WsqLimits{60000});
  EXPECT_EQ(at.code, 0) << wsqtest::take(sink);

  std::vector<Segment> segs = standard_segments();
  segs[find_segment(segs, wsqtest::kSOF)] = wsqtest::make_sof(16384, 8193, 128, 1);
  const Bytes big = wsqtest::serialize(segs);
  const w::WsqImage above =
      w::wsq_decode_mem(big.data(), big.size(), sink, w::WsqLimits{std::int64_t{1} << 40});
  EXPECT_EQ(above.code, w::WSQ_ERR_FRAME_SIZE);
  EXPECT_EQ(wsqtest::take(sink),
            "ERROR: wsq_decode_mem : image size 16384x8193 too large (maximum 134217728 "
            "pixels)\n");
}

TEST(WsqDecode, EvenFiltersAreRejected) {
  std::vector<Segment> segs = standard_segments();
  segs[find_segment(segs, wsqtest::kDTT)] =
      wsqtest::make_dtt(8, 6, {0.6, 0.2, -0.05, 0.02}, {0.7, -0.3, 0.01});
  const Decoded d = decode_segments(segs);
  EXPECT_EQ(d.rc, w::WSQ_ERR_FILTER_LENGTH);
  EXPECT_EQ(d.messages, "ERROR: wsq_reconstruct : filter lengths 6 and 8 must both be odd\n");
}

TEST(WsqDecode, WithoutTransformTable) {
  std::vector<Segment> segs = standard_segments();
  segs.erase(segs.begin() + static_cast<std::ptrdiff_t>(find_segment(segs, wsqtest::kDTT)));
  const Decoded d = decode_segments(segs);
  EXPECT_EQ(d.rc, -95);
  EXPECT_EQ(d.messages, "ERROR: wsq_reconstruct : Lopass filter coefficients not defined\n");
}

TEST(WsqDecode, MarkerErrors) {
  {
    Bytes s = wsqtest::serialize(standard_segments());
    s[1] = 0xA1;
    const Decoded d = decode(s);
    EXPECT_EQ(d.rc, -88);
    EXPECT_EQ(d.messages, "ERROR : getc_marker_wsq : No SOI marker. {FFA1}\n");
  }
  {
    // DRT before SOF: refused by the class.
    std::vector<Segment> segs = standard_segments();
    segs.insert(segs.begin() + 1, wsqtest::make_segment(wsqtest::kDRT, {0, 0}));
    const Decoded d = decode_segments(segs);
    EXPECT_EQ(d.rc, -89);
    EXPECT_EQ(d.messages, "ERROR : getc_marker_wsq : No SOF, Table, or comment markers.\n");
  }
  {
    // SOB before SOF.
    std::vector<Segment> segs = standard_segments();
    std::swap(segs[find_segment(segs, wsqtest::kSOF)], segs[find_segment(segs, wsqtest::kSOB)]);
    EXPECT_EQ(decode_segments(segs).rc, -89);
  }
  {
    // After block 1's data a DRT marker: handed to the table reader.
    std::vector<Segment> segs = standard_segments();
    segs.insert(segs.begin() + static_cast<std::ptrdiff_t>(find_segment(segs, wsqtest::kSOB)) + 1,
                wsqtest::make_segment(wsqtest::kDRT, {0, 0}));
    const Decoded d = decode_segments(segs);
    EXPECT_EQ(d.rc, -93);
    EXPECT_EQ(d.messages, "ERROR: getc_table_wsq : Invalid table defined -> {65447}\n");
  }
  {
    // A second SOF after block 1.
    std::vector<Segment> segs = standard_segments();
    segs.insert(segs.begin() + static_cast<std::ptrdiff_t>(find_segment(segs, wsqtest::kSOB)) + 1,
                wsqtest::make_sof(96, 80, 128, 1));
    EXPECT_EQ(decode_segments(segs).rc, -93);
  }
  {
    // After a table between blocks, EOI is not accepted before SOB.
    std::vector<Segment> segs = standard_segments();
    const std::size_t dht2 = find_segment(segs, wsqtest::kDHT, 1);
    segs.resize(dht2 + 1);
    segs.push_back({wsqtest::kEOI, {}});
    const Decoded d = decode_segments(segs);
    EXPECT_EQ(d.rc, -90);
    EXPECT_EQ(d.messages, "ERROR : getc_marker_wsq : No SOB, Table, or comment markers.{FFA1}\n");
  }
  {
    // Block 3 followed by a comment and then a table: block 4 must start.
    std::vector<Segment> segs = standard_segments();
    segs.pop_back();
    segs.push_back(wsqtest::make_com("x"));
    segs.push_back(wsqtest::make_dtt_standard());
    segs.push_back({wsqtest::kEOI, {}});
    EXPECT_EQ(decode_segments(segs).rc, -90);
  }
  {
    // 0xFF 0xFF inside block data: a marker that no reader knows.
    std::vector<Segment> segs = standard_segments();
    Segment& sob = segs[find_segment(segs, wsqtest::kSOB)];
    sob.body.insert(sob.body.begin() + 3, {0xFF, 0xFF});
    const Decoded d = decode_segments(segs);
    EXPECT_EQ(d.rc, -93);
    EXPECT_EQ(d.messages, "ERROR: getc_table_wsq : Invalid table defined -> {65535}\n");
  }
}

TEST(WsqDecode, TableReaderRefusesMarkersWithoutReader) {
  trelvo::CollectingSink sink;
  const Bytes rest = {0x00, 0x04, 0x00, 0x00, 0xFF};
  for (std::uint16_t marker : {w::DRT_WSQ, w::SOF_WSQ, w::SOB_WSQ, w::EOI_WSQ, w::SOI_WSQ}) {
    const std::uint8_t* cur = rest.data();
    w::WsqTableSet tables;
    sink.messages.clear();
    EXPECT_EQ(w::getc_table_wsq(marker, &tables, cur, rest.data() + rest.size(), sink), -93);
    EXPECT_EQ(wsqtest::take(sink), "ERROR: getc_table_wsq : Invalid table defined -> {" +
                                       std::to_string(marker) + "}\n");
    EXPECT_EQ(cur, rest.data());
  }
  // A comment is read and dropped.
  const std::uint8_t* cur = rest.data();
  w::WsqTableSet tables;
  EXPECT_EQ(w::getc_table_wsq(w::COM_WSQ, &tables, cur, rest.data() + rest.size(), sink), 0);
  EXPECT_EQ(cur, rest.data() + 4);
}

TEST(WsqDecode, CommentLengthBelowTwo) {
  std::vector<Segment> segs = standard_segments();
  Segment bad = wsqtest::make_com("abc");
  bad.body[1] = 1;
  segs.insert(segs.begin() + static_cast<std::ptrdiff_t>(find_segment(segs, wsqtest::kSOF)), bad);
  const Decoded d = decode_segments(segs);
  EXPECT_EQ(d.rc, w::WSQ_ERR_COMMENT_LENGTH);
  EXPECT_EQ(d.messages, "ERROR : getc_comment : segment length 1 is below 2\n");
}

TEST(WsqDecode, BlockNamesAnUndefinedTable) {
  std::vector<Segment> segs = standard_segments();
  segs[find_segment(segs, wsqtest::kSOB, 1)].body[2] = 6;
  const Decoded d = decode_segments(segs);
  EXPECT_EQ(d.rc, -51);
  EXPECT_EQ(d.messages, "ERROR : huffman_decode_data_mem : huffman table {6} undefined.\n");
}

TEST(WsqDecode, HuffmanTableIdOutOfRange) {
  std::vector<Segment> segs = standard_segments();
  Segment& dht = segs[find_segment(segs, wsqtest::kDHT)];
  dht.body[2] = 8;
  const Decoded d = decode_segments(segs);
  EXPECT_EQ(d.rc, w::WSQ_ERR_HUFFMAN_TABLE_ID);
  EXPECT_EQ(d.messages, "ERROR : getc_dht_segment : huffman table id 8 is not in 0..7\n");
}

TEST(WsqDecode, EmptyInput) {
  trelvo::CollectingSink sink;
  const w::WsqImage none = w::wsq_decode_mem(nullptr, 0, sink);
  EXPECT_EQ(none.code, -40);
  EXPECT_EQ(none.pixels, nullptr);
  const Bytes one = {0xFF};
  const w::WsqImage short_one = w::wsq_decode_mem(one.data(), one.size(), sink);
  EXPECT_EQ(short_one.code, -40);
  EXPECT_EQ(short_one.pixels, nullptr);
}

TEST(WsqDecode, EveryTruncationFails) {
  trelvo::CollectingSink sink;
  const Bytes s = wsqtest::serialize(standard_segments(40, 33));
  for (std::size_t len = 0; len + 2 < s.size(); ++len) {
    // Heap copy of exactly len bytes, so that the sanitizer pass sees any
    // read past the end.
    auto* heap = static_cast<std::uint8_t*>(std::malloc(len ? len : 1));
    std::memcpy(heap, s.data(), len);
    const w::WsqImage image = w::wsq_decode_mem(heap, len, sink);
    std::free(heap);
    ASSERT_LT(image.code, 0) << len;
    ASSERT_EQ(image.pixels, nullptr);
    ASSERT_EQ(image.width, 0) << "no image on failure";
  }
}

TEST(WsqDecode, CorruptedStreamsNeverCrash) {
  trelvo::CollectingSink sink;
  const Bytes s = wsqtest::serialize(standard_segments(48, 40));
  std::mt19937 rng(2024);
  std::uniform_int_distribution<std::size_t> pos(0, s.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  int decoded = 0;
  for (int round = 0; round < 1500; ++round) {
    Bytes t = s;
    const int edits = 1 + round % 4;
    for (int i = 0; i < edits; ++i) t[pos(rng)] = static_cast<std::uint8_t>(byte(rng));
    auto* heap = static_cast<std::uint8_t*>(std::malloc(t.size()));
    std::memcpy(heap, t.data(), t.size());
    const w::WsqImage image = w::wsq_decode_mem(heap, t.size(), sink);
    std::free(heap);
    const int wd = image.width, h = image.height;
    if (image.ok()) {
      ++decoded;
      int pw = -1, ph = -1;
      sink.messages.clear();
      const int prc = w::probe_frame_wsq(t.data(), t.size(), &pw, &ph, sink);
      wsqtest::take(sink);
      // The probe passes over the tables by their length fields, which the
      // decoder does not use: a damaged length can fail the probe alone.
      if (prc == 0) {
        EXPECT_EQ(pw, wd);
        EXPECT_EQ(ph, h);
      }
    } else {
      EXPECT_EQ(image.pixels, nullptr);
    }
  }
  EXPECT_GT(decoded, 0);
}

// ------------------------------------------------------------ probe
TEST(WsqProbe, SizeWithoutDecoding) {
  trelvo::CollectingSink sink;
  wsqtest::EncoderOptions o;
  o.q = 0.7;
  const Bytes other = wsqtest::encode(wsqtest::gradient_image(300, 200), 300, 200, o);
  int pw = 0, ph = 0;
  ASSERT_EQ(w::probe_frame_wsq(other.data(), other.size(), &pw, &ph, sink), 0);
  EXPECT_EQ(wsqtest::take(sink), "");
  EXPECT_EQ(pw, 300);
  EXPECT_EQ(ph, 200);
  // Each decode reads its own tables: a probe or a decode of another stream
  // in between changes nothing in the next decode.
  ASSERT_EQ(decode(other).rc, 0);
  const Decoded again = decode_segments(standard_segments());
  ASSERT_EQ(again.rc, 0);
  EXPECT_EQ(again.pixels, reference_decode().pixels);
}

TEST(WsqProbe, Failures) {
  trelvo::CollectingSink sink;
  int pw = -5, ph = -5;
  auto probe = [&](const Bytes& s, std::string* messages) {
    sink.messages.clear();
    const int rc = w::probe_frame_wsq(s.data(), s.size(), &pw, &ph, sink);
    *messages = wsqtest::take(sink);
    return rc;
  };
  std::string msg;
  {
    // No SOF: stops at the first marker that is neither a table nor SOF.
    std::vector<Segment> segs = standard_segments();
    segs.erase(segs.begin() + static_cast<std::ptrdiff_t>(find_segment(segs, wsqtest::kSOF)));
    EXPECT_EQ(probe(wsqtest::serialize(segs), &msg), -89);
    EXPECT_EQ(msg, "") << "quiet";
  }
  {
    // Truncated before SOF ends.
    Bytes s = wsqtest::serialize(standard_segments());
    std::vector<Segment> segs = standard_segments();
    std::size_t sof_end = 0;
    for (std::size_t i = 0; i <= find_segment(segs, wsqtest::kSOF); ++i)
      sof_end += 2 + segs[i].body.size();
    for (std::size_t len = 0; len < sof_end; ++len) {
      Bytes cut(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(len));
      EXPECT_LT(probe(cut, &msg), 0) << len;
    }
    Bytes exact(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(sof_end));
    EXPECT_EQ(probe(exact, &msg), 0);
  }
  {
    // The DHT count check applies.
    std::vector<Segment> segs = standard_segments();
    wsqtest::HuffTable h;
    h.counts[15] = 255;
    h.counts[14] = 3;
    h.values.assign(258, 1);
    segs.insert(segs.begin() + 1, wsqtest::make_dht({h}));
    EXPECT_EQ(probe(wsqtest::serialize(segs), &msg), -4);
    EXPECT_EQ(
        msg, "ERROR : getc_huffman_table : num_hufvals (258) is largerthan MAX_HUFFCOUNTS (257)\n");
  }
  {
    // Two tables in one DHT segment are both passed over.
    std::vector<Segment> segs = standard_segments();
    wsqtest::HuffTable a, b;
    a.id = 0;
    a.counts[0] = 1;
    a.values = {5};
    b.id = 0;  // same id: the probe keeps nothing, so this is fine
    b.counts[1] = 2;
    b.values = {6, 7};
    segs.insert(segs.begin() + 1, wsqtest::make_dht({a, b}));
    EXPECT_EQ(probe(wsqtest::serialize(segs), &msg), 0);
    EXPECT_EQ(pw, 96);
  }
  EXPECT_EQ(probe({0x00, 0x01}, &msg), -88);
}
