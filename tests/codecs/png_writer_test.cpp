/*
 * Checks that encodePng turns a row-padded pixel buffer into a PNG that the library's own
 * decode_png reads back as the same 24-bit picture, and that writePngFile stores exactly those
 * bytes. Inputs with no pixels, a zero width, rows shorter than the width, 16-bit pixels or a
 * compression level outside 0 to 9 are refused with a fixed message and an emptied output. Gray
 * 24-bit pictures are written as 8-bit gray, and a nonzero resolution adds a pHYs chunk. Chunks
 * are found by a small parser that walks the stream after its signature.
 */
#include "png_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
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
  // Fills all stride bytes of each row, not just the width's, so the padding after the last pixel
  // of a row is random too.
  for (std::size_t i = 0; i < b.stride() * static_cast<std::size_t>(height); ++i) {
    b.pixels()[i] = static_cast<std::uint8_t>(rng());
  }
  return b;
}

// Only a view: bits points into the bitmap's buffer, so the bitmap must outlive every use of the
// result.
PngPixels pixels_of(const Bitmap& b) {
  PngPixels p;
  p.width = b.width();
  p.height = b.height();
  p.bitsPerPixel = trelvo::bits_per_pixel(b.pixel_format());
  p.stride = b.stride();
  p.bits = b.pixels();
  return p;
}

// Decodes with default options and discards the decoder's messages; the tests look only at ok()
// and the image.
trelvo::codecs::Decoded decode(const std::vector<std::uint8_t>& png) {
  return trelvo::codecs::decode_png(trelvo::codecs::Bytes(png.data(), png.size()), {},
                                    trelvo::discardSink());
}

TEST(PngWriter, BitmapsComeBackPixelForPixel) {
  for (auto format : {PixelFormat::Bit24, PixelFormat::Bit8, PixelFormat::Bit1}) {
    // Width 13 leaves part of a byte and padding in every row at 1 and 8 bits, and 1 x 1 is the
    // smallest image.
    for (auto [w, h] : {std::pair{13, 7}, std::pair{1, 1}, std::pair{64, 3}}) {
      SCOPED_TRACE(std::to_string(trelvo::bits_per_pixel(format)) + " bits, " + std::to_string(w) +
                   "x" + std::to_string(h));
      // Seeded from the area so each size gets different pixels.
      const Bitmap source = random_bitmap(format, w, h, static_cast<unsigned>(w * h));
      std::vector<std::uint8_t> png;
      std::string error;
      ASSERT_TRUE(encodePng(pixels_of(source), png, error)) << error;
      const auto d = decode(png);
      ASSERT_TRUE(d.ok());
      // The bitmap class's own conversion gives the colours each pixel stands for.
      Bitmap want = source;
      // Converting a copy makes the expectation independent of the PNG writer's handling of each
      // source format.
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
  // mkdtemp replaces the XXXXXX in place, so dir then holds the real folder name.
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/out.png";
  ASSERT_TRUE(writePngFile(pixels_of(source), path, error)) << error;
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> written((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
  // The file equals encodePng's output at its default level, so writePngFile adds nothing and
  // drops nothing.
  EXPECT_EQ(written, png);
  std::remove(path.c_str());

  // The parent folder does not exist, so opening fails and the message carries the system's error
  // text.
  const std::string missing = std::string(dir) + "/no-such-folder/out.png";
  EXPECT_FALSE(writePngFile(pixels_of(source), missing, error));
  EXPECT_EQ(error, "cannot write " + missing + ": No such file or directory");
  // out.png was removed above, so the folder is empty and rmdir can delete it.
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
  // A 9-pixel 24-bit row needs 27 bytes, one more than this stride.
  short_stride.stride = 26;
  PngPixels sixteen = p;
  sixteen.bitsPerPixel = 16;
  for (const auto& c : {Case{"no pixels", no_bits, "no image to write"},
                        Case{"width 0", zero_width, "no image to write"},
                        Case{"rows shorter than the width", short_stride, "no image to write"},
                        Case{"16 bits", sixteen, "cannot write 16-bit pixels as PNG"}}) {
    SCOPED_TRACE(c.name);
    // Filled beforehand so the test shows that a refusal clears whatever the output held.
    std::vector<std::uint8_t> out{1, 2, 3};
    EXPECT_FALSE(encodePng(c.pixels, out, error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(out.empty());
  }
}

// The chunks of a PNG stream by name, with their data (the last of a name).
std::map<std::string, std::vector<std::uint8_t>> chunks(const std::vector<std::uint8_t>& png) {
  std::map<std::string, std::vector<std::uint8_t>> out;
  // Skips the 8-byte PNG signature.
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::size_t n = (std::size_t{png[at]} << 24) | (std::size_t{png[at + 1]} << 16) |
                          (std::size_t{png[at + 2]} << 8) | png[at + 3];
    const std::string name(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           png.begin() + static_cast<std::ptrdiff_t>(at + 8));
    // A chunk whose stated length runs past the stream ends the walk, so a truncated stream yields
    // the chunks before it.
    if (at + 12 + n > png.size()) break;
    // A repeated name, such as a second IDAT, overwrites the earlier data.
    out[name].assign(png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                     png.begin() + static_cast<std::ptrdiff_t>(at + 8 + n));
    at += 12 + n;
  }
  return out;
}

// A 24-bit bitmap whose pixels are gray (blue = green = red), padding garbage.
Bitmap gray24(int width, int height, unsigned seed) {
  // Random 8-bit pixels converted to 24 bits are expected to be gray in the tests below.
  Bitmap b = random_bitmap(PixelFormat::Bit8, width, height, seed);
  b.to_24bit();
  for (int y = 0; y < height; ++y)
    for (std::size_t i = static_cast<std::size_t>(width) * 3; i < b.stride(); ++i)
      b.row(y)[i] = 0xA5;
  return b;
}

TEST(PngWriter, GrayPicturesAreWrittenAsEightBitGrayWithTheirResolution) {
  struct Case {
    const char* name;
    bool gray;
    std::uint32_t x, y;  // pixels per metre
  };
  for (const auto& c : {Case{"gray, 500 ppi", true, 19685, 19685},
                        Case{"gray, no resolution", true, 0, 0},
                        Case{"colour, 1000 x 500 ppi", false, 39370, 19685}}) {
    SCOPED_TRACE(c.name);
    Bitmap source = gray24(37, 11, 5);
    // Flips the low bit of the green byte of the very last pixel (x 36, y 10), so gray detection
    // must look at every pixel to say no.
    if (!c.gray) source.row(10)[36 * 3 + 1] ^= 1;  // one pixel of the last row off gray
    PngPixels p = pixels_of(source);
    // 19685 pixels per metre is 500 per inch (19685 / 39.37), 39370 is 1000.
    p.pixelsPerMetreX = c.x;
    p.pixelsPerMetreY = c.y;
    EXPECT_EQ(isGray24(p), c.gray);
    std::vector<std::uint8_t> png;
    std::string error;
    ASSERT_TRUE(encodePng(p, png, error)) << error;
    const auto found = chunks(png);
    ASSERT_EQ(found.count("IHDR"), 1u);
    // IHDR data is width (4 bytes), height (4), then bit depth at byte 8 and colour type at byte
    // 9: 0 is gray, 2 is RGB.
    EXPECT_EQ(found.at("IHDR")[8], 8);                    // depth
    EXPECT_EQ(found.at("IHDR")[9], c.gray ? 0 : 2);       // gray or RGB
    // A zero resolution writes no pHYs chunk at all.
    if (c.x == 0) {
      EXPECT_EQ(found.count("pHYs"), 0u);
    } else {
      // pHYs holds X then Y as big-endian 32-bit values, then the unit byte.
      const std::vector<std::uint8_t> want = {
          std::uint8_t(c.x >> 24), std::uint8_t(c.x >> 16), std::uint8_t(c.x >> 8), std::uint8_t(c.x),
          std::uint8_t(c.y >> 24), std::uint8_t(c.y >> 16), std::uint8_t(c.y >> 8), std::uint8_t(c.y),
          1};  // the unit is the metre
      ASSERT_EQ(found.count("pHYs"), 1u);
      EXPECT_EQ(found.at("pHYs"), want);
    }
    const auto d = decode(png);
    ASSERT_TRUE(d.ok());
    // A gray PNG decodes to 24 bits again, equal to the gray source.
    EXPECT_TRUE(d.image == source);
  }
}

TEST(PngWriter, EveryCompressionLevelGivesThePixelsAndOthersAreRefused) {
  const Bitmap source = gray24(64, 48, 9);
  std::vector<std::uint8_t> stored, fast, smallest;
  std::string error;
  ASSERT_TRUE(encodePng(pixels_of(source), stored, error, 0));
  ASSERT_TRUE(encodePng(pixels_of(source), fast, error, kFastPngLevel));
  ASSERT_TRUE(encodePng(pixels_of(source), smallest, error, 9));
  // 64 x 48 gray pixels are 3072 bytes before any filter bytes or headers, so an uncompressed
  // stream must be larger.
  EXPECT_GT(stored.size(), 64u * 48u);  // level 0 stores the rows as they are
  for (const auto* png : {&stored, &fast, &smallest}) EXPECT_TRUE(decode(*png).image == source);
  // Both sides just outside the accepted range 0 to 9.
  for (int level : {-1, 10}) {
    std::vector<std::uint8_t> out{1};
    EXPECT_FALSE(encodePng(pixels_of(source), out, error, level));
    EXPECT_EQ(error, "the compression level must be from 0 to 9");
    EXPECT_TRUE(out.empty());
  }
}

}  // namespace
}  // namespace trelvo_cli
