/*
 * Checks the 8-bit JPEG decoder and its probe. Streams from the test encoder must decode to 24-bit
 * rows that equal libjpeg's own decode pixel by pixel and lie close to the source picture; they
 * cover gray, YCbCr, RGB, CMYK and YCCK, progressive, arithmetic and restarted coding. Damaged,
 * cut and unsupported streams, some built by hand in frame_header, must give a negative code, an
 * empty image, no message and no printed output. The probe must agree with the decoder on each of
 * them. Every decode goes through decode(), which copies the input to its exact size and captures
 * stdout and stderr.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codecs/codec.h"
#include "media_fixtures.h"

namespace trelvo::codecs {
namespace {

using testing::ByteVector;
using testing::JpegParams;

// A smooth picture with some noise, `components` samples per pixel.
std::vector<std::uint8_t> picture(int width, int height, int components, unsigned seed) {
  // Seeded from the size, so each case gets a fixed picture.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-6, 6);
  std::vector<std::uint8_t> s(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                              static_cast<std::size_t>(components));
  std::size_t i = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < components; ++c) {
        // 128 plus at most 100 either way keeps the value within 28 to 228, and 22 to 234 after
        // the noise of ±6. Each component is shifted in phase by c so the channels differ. At (0,
        // 0), component 0 is exactly 128 before noise.
        const double v = 128 + 100 * std::sin((x + 7 * c) * 0.11) * std::cos((y - 5 * c) * 0.07);
        s[i++] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(v) + noise(rng), 0, 255));
      }
    }
  }
  return s;
}

JpegParams params(int width, int height, int components, J_COLOR_SPACE input,
                  J_COLOR_SPACE stored) {
  JpegParams s;
  s.width = width;
  s.height = height;
  s.components = components;
  s.input = input;
  s.stored = stored;
  // The seed comes from the size: 61 by 37 gives 61 * 31 + 37 = 1928.
  s.samples = picture(width, height, components, static_cast<unsigned>(width * 31 + height));
  return s;
}

Decoded decode(const ByteVector& stream, std::string* printed = nullptr) {
  const ByteVector exact(stream);  // exact size, so that a read past the end is caught
  CollectingSink sink;
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  Decoded d = decode_jpeg(Bytes(exact.data(), exact.size()), ImageHint{}, sink);
  // Whatever the decoder writes to stdout or stderr is collected, so tests can demand that it
  // print nothing.
  std::string out = ::testing::internal::GetCapturedStdout();
  out += ::testing::internal::GetCapturedStderr();
  // Every decode through this helper, good or refused, must leave the sink empty.
  EXPECT_TRUE(sink.messages.empty());
  if (printed != nullptr) *printed = out;
  return d;
}

// The same exact-size copy as in decode(), for the probe.
ImageSize probe(const ByteVector& stream) {
  const ByteVector exact(stream);
  return probe_jpeg(Bytes(exact.data(), exact.size()));
}

// Pixel (x, y) of a 24-bit bitmap as red, green, blue.
std::array<int, 3> rgb(const Bitmap& b, int x, int y) {
  // Rows hold three bytes per pixel in blue, green, red order, which this reverses.
  const std::uint8_t* p = b.row(y) + 3 * static_cast<std::size_t>(x);
  return {p[2], p[1], p[0]};
}

// The 24-bit result of decoding `stream`, computed from libjpeg's own decode.
std::vector<std::array<int, 3>> expected_from_libjpeg(const ByteVector& stream, int components) {
  std::vector<std::array<int, 3>> px;
  if (components == 4) {
    // libjpeg decodes four components as CMYK, and they are converted to light here.
    const auto ref = testing::jpeg_reference(stream, JCS_CMYK);
    for (std::size_t i = 0; i + 3 < ref.samples.size(); i += 4) {
      std::array<int, 4> s{ref.samples[i], ref.samples[i + 1], ref.samples[i + 2],
                           ref.samples[i + 3]};
      // Without an Adobe marker, the samples are plain ink amounts and get inverted; with one,
      // they arrive inverted already. Each channel is then scaled by the inverted black and
      // rounded: 200 with black 128 gives (25600 + 127) / 255 = 100.
      if (!ref.adobe) {
        for (auto& v : s) v = 255 - v;
      }
      // With the ink inverted, a sample is the share of light left.
      px.push_back(
          {(s[0] * s[3] + 127) / 255, (s[1] * s[3] + 127) / 255, (s[2] * s[3] + 127) / 255});
    }
  } else if (components == 1) {
    const auto ref = testing::jpeg_reference(stream, JCS_GRAYSCALE);
    // Gray is repeated into all three channels.
    for (auto v : ref.samples) px.push_back({v, v, v});
  } else {
    const auto ref = testing::jpeg_reference(stream, JCS_RGB);
    for (std::size_t i = 0; i + 2 < ref.samples.size(); i += 3) {
      px.push_back({ref.samples[i], ref.samples[i + 1], ref.samples[i + 2]});
    }
  }
  return px;
}

struct GoodCase {
  const char* name;
  JpegParams params;
  // The colour the source samples stand for, to check the decode against the
  // picture (lossy: within a tolerance): gray, RGB, or CMYK as encoded.
  std::vector<std::array<int, 3>> source_rgb;
};

// The same conversion applied to the source samples, truncating instead of rounding. It only feeds
// the tolerance check.
std::vector<std::array<int, 3>> source_colours(const JpegParams& s, bool adobe_inverted) {
  std::vector<std::array<int, 3>> px;
  const auto n = static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = s.samples.data() + i * static_cast<std::size_t>(s.components);
    if (s.components == 1) {
      px.push_back({p[0], p[0], p[0]});
    } else if (s.components == 3) {
      px.push_back({p[0], p[1], p[2]});
    } else {
      std::array<int, 4> v{p[0], p[1], p[2], p[3]};
      // Cases marked adobe_inverted treat the source samples as already inverted.
      if (!adobe_inverted) {
        for (auto& c : v) c = 255 - c;
      }
      px.push_back({v[0] * v[3] / 255, v[1] * v[3] / 255, v[2] * v[3] / 255});
    }
  }
  return px;
}

std::vector<GoodCase> good_cases() {
  std::vector<GoodCase> cases;
  // The colours are computed before s is moved into the case.
  auto add = [&](const char* name, JpegParams s, bool adobe_inverted = false) {
    auto colours = source_colours(s, adobe_inverted);
    cases.push_back({name, std::move(s), std::move(colours)});
  };
  add("gray", params(61, 37, 1, JCS_GRAYSCALE, JCS_GRAYSCALE));
  add("ycbcr 4:2:0", params(64, 48, 3, JCS_RGB, JCS_YCbCr));
  {
    auto s = params(33, 17, 3, JCS_RGB, JCS_YCbCr);
    s.full_chroma = true;
    // 33 by 17 is not a multiple of the 8-pixel block, so the edge blocks are partial.
    add("ycbcr 4:4:4, odd size", std::move(s));
  }
  add("stored as RGB", params(40, 24, 3, JCS_RGB, JCS_RGB));
  {
    auto s = params(45, 30, 4, JCS_CMYK, JCS_CMYK);
    s.adobe_marker = false;
    add("CMYK without Adobe marker", std::move(s), false);
  }
  {
    auto s = params(45, 30, 4, JCS_CMYK, JCS_CMYK);
    s.adobe_marker = true;
    add("inverted CMYK with Adobe marker", std::move(s), true);
  }
  {
    // CMYK samples stored as YCCK.
    auto s = params(45, 30, 4, JCS_CMYK, JCS_YCCK);
    s.adobe_marker = true;
    add("inverted YCCK with Adobe marker", std::move(s), true);
  }
  {
    auto s = params(70, 50, 1, JCS_GRAYSCALE, JCS_GRAYSCALE);
    s.progressive = true;
    add("progressive gray", std::move(s));
  }
  {
    auto s = params(70, 50, 3, JCS_RGB, JCS_YCbCr);
    s.progressive = true;
    add("progressive colour", std::move(s));
  }
  {
    auto s = params(50, 40, 3, JCS_RGB, JCS_YCbCr);
    s.arithmetic = true;
    add("arithmetic coding", std::move(s));
  }
  {
    auto s = params(50, 40, 3, JCS_RGB, JCS_YCbCr);
    s.restart_rows = 1;
    add("restart markers", std::move(s));
  }
  // The smallest picture, and a column one pixel wide.
  add("one pixel", params(1, 1, 3, JCS_RGB, JCS_YCbCr));
  add("one column", params(1, 90, 1, JCS_GRAYSCALE, JCS_GRAYSCALE));
  return cases;
}

TEST(Jpeg, DecodesLikeLibjpegInto24BitRows) {
  for (const auto& c : good_cases()) {
    SCOPED_TRACE(c.name);
    const ByteVector stream = testing::jpeg_encode(c.params);
    std::string printed;
    const Decoded d = decode(stream, &printed);
    // On failure, the code is printed.
    ASSERT_TRUE(d.ok()) << d.code;
    EXPECT_EQ(d.message, "");
    EXPECT_EQ(printed, "");
    ASSERT_EQ(d.image.pixel_format(), PixelFormat::Bit24);
    ASSERT_EQ(d.image.width(), c.params.width);
    ASSERT_EQ(d.image.height(), c.params.height);

    // libjpeg's decode of the same stream is the exact expectation.
    const auto expected = expected_from_libjpeg(stream, c.params.components);
    ASSERT_EQ(expected.size(),
              static_cast<std::size_t>(c.params.width) * static_cast<std::size_t>(c.params.height));
    double error = 0;
    for (int y = 0; y < c.params.height; ++y) {
      for (int x = 0; x < c.params.width; ++x) {
        const std::size_t i =
            static_cast<std::size_t>(y) * static_cast<std::size_t>(c.params.width) +
            static_cast<std::size_t>(x);
        ASSERT_EQ(rgb(d.image, x, y), expected[i]) << "pixel " << x << "," << y;
        // The absolute error against the source colours is summed over all three channels. Its
        // mean must stay under 6 levels, which catches swapped channels or a missed CMYK inversion
        // even when both decoders agree.
        for (int k = 0; k < 3; ++k) error += std::abs(expected[i][k] - c.source_rgb[i][k]);
      }
    }
    // And the colours are the picture's (channel order, CMYK inversion).
    EXPECT_LT(error / static_cast<double>(3 * expected.size()), 6.0);

    // The probe must state the decoded size.
    const ImageSize size = probe(stream);
    ASSERT_TRUE(size.ok());
    EXPECT_EQ(size.width, c.params.width);
    EXPECT_EQ(size.height, c.params.height);
  }
}

TEST(Jpeg, ResolutionFromTheJfifHeader) {
  struct Case {
    int unit;
    int density;
    int ppi;
  };
  // JFIF unit 1 is dots per inch and unit 2 dots per centimetre, so 197 per cm is 500.4 per inch,
  // reported as 500. Unit 0 gives only an aspect ratio and a zero density gives nothing; both read
  // as -1.
  for (const Case c : {Case{1, 500, 500}, Case{2, 197, 500}, Case{0, 1, -1}, Case{1, 0, -1}}) {
    auto s = params(16, 16, 1, JCS_GRAYSCALE, JCS_GRAYSCALE);
    s.density_unit = c.unit;
    s.density = c.density;
    const Decoded d = decode(testing::jpeg_encode(s));
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d.ppi, c.ppi) << "unit " << c.unit << " density " << c.density;
  }
}

// ---- streams that are refused ----

void put16(ByteVector& v, int x) {
  // Big-endian, as JPEG stores its 16-bit fields.
  v.push_back(static_cast<std::uint8_t>(x >> 8));
  v.push_back(static_cast<std::uint8_t>(x));
}

// SOI and a frame header of the given marker (SOF0, SOF3, ...), precision,
// size and components, then whatever `tail` holds.
ByteVector frame_header(int sof, int precision, int width, int height, int components,
                        int quant_table = 0) {
  // Writes SOI, a quantization table, the frame, a scan header, three data bytes and EOI; no
  // Huffman table segment is written.
  ByteVector v{0xFF, 0xD8};
  // A quantization table 0 of ones, so that only the frame decides.
  v.insert(v.end(), {0xFF, 0xDB});
  // Length 67: the 2-byte length, one byte of precision and table number, and 64 entries.
  put16(v, 67);
  // Precision 0 and table 0: 8-bit entries in table 0.
  v.push_back(0);
  for (int i = 0; i < 64; ++i) v.push_back(1);
  v.push_back(0xFF);
  v.push_back(static_cast<std::uint8_t>(sof));
  // The 8 counts the length, precision, height, width and component count; each component adds 3
  // bytes.
  put16(v, 8 + 3 * components);
  v.push_back(static_cast<std::uint8_t>(precision));
  put16(v, height);
  put16(v, width);
  v.push_back(static_cast<std::uint8_t>(components));
  for (int c = 0; c < components; ++c) {
    v.push_back(static_cast<std::uint8_t>(c + 1));
    // Sampling 1 by 1 for every component.
    v.push_back(0x11);
    // A table other than 0 names one the stream never defines.
    v.push_back(static_cast<std::uint8_t>(quant_table));
  }
  // A scan header over every component, then a little data and EOI.
  v.insert(v.end(), {0xFF, 0xDA});
  // The 6 counts the length, the component count and the three bytes of spectral selection and
  // approximation; each component adds 2.
  put16(v, 6 + 2 * components);
  v.push_back(static_cast<std::uint8_t>(components));
  for (int c = 0; c < components; ++c) {
    v.push_back(static_cast<std::uint8_t>(c + 1));
    // Both entropy table selectors are 0.
    v.push_back(0);
  }
  // Spectral selection 0 to 63 and no successive approximation, as in a sequential scan.
  v.insert(v.end(), {0, 63, 0});
  v.insert(v.end(), {0x12, 0x34, 0x56, 0xFF, 0xD9});
  return v;
}

// 40 by 32, the size BadCase assumes by default.
ByteVector good_stream() { return testing::jpeg_encode(params(40, 32, 3, JCS_RGB, JCS_YCbCr)); }

// Keeps the first keep bytes of a copy.
ByteVector cut(ByteVector v, std::size_t keep) {
  v.resize(keep);
  return v;
}

// Offset just after the first start-of-scan header: where the entropy data begin.
std::size_t scan_data(const ByteVector& v) {
  // The SOS length counts its own two bytes, so marker offset + 2 + length is the first data byte:
  // an SOS at 600 with length 12 gives 614. Without a scan header, the result is 0.
  for (std::size_t i = 0; i + 3 < v.size(); ++i) {
    if (v[i] == 0xFF && v[i + 1] == 0xDA)
      return i + 2 + static_cast<std::size_t>(v[i + 2] << 8 | v[i + 3]);
  }
  return 0;
}

struct BadCase {
  std::string name;
  ByteVector stream;
  bool header_ok;  // refused only after its header
  int width = 40;  // the size its header states
  int height = 32;
};

std::vector<BadCase> bad_cases() {
  std::vector<BadCase> cases;
  const ByteVector good = good_stream();
  const std::size_t data = scan_data(good);
  cases.push_back({"empty", {}, false});
  cases.push_back({"one byte", {0xFF}, false});
  cases.push_back({"start of image only", {0xFF, 0xD8}, false});
  cases.push_back({"text", ByteVector{'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'}, false});
  cases.push_back(
      {"PNG signature", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13}, false});
  // Half of the bytes before the scan data lie inside the header segments.
  cases.push_back({"cut in the header", cut(good, data / 2), false});
  // The header is whole, but no scan data follows.
  cases.push_back({"cut before the scan data", cut(good, data), true});
  cases.push_back({"cut in the scan data", cut(good, data + (good.size() - data) / 2), true});
  // The good stream ends with EOI, so dropping two bytes removes exactly the marker.
  cases.push_back({"end-of-image marker missing", cut(good, good.size() - 2), true});
  cases.push_back({"last byte missing", cut(good, good.size() - 1), true});
  {
    ByteVector v = good;
    // Every seventh byte, from just after the scan start up to 40 bytes from the end, is set to
    // the low byte of i * 37, leaving the ending intact.
    for (std::size_t i = data + 4; i + 40 < v.size(); i += 7) {
      v[i] = static_cast<std::uint8_t>(i * 37);
    }
    cases.push_back({"scan data overwritten", v, true});
  }
  // Frames the decoder does not take: lossless, 12-bit extended, hierarchical, zero width, two
  // components, and 65000 by 65000, over four billion pixels.
  cases.push_back({"lossless (SOF3)", frame_header(0xC3, 8, 16, 16, 1), false});
  cases.push_back({"12-bit precision", frame_header(0xC1, 12, 16, 16, 1), false});
  cases.push_back({"hierarchical (SOF5)", frame_header(0xC5, 8, 16, 16, 1), false});
  cases.push_back({"width 0", frame_header(0xC0, 8, 0, 16, 1), false});
  cases.push_back({"two components", frame_header(0xC0, 8, 16, 16, 2), false});
  cases.push_back({"more pixels than decoded", frame_header(0xC0, 8, 65000, 65000, 1), false});
  cases.push_back({"tables only", testing::jpeg_tables_only(), false});
  // Tables are looked up only when decoding starts: the probe cannot see it.
  cases.push_back({"quantization table missing", frame_header(0xC0, 8, 16, 8, 1, 1), true, 16, 8});
  {
    ByteVector v = good;
    // The stream's final byte, D9 of EOI, becomes D8.
    v[v.size() - 1] = 0xD8;  // a second start-of-image in place of the end
    cases.push_back({"start of image where the end belongs", v, true});
  }
  return cases;
}

// Each refusal shows only as a negative code: no image, no message, nothing printed and no
// resolution (ppi -1).
TEST(Jpeg, RefusedStreamsGiveACodeAnEmptyImageAndNoMessage) {
  for (const auto& c : bad_cases()) {
    SCOPED_TRACE(c.name);
    std::string printed;
    const Decoded d = decode(c.stream, &printed);
    EXPECT_LT(d.code, 0);
    EXPECT_TRUE(d.image.empty());
    EXPECT_EQ(d.message, "");
    EXPECT_EQ(printed, "");
    EXPECT_EQ(d.ppi, -1);
  }
}

// The probe refuses every stream the decoder refuses, damage after the
// header included, with the decoder's code.
TEST(Jpeg, ProbeAgreesWithTheDecoderOnEveryStream) {
  // The probe fails for each refused stream with the decoder's code and reports a zero size.
  for (const auto& c : bad_cases()) {
    SCOPED_TRACE(c.name);
    const ImageSize size = probe(c.stream);
    EXPECT_FALSE(size.ok());
    EXPECT_EQ(size.code, decode(c.stream).code);
    EXPECT_EQ(size.width, 0);
    EXPECT_EQ(size.height, 0);
  }
  // On the good stream, both report the same size.
  const ImageSize good = probe(good_stream());
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(good.width, decode(good_stream()).image.width());
  EXPECT_EQ(good.height, decode(good_stream()).image.height());
}

// Every proper prefix of a stream is refused (none ends with its image), and
// no byte changed anywhere makes the decoder fail unsafely.
TEST(Jpeg, EveryPrefixIsRefusedAndChangedBytesAreSafe) {
  // A small progressive stream, tested alongside the baseline one.
  auto s = params(24, 16, 3, JCS_RGB, JCS_YCbCr);
  s.progressive = true;
  for (const ByteVector& stream : {good_stream(), testing::jpeg_encode(s)}) {
    // Prefixes run from empty up to one byte short, and each must fail in both the decoder and the
    // probe.
    for (std::size_t n = 0; n < stream.size(); ++n) {
      const Decoded d = decode(cut(stream, n));
      ASSERT_FALSE(d.ok()) << "prefix of " << n << " bytes";
      ASSERT_FALSE(probe(cut(stream, n)).ok()) << "prefix of " << n << " bytes";
      ASSERT_TRUE(d.image.empty());
    }
    // Seeded once per stream, so each byte gets the same replacement on every run. A replacement
    // may equal the old byte, and the stream is then the good one.
    std::mt19937 rng(7);
    for (std::size_t i = 0; i < stream.size(); ++i) {
      ByteVector changed = stream;
      changed[i] = static_cast<std::uint8_t>(rng());
      const Decoded d = decode(changed);
      const ImageSize size = probe(changed);
      // Whether or not a changed stream decodes, the probe must give the same answer, and on
      // success the same size.
      ASSERT_EQ(size.ok(), d.ok()) << "byte " << i;
      if (d.ok()) {
        EXPECT_EQ(size.width, d.image.width());
        EXPECT_EQ(size.height, d.image.height());
      } else {
        // A failed decode never leaves a partial image.
        ASSERT_TRUE(d.image.empty());
      }
    }
  }
}

}  // namespace
}  // namespace trelvo::codecs
