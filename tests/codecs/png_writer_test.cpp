#include "png_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "codecs/codec.h"
#include "platform/bitmap.h"

namespace trelvo_cli {
namespace {

using trelvo::Bitmap;
using trelvo::PixelFormat;

// A bitmap of random pixels whose row padding holds garbage too.
Bitmap random_bitmap(PixelFormat format, int width, int height, unsigned seed) {
  Bitmap b;
  b.create(format, width, height);
  std::mt19937 rng(seed);
  for (std::size_t i = 0; i < b.stride() * static_cast<std::size_t>(height); ++i) {
    b.pixels()[i] = static_cast<std::uint8_t>(rng());
  }
  return b;
}

PngPixels pixels_of(const Bitmap& b) {
  PngPixels p;
  p.width = b.width();
  p.height = b.height();
  p.bitsPerPixel = trelvo::bits_per_pixel(b.pixel_format());
  p.stride = b.stride();
  p.bits = b.pixels();
  return p;
}

trelvo::codecs::Decoded decode(const std::vector<std::uint8_t>& png) {
  return trelvo::codecs::decode_png(trelvo::codecs::Bytes(png.data(), png.size()), {},
                                    trelvo::discardSink());
}

TEST(PngWriter, BitmapsComeBackPixelForPixel) {
  for (auto format : {PixelFormat::Bit24, PixelFormat::Bit8, PixelFormat::Bit1}) {
    for (auto [w, h] : {std::pair{13, 7}, std::pair{1, 1}, std::pair{64, 3}}) {
      SCOPED_TRACE(std::to_string(trelvo::bits_per_pixel(format)) + " bits, " + std::to_string(w) +
                   "x" + std::to_string(h));
      const Bitmap source = random_bitmap(format, w, h, static_cast<unsigned>(w * h));
      std::vector<std::uint8_t> png;
      std::string error;
      ASSERT_TRUE(encodePng(pixels_of(source), png, error)) << error;
      const auto d = decode(png);
      ASSERT_TRUE(d.ok());
      // The bitmap class's own conversion gives the colours each pixel stands for.
      Bitmap want = source;
      want.to_24bit();
      ASSERT_TRUE(d.image == want);
    }
  }
}

TEST(PngWriter, WritesTheFileAndRefusesWhatIsNoImage) {
  const Bitmap source = random_bitmap(PixelFormat::Bit24, 9, 5, 1);
  std::vector<std::uint8_t> png;
  std::string error;
  ASSERT_TRUE(encodePng(pixels_of(source), png, error));

  char dir[] = "/tmp/trelvo-png-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/out.png";
  ASSERT_TRUE(writePngFile(pixels_of(source), path, error)) << error;
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> written((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
  EXPECT_EQ(written, png);
  std::remove(path.c_str());

  const std::string missing = std::string(dir) + "/no-such-folder/out.png";
  EXPECT_FALSE(writePngFile(pixels_of(source), missing, error));
  EXPECT_EQ(error, "cannot write " + missing + ": No such file or directory");
  rmdir(dir);

  PngPixels p = pixels_of(source);
  struct Case {
    const char* name;
    PngPixels pixels;
    const char* error;
  };
  PngPixels no_bits = p;
  no_bits.bits = nullptr;
  PngPixels zero_width = p;
  zero_width.width = 0;
  PngPixels short_stride = p;
  short_stride.stride = 26;
  PngPixels sixteen = p;
  sixteen.bitsPerPixel = 16;
  for (const auto& c : {Case{"no pixels", no_bits, "no image to write"},
                        Case{"width 0", zero_width, "no image to write"},
                        Case{"rows shorter than the width", short_stride, "no image to write"},
                        Case{"16 bits", sixteen, "cannot write 16-bit pixels as PNG"}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> out{1, 2, 3};
    EXPECT_FALSE(encodePng(c.pixels, out, error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(out.empty());
  }
}

}  // namespace
}  // namespace trelvo_cli
