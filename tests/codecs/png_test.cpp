#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codecs/codec.h"
#include "media_fixtures.h"

namespace trelvo::codecs {
namespace {

using testing::ByteVector;
using testing::PngParams;

Decoded decode(const ByteVector& stream, std::string* printed = nullptr) {
  const ByteVector exact(stream);  // exact size, so that a read past the end is caught
  CollectingSink sink;
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  Decoded d = decode_png(Bytes(exact.data(), exact.size()), ImageHint{}, sink);
  std::string out = ::testing::internal::GetCapturedStdout();
  out += ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(sink.messages.empty());
  if (printed != nullptr) *printed = out;
  return d;
}

ImageSize probe(const ByteVector& stream) {
  const ByteVector exact(stream);
  return probe_png(Bytes(exact.data(), exact.size()));
}

int channels_of(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 1;
  }
}

// Random samples of the params's depth (palette indices below the palette's size).
void fill(PngParams& s, unsigned seed) {
  std::mt19937 rng(seed);
  const int channels = channels_of(s.colour_type);
  const auto top = static_cast<std::uint32_t>((1u << s.depth) - 1);
  const std::uint32_t limit = s.colour_type == PNG_COLOR_TYPE_PALETTE
                                  ? static_cast<std::uint32_t>(s.palette.size() / 3 - 1)
                                  : top;
  s.samples.resize(static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height) *
                   static_cast<std::size_t>(channels));
  for (auto& v : s.samples) v = static_cast<std::uint16_t>(rng() % (limit + 1));
  // Both ends of the range, and fully opaque and fully transparent pixels.
  for (int c = 0; c < channels && static_cast<std::size_t>(2 * channels) <= s.samples.size(); ++c) {
    s.samples[static_cast<std::size_t>(c)] = 0;
    s.samples[static_cast<std::size_t>(channels + c)] = static_cast<std::uint16_t>(limit);
  }
}

std::uint32_t over_white(std::uint32_t v, std::uint32_t a, std::uint32_t top) {
  return (v * a + top * (top - a) + top / 2) / top;
}

int to8(std::uint32_t v, int depth) {
  if (depth == 16) return static_cast<int>((v * 255 + 32767) / 65535);
  if (depth == 8) return static_cast<int>(v);
  return static_cast<int>(v * 255 / ((1u << depth) - 1));  // 1, 2, 4 bits: exact multiples
}

// Red, green, blue of every pixel, computed from the samples that were encoded.
std::vector<std::array<int, 3>> expected(const PngParams& s) {
  const int channels = channels_of(s.colour_type);
  const std::uint32_t top = s.depth == 16 ? 65535u : 255u;
  std::vector<std::array<int, 3>> px;
  const auto n = static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint16_t* p = s.samples.data() + i * static_cast<std::size_t>(channels);
    if (s.colour_type == PNG_COLOR_TYPE_PALETTE) {
      const std::size_t e = p[0];
      std::array<std::uint32_t, 3> c{s.palette[3 * e], s.palette[3 * e + 1], s.palette[3 * e + 2]};
      const std::uint32_t a = e < s.palette_alpha.size() ? s.palette_alpha[e] : 255u;
      px.push_back({static_cast<int>(over_white(c[0], a, 255)),
                    static_cast<int>(over_white(c[1], a, 255)),
                    static_cast<int>(over_white(c[2], a, 255))});
      continue;
    }
    std::array<std::uint32_t, 3> c{};
    std::uint32_t a = top;
    bool keyed = false;
    if (channels <= 2) {
      c = {p[0], p[0], p[0]};
      if (channels == 2) a = p[1];
      keyed = s.has_trns_colour && p[0] == s.trns[0];
    } else {
      c = {p[0], p[1], p[2]};
      if (channels == 4) a = p[3];
      keyed = s.has_trns_colour && p[0] == s.trns[0] && p[1] == s.trns[1] && p[2] == s.trns[2];
    }
    std::array<int, 3> out{};
    for (int k = 0; k < 3; ++k) {
      if (keyed) {
        out[static_cast<std::size_t>(k)] = 255;  // fully transparent: white
      } else if (a != top) {
        const int depth = s.depth == 16 ? 16 : 8;
        // Samples below 8 bits never carry alpha; over white at the stored precision.
        out[static_cast<std::size_t>(k)] =
            to8(over_white(c[static_cast<std::size_t>(k)], a, top), depth);
      } else {
        out[static_cast<std::size_t>(k)] = to8(c[static_cast<std::size_t>(k)], s.depth);
      }
    }
    px.push_back(out);
  }
  return px;
}

PngParams make(const char* kind, int colour_type, int depth, int width, int height,
               bool interlaced) {
  PngParams s;
  s.width = width;
  s.height = height;
  s.colour_type = colour_type;
  s.depth = depth;
  s.interlaced = interlaced;
  (void)kind;
  if (colour_type == PNG_COLOR_TYPE_PALETTE) {
    const int entries = std::min(1 << depth, 200);
    std::mt19937 rng(static_cast<unsigned>(depth));
    for (int i = 0; i < 3 * entries; ++i) s.palette.push_back(static_cast<std::uint8_t>(rng()));
  }
  return s;
}

struct GoodCase {
  std::string name;
  PngParams params;
};

std::vector<GoodCase> good_cases() {
  std::vector<GoodCase> cases;
  struct Type {
    const char* name;
    int colour;
    std::vector<int> depths;
  };
  const std::vector<Type> types = {
      {"gray", PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}},
      {"rgb", PNG_COLOR_TYPE_RGB, {8, 16}},
      {"palette", PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}},
      {"gray+alpha", PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},
      {"rgba", PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}},
  };
  unsigned seed = 1;
  for (const auto& t : types) {
    for (int depth : t.depths) {
      for (bool interlaced : {false, true}) {
        for (auto [w, h] : {std::pair{13, 7}, std::pair{1, 1}, std::pair{3, 11}}) {
          PngParams s = make(t.name, t.colour, depth, w, h, interlaced);
          fill(s, seed++);
          cases.push_back({std::string(t.name) + " " + std::to_string(depth) +
                               (interlaced ? " interlaced " : " ") + std::to_string(w) + "x" +
                               std::to_string(h),
                           std::move(s)});
        }
      }
    }
  }
  // tRNS: a palette with partly transparent entries, a gray and an RGB colour key.
  for (bool interlaced : {false, true}) {
    PngParams p = make("palette", PNG_COLOR_TYPE_PALETTE, 4, 17, 9, interlaced);
    p.palette_alpha = {0, 128, 255, 7, 200};
    fill(p, seed++);
    cases.push_back({"palette with tRNS", p});
    for (int depth : {2, 8, 16}) {
      PngParams g = make("gray", PNG_COLOR_TYPE_GRAY, depth, 17, 9, interlaced);
      fill(g, seed++);
      g.has_trns_colour = true;
      g.trns[0] = g.samples[5];
      cases.push_back({"gray " + std::to_string(depth) + " with tRNS", g});
    }
    for (int depth : {8, 16}) {
      PngParams c = make("rgb", PNG_COLOR_TYPE_RGB, depth, 17, 9, interlaced);
      fill(c, seed++);
      c.has_trns_colour = true;
      c.trns[0] = c.samples[6];
      c.trns[1] = c.samples[7];
      c.trns[2] = c.samples[8];
      cases.push_back({"rgb " + std::to_string(depth) + " with tRNS", c});
    }
  }
  return cases;
}

TEST(Png, EveryColourTypeAndDepthInto24BitRows) {
  for (const auto& c : good_cases()) {
    SCOPED_TRACE(c.name);
    const ByteVector stream = testing::png_encode(c.params);
    std::string printed;
    const Decoded d = decode(stream, &printed);
    ASSERT_TRUE(d.ok()) << d.code;
    EXPECT_EQ(d.message, "");
    EXPECT_EQ(printed, "");
    ASSERT_EQ(d.image.pixel_format(), PixelFormat::Bit24);
    ASSERT_EQ(d.image.width(), c.params.width);
    ASSERT_EQ(d.image.height(), c.params.height);
    const auto want = expected(c.params);
    for (int y = 0; y < c.params.height; ++y) {
      for (int x = 0; x < c.params.width; ++x) {
        const std::uint8_t* p = d.image.row(y) + 3 * static_cast<std::size_t>(x);
        const auto& e =
            want[static_cast<std::size_t>(y) * static_cast<std::size_t>(c.params.width) +
                 static_cast<std::size_t>(x)];
        ASSERT_EQ((std::array<int, 3>{p[2], p[1], p[0]}), e) << "pixel " << x << "," << y;
      }
    }
    const ImageSize size = probe(stream);
    ASSERT_TRUE(size.ok());
    EXPECT_EQ(size.width, c.params.width);
    EXPECT_EQ(size.height, c.params.height);
  }
}

// Every 16-bit value is rounded to 8 bits as libpng's own accurate scaling does.
TEST(Png, SixteenBitSamplesRoundLikeLibpng) {
  PngParams s = make("gray", PNG_COLOR_TYPE_GRAY, 16, 256, 256, false);
  for (std::uint32_t v = 0; v < 65536; ++v) s.samples.push_back(static_cast<std::uint16_t>(v));
  const ByteVector stream = testing::png_encode(s);
  const Decoded d = decode(stream);
  ASSERT_TRUE(d.ok());

  // libpng itself, with png_set_scale_16.
  struct Source {
    const ByteVector* bytes;
    std::size_t at;
  } source{&stream, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_read_fn(png, &source, [](png_structp p, png_bytep out, size_t n) {
    auto* src = static_cast<Source*>(png_get_io_ptr(p));
    std::memcpy(out, src->bytes->data() + src->at, n);
    src->at += n;
  });
  png_read_info(png, info);
  png_set_scale_16(png);
  png_read_update_info(png, info);
  std::vector<std::uint8_t> row(256);
  for (int y = 0; y < 256; ++y) {
    png_read_row(png, row.data(), nullptr);
    for (int x = 0; x < 256; ++x) {
      ASSERT_EQ(d.image.row(y)[3 * x], row[static_cast<std::size_t>(x)])
          << "value " << (y * 256 + x);
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
}

TEST(Png, ResolutionFromThePhysChunk) {
  for (auto [ppm, ppi] : {std::pair{19685, 500}, std::pair{0, -1}, std::pair{39370, 1000}}) {
    PngParams s = make("gray", PNG_COLOR_TYPE_GRAY, 8, 4, 4, false);
    fill(s, 3);
    s.ppm = ppm;
    const Decoded d = decode(testing::png_encode(s));
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d.ppi, ppi) << ppm;
  }
}

// ---- streams that are refused ----

ByteVector signature() { return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}; }

ByteVector ihdr(std::uint32_t width, std::uint32_t height, int depth, int colour,
                int interlace = 0) {
  ByteVector d;
  for (std::uint32_t v : {width, height}) {
    for (int s = 24; s >= 0; s -= 8) d.push_back(static_cast<std::uint8_t>(v >> s));
  }
  d.insert(d.end(), {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colour), 0, 0,
                     static_cast<std::uint8_t>(interlace)});
  return testing::png_chunk("IHDR", d);
}

ByteVector concat(std::initializer_list<ByteVector> parts) {
  ByteVector v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

ByteVector good_stream() {
  PngParams s = make("rgb", PNG_COLOR_TYPE_RGB, 8, 20, 10, false);
  fill(s, 11);
  return testing::png_encode(s);
}

ByteVector cut(ByteVector v, std::size_t keep) {
  v.resize(keep);
  return v;
}

// Offset of the first chunk of `type`.
std::size_t chunk_at(const ByteVector& v, const char* type) {
  for (std::size_t i = 8; i + 8 <= v.size();) {
    const std::size_t length = static_cast<std::size_t>(v[i]) << 24 |
                               static_cast<std::size_t>(v[i + 1]) << 16 |
                               static_cast<std::size_t>(v[i + 2]) << 8 | v[i + 3];
    if (std::memcmp(v.data() + i + 4, type, 4) == 0) return i;
    i += 12 + length;
  }
  return v.size();
}

struct BadCase {
  std::string name;
  ByteVector stream;
  bool header_ok;  // refused only in its image data
};

std::vector<BadCase> bad_cases() {
  const ByteVector good = good_stream();
  // good is a 20 x 10 RGB image of 8 bits, so its image data inflate to 10 rows of 1 filter byte
  // plus 60 sample bytes, 610 bytes in all.
  const std::size_t idat = chunk_at(good, "IDAT");
  const std::size_t iend = chunk_at(good, "IEND");
  std::vector<BadCase> cases;
  cases.push_back({"empty", {}, false});
  cases.push_back({"signature only", signature(), false});
  cases.push_back({"JPEG bytes", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0}, false});
  // 20 bytes are the signature, IHDR's length and type, and 4 of its 13 data bytes.
  cases.push_back({"cut in the header", cut(good, 20), false});
  cases.push_back({"cut before the image data", cut(good, idat), false});
  cases.push_back({"cut in the image data", cut(good, idat + (iend - idat) / 2), true});
  {
    ByteVector v = good;
    // Byte 12 is the first letter of the first chunk's type, after the 8-byte signature and the
    // 4-byte length.
    v[12] ^= 0x20;  // "IHDR" -> "iHDR"
    cases.push_back({"no IHDR first", v, false});
  }
  {
    ByteVector v = good;
    // Byte 16 is the most significant byte of the IHDR width.
    v[16] ^= 0x01;  // width changed, CRC not
    cases.push_back({"IHDR CRC wrong", v, false});
  }
  {
    ByteVector v = good;
    // idat + 8 is the first data byte of IDAT; 4 bytes further on lies past the 2-byte zlib
    // header.
    v[idat + 8 + 4] ^= 0x55;  // inside the deflate data, CRC not adjusted
    cases.push_back({"IDAT CRC wrong", v, true});
  }
  {
    // A valid chunk around data that are no zlib stream.
    ByteVector v = concat({cut(good, idat), testing::png_chunk("IDAT", ByteVector(30, 0x42)),
                           testing::png_chunk("IEND", {})});
    cases.push_back({"image data not deflate", v, true});
  }
  {
    // The copied header asks for 610 bytes of image data, and this IDAT holds nine bytes.
    ByteVector v =
        concat({cut(good, idat), testing::png_chunk("IDAT", {0x78, 0x9C, 0x63, 0, 0, 0, 1, 0, 1}),
                testing::png_chunk("IEND", {})});
    cases.push_back({"too little image data", v, true});
  }
  // Each of these headers is refused on its own: depth 3 exists for no colour type, colour type 5
  // is undefined, and RGB allows only 8 or 16 bits.
  cases.push_back({"bit depth 3", concat({signature(), ihdr(4, 4, 3, 0)}), false});
  cases.push_back({"colour type 5", concat({signature(), ihdr(4, 4, 8, 5)}), false});
  cases.push_back({"RGB of 4 bits", concat({signature(), ihdr(4, 4, 4, 2)}), false});
  cases.push_back({"width 0", concat({signature(), ihdr(0, 4, 8, 0)}), false});
  cases.push_back({"interlace method 2", concat({signature(), ihdr(4, 4, 8, 0, 2)}), false});
  cases.push_back({"wider than a bitmap", concat({signature(), ihdr(70000, 1, 8, 0)}), false});
  // The header asks for 60000 x 60000 gray pixels, but the stream carries only 8 bytes of image
  // data.
  cases.push_back(
      {"more pixels than decoded",
       concat({signature(), ihdr(60000, 60000, 8, 0), testing::png_chunk("IDAT", ByteVector(8, 0)),
               testing::png_chunk("IEND", {})}),
       false});
  // Colour type 3 needs a PLTE chunk before its image data; the IDAT and IEND that follow are
  // copied from the RGB stream.
  cases.push_back(
      {"palette image without palette",
       concat({signature(), ihdr(4, 4, 8, 3),
               ByteVector(good.begin() + static_cast<std::ptrdiff_t>(idat), good.end())}),
       false});
  return cases;
}

TEST(Png, RefusedStreamsGiveACodeAnEmptyImageAndNoMessage) {
  for (const auto& c : bad_cases()) {
    SCOPED_TRACE(c.name);
    std::string printed;
    const Decoded d = decode(c.stream, &printed);
    EXPECT_LT(d.code, 0);
    EXPECT_TRUE(d.image.empty());
    EXPECT_EQ(d.message, "");
    EXPECT_EQ(printed, "");
  }
}

// The probe refuses every stream the decoder refuses, damage in the image
// data included, with the decoder's code.
TEST(Png, ProbeAgreesWithTheDecoderOnEveryStream) {
  for (const auto& c : bad_cases()) {
    SCOPED_TRACE(c.name);
    const ImageSize size = probe(c.stream);
    EXPECT_FALSE(size.ok());
    EXPECT_EQ(size.code, decode(c.stream).code);
    EXPECT_EQ(size.width, 0);
  }
}

// A stream cut anywhere before the end of its last image data chunk is
// refused; one that only lacks the chunks after the image data (IEND) keeps
// its image. Changed bytes never make the decoder fail unsafely.
TEST(Png, PrefixesAndChangedBytes) {
  // A second stream, 16-bit RGBA and interlaced, exercises the Adam7 passes.
  PngParams interlaced = make("rgba", PNG_COLOR_TYPE_RGB_ALPHA, 16, 9, 9, true);
  fill(interlaced, 5);
  for (const ByteVector& stream : {good_stream(), testing::png_encode(interlaced)}) {
    const std::size_t iend = chunk_at(stream, "IEND");
    const Decoded whole = decode(stream);
    ASSERT_TRUE(whole.ok());
    // Every prefix shorter than the whole stream is tried, and the probe must agree with the
    // decoder on success. A prefix that reaches IEND's offset lacks only part of IEND, so it must
    // give the same image as the whole stream.
    for (std::size_t n = 0; n < stream.size(); ++n) {
      const Decoded d = decode(cut(stream, n));
      EXPECT_EQ(probe(cut(stream, n)).ok(), d.ok()) << "prefix of " << n << " bytes";
      if (n < iend) {
        ASSERT_FALSE(d.ok()) << "prefix of " << n << " bytes";
        ASSERT_TRUE(d.image.empty());
      } else {
        ASSERT_TRUE(d.ok()) << "prefix of " << n << " bytes";
        ASSERT_TRUE(d.image == whole.image);
      }
    }
    std::mt19937 rng(9);
    for (std::size_t i = 0; i < stream.size(); ++i) {
      ByteVector changed = stream;
      // XOR with a value from 1 to 255 always changes the byte, and the fixed seed makes the
      // changes repeatable.
      changed[i] = static_cast<std::uint8_t>(changed[i] ^ (1u + rng() % 255));
      const Decoded d = decode(changed);
      const ImageSize size = probe(changed);
      ASSERT_EQ(size.ok(), d.ok()) << "byte " << i;
      if (d.ok()) {
        EXPECT_EQ(size.width, d.image.width());
      } else {
        ASSERT_TRUE(d.image.empty());
      }
    }
  }
}

}  // namespace
}  // namespace trelvo::codecs
