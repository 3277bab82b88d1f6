// The lossless JPEG decoder against the test encoder (every predictor, 8 and
// 16 bits and the precisions between, restart intervals, colour, scans per
// component, the point transform), cut and refused streams, and the corpus
// finger written by a real encoder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "codecs/codec.h"
#include "codecs/jpeg_lossless.h"
#include "lossless_encoder.h"

namespace trelvo::codecs {
namespace {

using testing::encode_lossless;
using testing::LosslessOptions;

// A smooth ramp with noise, some extremes and, for the point transform, the
// low bits cleared: every difference category gets used.
std::vector<std::uint16_t> make_samples(const LosslessOptions& o, unsigned seed) {
  // Each case gets its own seed, so the noise and the full-scale choices are fixed from run to run
  // and differ between cases.
  std::mt19937 rng(seed);
  // The largest sample of the precision: 255 for 8 bits, 4095 for 12, 65535 for 16. The shift
  // stays within 32 bits even at 16.
  const std::uint32_t max = (1u << o.precision) - 1;
  std::vector<std::uint16_t> s(static_cast<std::size_t>(o.width) * o.height * o.components);
  for (int y = 0; y < o.height; ++y)
    for (int x = 0; x < o.width; ++x)
      for (int c = 0; c < o.components; ++c) {
        // A ramp with a step of max / 97 + 1 per unit of x * 37 + y * 11 + c * 50, plus noise
        // below max / 8 + 1, wrapped into the range. At 8 bits the step is 3 and the noise 0 to
        // 31, so pixel (1, 0) of component 0 is 111 plus noise; the wrap adds large negative
        // differences.
        std::uint32_t v = (static_cast<std::uint32_t>(x * 37 + y * 11 + c * 50) * (max / 97 + 1) +
                           static_cast<std::uint32_t>(rng() % (max / 8 + 1))) % (max + 1);
        // On the diagonals where x + y is a multiple of 13, the sample is forced to 0 or max,
        // which gives the largest differences of the precision.
        if ((x + y) % 13 == 0) v = rng() % 2 ? max : 0;  // full-scale jumps
        // The encoder drops the low point_transform bits, so the exact comparison of decoded and
        // input samples can only hold if those bits are already zero. With a transform of 3, the
        // mask clears the low 3 bits.
        v &= ~((1u << o.point_transform) - 1);
        // Interleaved layout, the one the encoder reads: (y * width + x) * components + c.
        s[(static_cast<std::size_t>(y) * o.width + x) * o.components + c] =
            static_cast<std::uint16_t>(v);
      }
  return s;
}

std::string describe(const LosslessOptions& o) {
  return "predictor " + std::to_string(o.predictor) + ", " + std::to_string(o.precision) +
         " bits, " + std::to_string(o.components) + " components, restart " +
         std::to_string(o.restart_interval) + ", point transform " +
         std::to_string(o.point_transform) + (o.scan_per_component ? ", scan per component" : "") +
         ", table class " + std::to_string(o.table_class);
}

// Twenty-eight cases come first: seven predictors, 8 and 16 bits, one and three components. All
// are 23 by 17, with no restarts, no point transform, one interleaved scan and table class 0.
TEST(JpegLossless, EveryPredictorAndPrecisionRoundTrips) {
  std::vector<LosslessOptions> cases;
  for (int predictor = 1; predictor <= 7; ++predictor)
    for (int precision : {8, 16})
      for (int components : {1, 3}) {
        LosslessOptions o;
        o.width = 23;
        o.height = 17;
        o.predictor = predictor;
        o.precision = precision;
        o.components = components;
        cases.push_back(o);
      }
  // Restart intervals of one row, of several rows and inside rows; other
  // precisions; the point transform; four components; a scan per component;
  // the table declared as class 1.
  const LosslessOptions more[] = {
      {23, 17, 1, 8, 4, 0, 23, false, 0},  {23, 17, 3, 16, 7, 0, 46, false, 0},
      {23, 17, 1, 12, 5, 0, 5, false, 0},  {23, 17, 3, 8, 6, 0, 7, false, 0},
      {23, 17, 1, 2, 4, 0, 0, false, 0},   {23, 17, 1, 11, 3, 0, 0, false, 0},
      {23, 17, 1, 16, 4, 3, 0, false, 0},  {23, 17, 3, 8, 1, 2, 23, false, 0},
      {9, 30, 4, 10, 6, 0, 0, false, 0},   {23, 17, 3, 12, 4, 0, 23, true, 0},
      {23, 17, 2, 8, 2, 0, 0, true, 0},    {288, 9, 1, 8, 4, 0, 0, false, 1},
      {1, 40, 1, 16, 7, 0, 3, false, 0},   {40, 1, 3, 16, 5, 0, 8, false, 1},
  };
  // The fields in order are width, height, components, precision, predictor, point transform,
  // restart interval, scan per component and table class. So {23, 17, 3, 16, 7, 0, 46, false, 0}
  // restarts every two 23-pixel rows, and {23, 17, 1, 12, 5, 0, 5, false, 0} restarts every five
  // pixels, in the middle of rows.
  cases.insert(cases.end(), std::begin(more), std::end(more));
  // Incremented per case, so no two cases share a picture.
  unsigned seed = 1;
  for (const LosslessOptions& o : cases) {
    // Every failure inside the loop is reported with the case's options.
    SCOPED_TRACE(describe(o));
    const auto input = make_samples(o, seed++);
    const auto stream = encode_lossless(o, input);
    CollectingSink sink;
    const LosslessSamples out = decode_jpeg_lossless_samples(stream, sink);
    ASSERT_TRUE(out.ok()) << out.message;
    // A stream decoded to the end leaves nothing in the sink.
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(out.width, o.width);
    EXPECT_EQ(out.height, o.height);
    EXPECT_EQ(out.components, o.components);
    EXPECT_EQ(out.precision, o.precision);
    // A complete decode reports every row as decoded.
    EXPECT_EQ(out.rows_decoded, o.height);
    EXPECT_EQ(out.samples, input);
    // The probe, run on the same stream, must state the frame's size.
    const ImageSize size = probe_jpeg_lossless(stream);
    EXPECT_TRUE(size.ok());
    EXPECT_EQ(size.width, o.width);
    EXPECT_EQ(size.height, o.height);
  }
}

// Sixteen-bit gray becomes an 8-bit picture. The expected bytes are each sample times 255 / 65535,
// rounded to nearest: 40000 gives 155.6, so 156, and 1000 gives 3.9, so 4.
TEST(JpegLossless, PictureScalesSamplesToEightBits) {
  LosslessOptions o{4, 2, 1, 16, 1, 0, 0, false, 0};
  const std::vector<std::uint16_t> gray = {0, 65535, 32768, 257, 1000, 2000, 40000, 65534};
  CollectingSink sink;
  Decoded d = decode_jpeg_lossless(encode_lossless(o, gray), {}, sink);
  ASSERT_TRUE(d.ok()) << d.message;
  ASSERT_EQ(d.image.pixel_format(), PixelFormat::Bit8);
  const std::uint8_t expect[] = {0, 255, 128, 1, 4, 8, 156, 255};
  // Samples are in raster order, four to a row: sample i lies in row i / 4, column i % 4.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(d.image.row(i / 4)[i % 4], expect[i]) << i;

  // Colour: red, green, blue components become blue, green, red bytes.
  LosslessOptions c{2, 1, 3, 8, 1, 0, 0, false, 0};
  // Two pixels, (10, 20, 30) and (200, 100, 0), as red, green, blue.
  d = decode_jpeg_lossless(encode_lossless(c, {10, 20, 30, 200, 100, 0}), {}, sink);
  ASSERT_TRUE(d.ok()) << d.message;
  ASSERT_EQ(d.image.pixel_format(), PixelFormat::Bit24);
  const std::uint8_t bgr[] = {30, 20, 10, 0, 100, 200};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(d.image.row(0)[i], bgr[i]) << i;
}

TEST(JpegLossless, CutStreamKeepsTheRowsBeforeTheFaultAndLeavesTheRestWhite) {
  LosslessOptions o{32, 40, 1, 12, 4, 0, 0, false, 1};
  const auto input = make_samples(o, 99);
  auto stream = encode_lossless(o, input);
  // Half the stream is far more than the header, so the cut lands in the scan data, after some
  // rows but before the last.
  stream.resize(stream.size() / 2);
  CollectingSink sink;
  const LosslessSamples out = decode_jpeg_lossless_samples(stream, sink);
  EXPECT_EQ(out.code, kJpegLosslessCutShort);
  // The fault is reported once through the sink, with the same text as in the result.
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0], out.message);
  EXPECT_GT(out.rows_decoded, 5);
  EXPECT_LT(out.rows_decoded, o.height);
  // With one component, the intact rows make up the first rows_decoded * width samples.
  const std::size_t kept = static_cast<std::size_t>(out.rows_decoded) * o.width;
  ASSERT_EQ(out.samples.size(), input.size());
  EXPECT_TRUE(std::equal(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(kept),
                         out.samples.begin()));
  // The result keeps its full size, and every sample after the fault holds 4095, the 12-bit
  // maximum, which is white.
  for (std::size_t i = kept; i < out.samples.size(); ++i) ASSERT_EQ(out.samples[i], 4095) << i;

  // A fresh sink, so the picture decode is shown to report that single message and nothing more.
  CollectingSink pictureSink;
  const Decoded d = decode_jpeg_lossless(stream, {}, pictureSink);
  EXPECT_EQ(d.code, kJpegLosslessCutShort);
  ASSERT_FALSE(d.image.empty());
  EXPECT_EQ(pictureSink.joined(), out.message);
  // The filled bottom row scales to 255 in the 8-bit picture.
  EXPECT_EQ(d.image.row(o.height - 1)[0], 255);

  // A restart marker replaced by other bytes is a fault at that row.
  LosslessOptions r{16, 12, 1, 8, 1, 0, 16, false, 0};
  // A restart every 16 pixels is one per row. Rows 1 to 11 are preceded by RST0 to RST7 and then
  // RST0 to RST2, so FF D3 appears once, before row 4.
  auto restarted = encode_lossless(r, make_samples(r, 5));
  int seen = 0;
  // The encoder stuffs a 00 after every FF in its data, so FF D3 can only be the marker. It is
  // turned into RST5, a marker out of sequence.
  for (std::size_t i = 0; i + 1 < restarted.size(); ++i)
    if (restarted[i] == 0xFF && restarted[i + 1] == 0xD3 && ++seen == 1) restarted[i + 1] = 0xD5;
  ASSERT_EQ(seen, 1);
  const LosslessSamples broken = decode_jpeg_lossless_samples(restarted, sink);
  EXPECT_EQ(broken.code, kJpegLosslessCutShort);
  // Rows 0 to 3 come before the damaged marker and survive.
  EXPECT_EQ(broken.rows_decoded, 4);
}

TEST(JpegLossless, RefusesWhatItCannotDecode) {
  LosslessOptions o{8, 8, 1, 8, 1, 0, 0, false, 0};
  const auto good = encode_lossless(o, make_samples(o, 3));
  struct Case {
    const char* what;
    std::vector<std::uint8_t> stream;
    int code;
  };
  // Each case is the good stream with one byte replaced.
  auto patched = [&](std::size_t at, std::uint8_t value) {
    auto s = good;
    s[at] = value;
    return s;
  };
  // Offsets into the encoder's header: SOF3 at 2 (precision at 6, height at
  // 7, width at 9, components at 11), DHT after it.
  std::vector<Case> cases = {
      {"empty", {}, kJpegLosslessNotLossless},
      {"baseline frame", patched(3, 0xC0), kJpegLosslessNotLossless},
      {"arithmetic lossless frame", patched(3, 0xCB), kJpegLosslessNotLossless},
      {"precision 1", patched(6, 1), kJpegLosslessBadHeader},
      {"precision 17", patched(6, 17), kJpegLosslessBadHeader},
      {"height 0 (DNL)", [&] { auto s = patched(7, 0); s[8] = 0; return s; }(),
       kJpegLosslessBadHeader},
      {"five components", patched(11, 5), kJpegLosslessBadHeader},
      {"too large", [&] { auto s = patched(7, 0xFF); s[9] = 0xFF; return s; }(),
       kJpegLosslessTooLarge},
      {"too short for its samples", [&] { auto s = patched(7, 0x04); s[9] = 0x04; return s; }(),
       kJpegLosslessTooShort},
  };
  // The good stream's height and width are 0x0008. Setting bytes 7 and 9 to 0xFF gives 0xFF08 =
  // 65288 for both. Setting them to 0x04 gives 1032 by 1032, over a million samples that the short
  // stream cannot hold. 0xC0 is the baseline frame marker and 0xCB the arithmetic lossless one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CollectingSink sink;
    const LosslessSamples out = decode_jpeg_lossless_samples(c.stream, sink);
    EXPECT_EQ(out.code, c.code) << out.message;
    // Every refusal leaves both the samples and the picture empty, and the probe gives the same
    // code.
    EXPECT_TRUE(out.samples.empty());
    const Decoded d = decode_jpeg_lossless(c.stream, {}, sink);
    EXPECT_EQ(d.code, c.code);
    EXPECT_TRUE(d.image.empty());
    EXPECT_EQ(probe_jpeg_lossless(c.stream).code, c.code);
  }
}

// 20 by 10 is 200 pixels. A limit of 199 is refused with kOverBudget and a limit of 200 is enough,
// so the limit includes its bound.
TEST(JpegLossless, BudgetRefusesBeforeAllocating) {
  LosslessOptions o{20, 10, 1, 8, 1, 0, 0, false, 0};
  const auto stream = encode_lossless(o, make_samples(o, 8));
  CollectingSink sink;
  ImageHint small;
  small.max_pixels = 199;
  EXPECT_EQ(decode_jpeg_lossless(stream, small, sink).code, kOverBudget);
  // The sample decode takes the hint as its third argument and applies the same limit.
  EXPECT_EQ(decode_jpeg_lossless_samples(stream, sink, small).code, kOverBudget);
  ImageHint enough;
  enough.max_pixels = 200;
  EXPECT_TRUE(decode_jpeg_lossless(stream, enough, sink).ok());
}

TEST(JpegLossless, CorpusFingerDecodes) {
  const std::filesystem::path path =
      std::filesystem::path(TRELVO_CORPUS_DIR) / "jpegl" / "finger-lossless.jpg";
  // The test is skipped, not failed, when the file is absent.
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus file " << path << " is absent";
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file. The extra parentheses keep the declaration from being parsed as a
  // function.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  CollectingSink sink;
  const Decoded d = decode_jpeg_lossless(bytes, {}, sink);
  ASSERT_TRUE(d.ok()) << d.message;
  EXPECT_TRUE(sink.messages.empty());
  ASSERT_EQ(d.image.width(), 288);
  ASSERT_EQ(d.image.height(), 512);
  EXPECT_EQ(d.image.pixel_format(), PixelFormat::Bit8);
  // A finger: dark ridges on a light ground, spread over the whole range.
  std::uint64_t sum = 0;
  // Start at the opposite ends, so the first pixel sets both.
  int darkest = 255, lightest = 0;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 288; ++x) {
      const int v = d.image.row(y)[x];
      sum += static_cast<std::uint64_t>(v);
      darkest = std::min(darkest, v);
      lightest = std::max(lightest, v);
    }
  // 288 * 512 = 147456 pixels.
  const double mean = static_cast<double>(sum) / (288.0 * 512.0);
  // These bounds demand dark ridges, light ground and a mean between the two, so a uniform picture
  // fails.
  EXPECT_LT(darkest, 40);
  EXPECT_GT(lightest, 220);
  EXPECT_GT(mean, 100.0);
  EXPECT_LT(mean, 240.0);
  // The probe reads the same size from the header.
  const ImageSize size = probe_jpeg_lossless(bytes);
  EXPECT_EQ(size.width, 288);
  EXPECT_EQ(size.height, 512);
}

}  // namespace
}  // namespace trelvo::codecs
