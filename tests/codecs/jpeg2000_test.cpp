/*
 * Tests the JPEG 2000 bridge Jpeg2000ToBitmap, plus codecs::decode_jpeg2000 and
 * codecs::probe_jpeg2000, which must match it; all streams are encoded by OpenJPEG from images
 * generated here. Accepted images come back as 8-bit gray with the gray palette or as 24-bit
 * blue-green-red, with other precisions scaled to 0..255. Rejected streams must return -1, leave
 * the caller's bitmap unchanged and print nothing. The probe must agree with the bridge on every
 * jp2 case, and every thread count tried must give identical pixels.
 */
#include "codecs/jpeg2000.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codec_fixtures.h"
#include "codecs/codec.h"
#include "platform/diagnostics.h"

namespace trelvo {
namespace {

using testing::Jp2Component;
using testing::Jp2Image;
using testing::openjpeg_encode;

// Builds one component of ceil(w/dx) x ceil(h/dy) random samples spanning the full range of
// `precision` bits. For w = 30 and dx = 2 that is 15 columns, and 8 signed bits give -128..127.
Jp2Component random_component(OPJ_UINT32 w, OPJ_UINT32 h, OPJ_UINT32 precision, bool is_signed,
                              unsigned seed, OPJ_UINT32 dx = 1, OPJ_UINT32 dy = 1) {
  Jp2Component c;
  c.dx = dx;
  c.dy = dy;
  c.precision = precision;
  c.is_signed = is_signed;
  const OPJ_UINT32 cw = (w + dx - 1) / dx;
  const OPJ_UINT32 ch = (h + dy - 1) / dy;
  const std::int64_t range = std::int64_t{1} << precision;
  const std::int64_t low = is_signed ? -range / 2 : 0;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::int64_t> value(low, low + range - 1);
  c.samples.resize(static_cast<std::size_t>(cw) * ch);
  for (auto& s : c.samples) {
    s = static_cast<OPJ_INT32>(value(rng));
  }
  // Make sure both ends of the range occur.
  c.samples.front() = static_cast<OPJ_INT32>(low);
  // The first sample is the lowest value and the last the highest, so scaled output reaches 0 and
  // 255 at those two corners.
  c.samples.back() = static_cast<OPJ_INT32>(low + range - 1);
  return c;
}

Jp2Image image_of(OPJ_UINT32 w, OPJ_UINT32 h, OPJ_COLOR_SPACE space,
                  std::vector<Jp2Component> comps) {
  Jp2Image image;
  image.width = w;
  image.height = h;
  image.colour_space = space;
  image.components = std::move(comps);
  return image;
}

// Copies the stream to an exact-size vector and returns the bridge's result: 0 when it decodes, -1
// when it rejects.
int decode(const std::vector<std::uint8_t>& stream, Bitmap& bitmap, const char* format = "jp2") {
  const std::vector<std::uint8_t> exact(stream);  // exact size for the sanitizer
  return Jpeg2000ToBitmap(exact.data(), exact.size(), bitmap, format);
}

TEST(Jpeg2000, GrayEightBitsGivesSamplesAndGrayPalette) {
  const Jp2Image image = image_of(37, 23, OPJ_CLRSPC_GRAY, {random_component(37, 23, 8, false, 1)});
  Bitmap bitmap;
  ASSERT_EQ(decode(openjpeg_encode(image, OPJ_CODEC_JP2), bitmap), 0);
  ASSERT_EQ(bitmap.pixel_format(), PixelFormat::Bit8);
  ASSERT_EQ(bitmap.width(), 37);
  ASSERT_EQ(bitmap.height(), 23);
  // Eight-bit gray keeps the samples unchanged and carries the gray palette.
  EXPECT_EQ(bitmap.palette(), gray_palette());
  for (int y = 0; y < 23; ++y) {
    for (int x = 0; x < 37; ++x) {
      ASSERT_EQ(bitmap.row(y)[x], image.components[0].samples[static_cast<std::size_t>(y * 37 + x)])
          << x << "," << y;
    }
  }
}

TEST(Jpeg2000, DecodeGivesTheBridgesBitmap) {
  const std::vector<Jp2Image> images = {
      image_of(37, 23, OPJ_CLRSPC_GRAY, {random_component(37, 23, 12, false, 1)}),
      image_of(19, 11, OPJ_CLRSPC_SRGB,
               {random_component(19, 11, 8, false, 2), random_component(19, 11, 8, false, 3),
                random_component(19, 11, 8, false, 4)}),
  };
  for (const Jp2Image& image : images) {
    const std::vector<std::uint8_t> stream = openjpeg_encode(image, OPJ_CODEC_JP2);
    Bitmap expected;
    ASSERT_EQ(decode(stream, expected), 0);
    CollectingSink sink;
    // The 5 x 5 hint does not shape the result. The image must equal the bridge's bitmap of the
    // real size, with ppi -1 and no messages.
    const codecs::Decoded d = codecs::decode_jpeg2000(stream, codecs::ImageHint{5, 5}, sink);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d.message, "");
    EXPECT_EQ(d.ppi, -1);
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(d.image, expected);
  }
}

TEST(Jpeg2000, RgbEightBitsGivesBlueGreenRed) {
  const Jp2Image image =
      image_of(19, 11, OPJ_CLRSPC_SRGB,
               {random_component(19, 11, 8, false, 2), random_component(19, 11, 8, false, 3),
                random_component(19, 11, 8, false, 4)});
  Bitmap bitmap;
  ASSERT_EQ(decode(openjpeg_encode(image, OPJ_CODEC_JP2), bitmap), 0);
  ASSERT_EQ(bitmap.pixel_format(), PixelFormat::Bit24);
  for (int y = 0; y < 11; ++y) {
    for (int x = 0; x < 19; ++x) {
      const auto i = static_cast<std::size_t>(y * 19 + x);
      const std::uint8_t* p = bitmap.row(y) + 3 * x;
      // Pixel bytes run blue, green, red: component 2 first, component 0 last.
      ASSERT_EQ(p[0], image.components[2].samples[i]);
      ASSERT_EQ(p[1], image.components[1].samples[i]);
      ASSERT_EQ(p[2], image.components[0].samples[i]);
    }
  }
}

TEST(Jpeg2000, OtherPrecisionsAreScaledToTheFullRange) {
  for (const OPJ_UINT32 precision : {1u, 4u, 12u, 16u}) {
    SCOPED_TRACE("precision " + std::to_string(precision));
    const Jp2Image image =
        image_of(40, 9, OPJ_CLRSPC_GRAY, {random_component(40, 9, precision, false, precision)});
    Bitmap bitmap;
    ASSERT_EQ(decode(openjpeg_encode(image, OPJ_CODEC_JP2), bitmap), 0);
    ASSERT_EQ(bitmap.pixel_format(), PixelFormat::Bit8);
    const double max = std::ldexp(1.0, static_cast<int>(precision)) - 1.0;
    for (int y = 0; y < 9; ++y) {
      for (int x = 0; x < 40; ++x) {
        const OPJ_INT32 s = image.components[0].samples[static_cast<std::size_t>(y * 40 + x)];
        // Samples map linearly to 0..255 with rounding. At 4 bits the maximum is 15, so 7 gives 7
        // * 17 = 119; at 12 bits, 2048 gives 127.53, which rounds to 128.
        ASSERT_EQ(bitmap.row(y)[x], std::lround(s * 255.0 / max)) << "sample " << s;
      }
    }
    // These corners hold the forced lowest and highest samples.
    EXPECT_EQ(bitmap.row(0)[0], 0);
    EXPECT_EQ(bitmap.row(8)[39], 255);
  }
}

// One stream case, built on demand. `openjpeg_reads_it` records whether OpenJPEG alone decodes it,
// which RejectsAndLeavesBitmapAlone checks. The accepted cases reuse the struct with its defaults.
struct Rejected {
  const char* name;
  std::function<std::vector<std::uint8_t>()> stream;
  const char* format = "jp2";
  bool openjpeg_reads_it = false;  // rejected by the bridge, not by OpenJPEG
};

// The JP2 file with the length of its code stream box set to 0 ("up to the
// end of the file"), cut by `cut` bytes.
std::vector<std::uint8_t> open_ended_code_stream_box(std::vector<std::uint8_t> file,
                                                     std::size_t cut) {
  std::size_t at = 0;
  // Walks top-level boxes, each led by a big-endian 32-bit length and a 4-character type. A length
  // below 8 stops the walk, since it could not step past its own header.
  while (at + 8 <= file.size()) {
    const std::size_t length = static_cast<std::size_t>(file[at]) << 24 |
                               static_cast<std::size_t>(file[at + 1]) << 16 |
                               static_cast<std::size_t>(file[at + 2]) << 8 | file[at + 3];
    if (std::string(file.begin() + static_cast<long>(at) + 4,
                    file.begin() + static_cast<long>(at) + 8) == "jp2c") {
      // A zero length makes the box run to the end of the file; only then are `cut` bytes dropped
      // from the end.
      file[at] = file[at + 1] = file[at + 2] = file[at + 3] = 0;
      file.resize(file.size() - cut);
      return file;
    }
    if (length < 8) break;
    at += length;
  }
  ADD_FAILURE() << "no code stream box";
  return file;
}

std::vector<std::uint8_t> gray_file() {
  return openjpeg_encode(image_of(64, 48, OPJ_CLRSPC_GRAY, {random_component(64, 48, 8, false, 5)}),
                         OPJ_CODEC_JP2);
}

std::vector<Rejected> rejected_cases() {
  const auto gray8 = [] {
    return openjpeg_encode(
        image_of(64, 48, OPJ_CLRSPC_GRAY, {random_component(64, 48, 8, false, 5)}), OPJ_CODEC_JP2);
  };
  // Three 30 x 20 components; the second is subsampled by dx1 in both directions.
  const auto three = [](OPJ_COLOR_SPACE space, OPJ_UINT32 dx1) {
    return image_of(
        30, 20, space,
        {random_component(30, 20, 8, false, 6), random_component(30, 20, 8, false, 7, dx1, dx1),
         random_component(30, 20, 8, false, 8)});
  };
  // The lambdas capture gray8 and three by value because the std::function objects run after this
  // function returns. BareCodeStream is a J2K stream passed as jp2, and OtherFormatName a valid
  // JP2 file passed as j2k. Cases flagged true are decoded by OpenJPEG alone but refused by the
  // bridge.
  return {
      {"YccColourSpace", [=] { return openjpeg_encode(three(OPJ_CLRSPC_SYCC, 1), OPJ_CODEC_JP2); },
       "jp2", true},
      {"SubsampledComponent",
       [=] { return openjpeg_encode(three(OPJ_CLRSPC_SRGB, 2), OPJ_CODEC_JP2); }, "jp2", true},
      {"SignedSamples",
       [] {
         return openjpeg_encode(
             image_of(16, 16, OPJ_CLRSPC_GRAY, {random_component(16, 16, 8, true, 9)}),
             OPJ_CODEC_JP2);
       },
       "jp2", true},
      {"OffsetImage",
       [] {
         // The origin moves to (8, 4) before the single component is added.
         Jp2Image image = image_of(16, 16, OPJ_CLRSPC_GRAY, {});
         image.x0 = 8;
         image.y0 = 4;
         image.components.push_back(random_component(16, 16, 8, false, 10));
         return openjpeg_encode(image, OPJ_CODEC_JP2);
       },
       "jp2", true},
      {"GrayFileWithThreeComponentsMissing",
       [] {
         return openjpeg_encode(
             image_of(16, 16, OPJ_CLRSPC_SRGB, {random_component(16, 16, 8, false, 11)}),
             OPJ_CODEC_JP2);
       },
       "jp2", true},
      {"BareCodeStream",
       [] {
         return openjpeg_encode(
             image_of(64, 48, OPJ_CLRSPC_GRAY, {random_component(64, 48, 8, false, 5)}),
             OPJ_CODEC_J2K);
       }},
      {"TruncatedHalf",
       [=] {
         auto s = gray8();
         s.resize(s.size() / 2);
         return s;
       }},
      {"TruncatedLastBytes",
       [=] {
         auto s = gray8();
         s.resize(s.size() - 3);
         return s;
       }},
      {"TruncatedInHeader",
       [=] {
         auto s = gray8();
         s.resize(60);
         return s;
       }},
      {"CodeStreamBoxToTheEndCut", [] { return open_ended_code_stream_box(gray_file(), 40); }},
      {"Garbage", [] { return std::vector<std::uint8_t>(200, 0x5A); }},
      {"OtherFormatName", gray8, "j2k", true},
  };
}

Jp2Component with_alpha(Jp2Component c) {
  // A copy of the component with its alpha flag set.
  c.alpha = true;
  return c;
}

// Streams the bridge decodes.
std::vector<Rejected> accepted_cases() {
  // Seven streams the bridge must decode with result 0, among them alpha channels and a code
  // stream box of zero length.
  return {
      {"Gray8",
       [] {
         return openjpeg_encode(
             image_of(64, 48, OPJ_CLRSPC_GRAY, {random_component(64, 48, 8, false, 5)}),
             OPJ_CODEC_JP2);
       }},
      {"Gray16",
       [] {
         return openjpeg_encode(
             image_of(33, 17, OPJ_CLRSPC_GRAY, {random_component(33, 17, 16, false, 6)}),
             OPJ_CODEC_JP2);
       }},
      {"Rgb8",
       [] {
         return openjpeg_encode(
             image_of(30, 20, OPJ_CLRSPC_SRGB,
                      {random_component(30, 20, 8, false, 6), random_component(30, 20, 8, false, 7),
                       random_component(30, 20, 8, false, 8)}),
             OPJ_CODEC_JP2);
       }},
      {"GrayWithAlpha",
       [] {
         return openjpeg_encode(image_of(21, 13, OPJ_CLRSPC_GRAY,
                                         {random_component(21, 13, 8, false, 9),
                                          with_alpha(random_component(21, 13, 8, false, 10))}),
                                OPJ_CODEC_JP2);
       }},
      {"RgbWithAlpha",
       [] {
         return openjpeg_encode(image_of(30, 20, OPJ_CLRSPC_SRGB,
                                         {random_component(30, 20, 8, false, 11),
                                          random_component(30, 20, 8, false, 12),
                                          random_component(30, 20, 8, false, 13),
                                          with_alpha(random_component(30, 20, 8, false, 14))}),
                                OPJ_CODEC_JP2);
       }},
      {"CodeStreamBoxToTheEnd", [] { return open_ended_code_stream_box(gray_file(), 0); }},
      {"GrayWithSubsampledAlpha",
       [] {
         return openjpeg_encode(
             image_of(20, 12, OPJ_CLRSPC_GRAY,
                      {random_component(20, 12, 8, false, 15),
                       with_alpha(random_component(20, 12, 8, false, 16, 2, 2))}),
             OPJ_CODEC_JP2);
       }},
  };
}

// Alpha channels where OpenJPEG's encoder may leave out the channel
// definitions: whatever the bridge makes of them, the probe must agree.
std::vector<Rejected> unusual_alpha_cases() {
  return {
      {"AlphaOnly",
       [] {
         return openjpeg_encode(image_of(16, 16, OPJ_CLRSPC_GRAY,
                                         {with_alpha(random_component(16, 16, 8, false, 17))}),
                                OPJ_CODEC_JP2);
       },
       "jp2", true},
      {"RgbWithAlphaInPlaceOfBlue",
       [] {
         return openjpeg_encode(image_of(16, 16, OPJ_CLRSPC_SRGB,
                                         {random_component(16, 16, 8, false, 18),
                                          random_component(16, 16, 8, false, 19),
                                          with_alpha(random_component(16, 16, 8, false, 20))}),
                                OPJ_CODEC_JP2);
       },
       "jp2", true},
      {"AlphaBeforeSignedGray",
       [] {
         return openjpeg_encode(image_of(16, 16, OPJ_CLRSPC_GRAY,
                                         {with_alpha(random_component(16, 16, 8, false, 21)),
                                          random_component(16, 16, 8, true, 22)}),
                                OPJ_CODEC_JP2);
       },
       "jp2", true},
  };
}

// The probe accepts exactly what the bridge decodes, with the bridge's size.
TEST(Jpeg2000, ProbeAgreesWithTheBridge) {
  std::vector<Rejected> all = accepted_cases();
  // Only cases given as jp2 join, because the probe takes no format name.
  for (auto& cases : {rejected_cases(), unusual_alpha_cases()}) {
    for (const Rejected& c : cases) {
      if (std::string(c.format) == "jp2") all.push_back(c);
    }
  }
  for (const Rejected& c : all) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> stream = c.stream();
    Bitmap bitmap;
    const int rc = decode(stream, bitmap);
    const codecs::ImageSize size = codecs::probe_jpeg2000(stream);
    // A rejected stream leaves the bitmap default, so the probe's size must match that as well.
    EXPECT_EQ(size.code, rc);
    EXPECT_EQ(size.width, bitmap.width());
    EXPECT_EQ(size.height, bitmap.height());
  }
  // This count must change whenever accepted_cases gains or loses a case.
  EXPECT_EQ(accepted_cases().size(), 7u);
}

TEST(Jpeg2000, ThreadsGiveTheSamePixels) {
  const std::vector<Jp2Image> images = {
      testing::gray_test_image(333, 270, 12, 4),
      image_of(300, 200, OPJ_CLRSPC_SRGB,
               {random_component(300, 200, 8, false, 23), random_component(300, 200, 8, false, 24),
                random_component(300, 200, 8, false, 25)}),
  };
  EXPECT_GE(jpeg2000_default_threads(), 1);
  for (const Jp2Image& image : images) {
    const std::vector<std::uint8_t> stream = openjpeg_encode(image, OPJ_CODEC_JP2);
    Bitmap one;
    // The single-threaded decode is the reference. Thread counts 2, 4 and the default must match
    // it, and so must the bridge.
    ASSERT_EQ(jpeg2000_decode(stream.data(), stream.size(), one, 1), 0);
    for (const int threads : {2, 4, jpeg2000_default_threads()}) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      Bitmap many;
      ASSERT_EQ(jpeg2000_decode(stream.data(), stream.size(), many, threads), 0);
      EXPECT_EQ(many, one);
    }
    Bitmap bridge;
    ASSERT_EQ(decode(stream, bridge), 0);
    EXPECT_EQ(bridge, one);
  }
}

TEST(Jpeg2000, AcceptedCasesDecode) {
  for (const Rejected& c : accepted_cases()) {
    SCOPED_TRACE(c.name);
    Bitmap bitmap;
    EXPECT_EQ(decode(c.stream(), bitmap), 0);
  }
}

TEST(Jpeg2000, RejectsAndLeavesBitmapAlone) {
  Bitmap original;
  // A small 1-bit bitmap with one set byte, so any write or reset by a rejected decode makes it
  // differ.
  original.create(PixelFormat::Bit1, 3, 2);
  original.row(1)[0] = 0xA0;
  for (const Rejected& c : rejected_cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> stream = c.stream();
    // Confirms whether OpenJPEG alone accepts the stream, as the case's flag states.
    EXPECT_EQ(testing::openjpeg_decode_only(stream), c.openjpeg_reads_it);
    Bitmap bitmap = original;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int rc = decode(stream, bitmap, c.format);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(bitmap, original);
    EXPECT_EQ(err, "");
    EXPECT_EQ(out, "");
    // The codecs decoder and probe take no format name, so only jp2 cases reach them. They must
    // fail quietly with -1 and an empty image.
    if (std::string(c.format) == "jp2") {
      CollectingSink sink;
      const std::vector<std::uint8_t> exact(stream);
      const codecs::Decoded d = codecs::decode_jpeg2000(exact, {}, sink);
      EXPECT_EQ(d.code, -1);
      EXPECT_EQ(d.message, "");
      EXPECT_TRUE(d.image.empty());
      EXPECT_TRUE(sink.messages.empty());
      const codecs::ImageSize size = codecs::probe_jpeg2000(exact);
      EXPECT_EQ(size.code, -1);
      EXPECT_FALSE(size.ok());
    }
  }
  Bitmap bitmap = original;
  // A null pointer with a nonzero length is also refused, with the bitmap unchanged.
  EXPECT_EQ(Jpeg2000ToBitmap(nullptr, 10, bitmap, "jp2"), -1);
  EXPECT_EQ(bitmap, original);
}

}  // namespace
}  // namespace trelvo
