#include "platform/bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/platform.h"

namespace trelvo {
namespace {

TEST(Bitmap, RowsAreAlignedToFourBytes) {
  struct Case {
    PixelFormat format;
    int width;
    std::size_t stride;
  };
  const Case cases[] = {{PixelFormat::Bit1, 1, 4},   {PixelFormat::Bit1, 32, 4},
                        {PixelFormat::Bit1, 33, 8},  {PixelFormat::Bit8, 5, 8},
                        {PixelFormat::Bit24, 4, 12}, {PixelFormat::Bit24, 5, 16}};
  for (const Case& c : cases) {
    Bitmap b;
    b.create(c.format, c.width, 3);
    EXPECT_EQ(b.stride(), c.stride) << "width " << c.width;
    EXPECT_EQ(b.row(2) - b.row(0), static_cast<std::ptrdiff_t>(2 * c.stride));
  }
}

// Large blocks may have their pages backed ahead of use: whether the pages
// are new to the process or handed out again, a page block is zeros of at
// least the size asked (large ones on a large page's edge), and every block
// keeps what is written into it.
TEST(Bitmap, LargeBlocksNewAndReused) {
  for (const std::size_t bytes : {std::size_t{4096}, std::size_t{100} << 10, std::size_t{3} << 20}) {
    for (int round = 0; round < 2; ++round) {
      // Rounded up to large pages in the second round only, where the
      // caller allows it.
      const std::size_t most = round == 0 ? bytes : 2 * bytes;
      const platform::PageBlock pages = platform::allocatePages(bytes, bytes / 2, most);
      ASSERT_NE(pages.data, nullptr);
      ASSERT_GE(pages.bytes, bytes);
      EXPECT_LE(pages.bytes, std::max(most, (bytes + 4095) / 4096 * 4096));
      if (round == 1 && bytes >= platform::kLargePageBytes / 4) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pages.data) % platform::kLargePageBytes, 0u);
        EXPECT_EQ(pages.bytes % platform::kLargePageBytes, 0u);
      }
      auto* zeroed = static_cast<unsigned char*>(pages.data);
      std::size_t nonzero = 0;
      for (std::size_t i = 0; i < pages.bytes; ++i) nonzero += zeroed[i] != 0;
      EXPECT_EQ(nonzero, 0u) << bytes << " bytes, round " << round;
      std::memset(zeroed, 0xA5, pages.bytes);
      platform::releasePages(pages);

      auto* block = static_cast<unsigned char*>(platform::allocateLarge(bytes));
      ASSERT_NE(block, nullptr);
      for (std::size_t i = 0; i < bytes; ++i) block[i] = static_cast<unsigned char>(i * 7);
      std::size_t wrong = 0;
      for (std::size_t i = 0; i < bytes; ++i) wrong += block[i] != static_cast<unsigned char>(i * 7);
      EXPECT_EQ(wrong, 0u) << bytes << " bytes, round " << round;
      std::free(block);
    }
  }
}

// Pixel blocks of megabytes are mapped from a large page's edge and, once
// released, handed out again for a block of about their size only; the
// blocks kept stay within their bounds, and the Bitmaps that own such
// blocks copy, move and free them like any other.
TEST(Bitmap, PixelBlocksKeptForTheNextOfTheirSize) {
  const std::size_t odd = (std::size_t{3} << 20) + 12288;  // a size no other test asks for
  platform::PixelBlock first = platform::allocatePixels(odd);
  ASSERT_NE(first.data, nullptr);
  if (first.mapped != 0) {  // pages of their own (not on Windows)
    EXPECT_GE(first.mapped, odd);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first.data) % platform::kLargePageBytes, 0u);
  }
  std::memset(first.data, 0x5A, odd);
  void* const where = first.data;
  platform::releasePixels(first);
  const platform::PixelBlock again = platform::allocatePixels(odd);
  const platform::PixelBlock other = platform::allocatePixels(odd);  // nothing left to reuse
  const platform::PixelBlock smaller = platform::allocatePixels(platform::kLargePageBytes);
  ASSERT_NE(again.data, nullptr);
  ASSERT_NE(other.data, nullptr);
  ASSERT_NE(smaller.data, nullptr);
  EXPECT_NE(other.data, again.data);
  if (again.mapped != 0) {
    EXPECT_EQ(again.data, where);
    platform::releasePixels(again);
    // A block much larger than asked is not handed out for it.
    const platform::PixelBlock small = platform::allocatePixels(platform::kLargePageBytes);
    EXPECT_NE(small.data, where);
    platform::releasePixels(small);
  } else {
    platform::releasePixels(again);
  }
  platform::releasePixels(other);
  platform::releasePixels(smaller);
  // More blocks than are kept, and one larger than all the room: every
  // block comes back whole and usable.
  std::vector<platform::PixelBlock> blocks;
  for (int i = 0; i < platform::kKeptPixelBlocks + 2; ++i)
    blocks.push_back(platform::allocatePixels(odd + static_cast<std::size_t>(i) * 4096));
  blocks.push_back(platform::allocatePixels(platform::kKeptPixelBytes + 4096));
  for (const platform::PixelBlock& b : blocks) ASSERT_NE(b.data, nullptr);
  for (const platform::PixelBlock& b : blocks) platform::releasePixels(b);
  for (int i = 0; i < platform::kKeptPixelBlocks + 2; ++i) {
    const std::size_t bytes = odd + static_cast<std::size_t>(i) * 4096;
    blocks[static_cast<std::size_t>(i)] = platform::allocatePixels(bytes);
    ASSERT_NE(blocks[static_cast<std::size_t>(i)].data, nullptr);
    std::memset(blocks[static_cast<std::size_t>(i)].data, i, bytes);
  }
  for (int i = 0; i < platform::kKeptPixelBlocks + 2; ++i) {
    const auto* p = static_cast<const unsigned char*>(blocks[static_cast<std::size_t>(i)].data);
    EXPECT_EQ(p[0], i);
    EXPECT_EQ(p[odd - 1], i);
    platform::releasePixels(blocks[static_cast<std::size_t>(i)]);
  }

  Bitmap big;
  big.create_for_overwrite(PixelFormat::Bit24, 1100, 1000);
  for (int y = 0; y < big.height(); ++y) std::memset(big.row(y), y & 0xFF, big.stride());
  Bitmap copy = big;
  EXPECT_EQ(copy, big);
  Bitmap moved = std::move(copy);
  EXPECT_EQ(moved, big);
  big.clear();
  EXPECT_EQ(moved.row(999)[0], 999 & 0xFF);
}

TEST(Bitmap, EmptyAndLimits) {
  Bitmap b;
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.pixel_format(), PixelFormat::None);
  b.create(PixelFormat::Bit24, 0, 10);
  EXPECT_TRUE(b.empty());
  b.set_width(2);
  EXPECT_FALSE(b.empty());
  EXPECT_EQ(b.row(9)[5], 0);

  const Bitmap before = b;
  EXPECT_THROW(b.create(PixelFormat::Bit8, Bitmap::kMaxDimension + 1, 1), std::length_error);
  EXPECT_THROW(b.set_size(-1, 1), std::length_error);
  EXPECT_EQ(b, before);
  b.clear();
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.width(), 0);
}

TEST(Bitmap, ConvertsThroughThePalette) {
  // 1 bit: most significant bit is the leftmost pixel.
  Bitmap bilevel;
  bilevel.create(PixelFormat::Bit1, 10, 2);
  EXPECT_EQ(bilevel.palette()[0], (PaletteEntry{0, 0, 0, 0}));
  EXPECT_EQ(bilevel.palette()[1], (PaletteEntry{255, 255, 255, 0}));
  bilevel.set_palette_entry(1, PaletteEntry{10, 20, 30, 0});
  bilevel.row(0)[0] = 0x80;  // pixel 0
  bilevel.row(1)[1] = 0x40;  // pixel 9
  bilevel.set_pixel_format(PixelFormat::Bit24);
  ASSERT_EQ(bilevel.pixel_format(), PixelFormat::Bit24);
  const std::uint8_t* r0 = bilevel.row(0);
  EXPECT_EQ(r0[0], 30);  // blue, green, red
  EXPECT_EQ(r0[1], 20);
  EXPECT_EQ(r0[2], 10);
  EXPECT_EQ(r0[3], 0);
  const std::uint8_t* r1 = bilevel.row(1);
  EXPECT_EQ(r1[8 * 3], 0);
  EXPECT_EQ(r1[9 * 3], 30);
  EXPECT_EQ(r1[9 * 3 + 2], 10);

  Bitmap gray;
  gray.create(PixelFormat::Bit8, 3, 1);
  EXPECT_EQ(gray.palette(), gray_palette());
  gray.set_palette_entry(7, PaletteEntry{1, 2, 3, 0});
  gray.row(0)[0] = 7;
  gray.row(0)[1] = 200;
  gray.to_24bit();
  const std::uint8_t* g = gray.row(0);
  EXPECT_EQ(g[0], 3);
  EXPECT_EQ(g[1], 2);
  EXPECT_EQ(g[2], 1);
  EXPECT_EQ(g[3], 200);
  EXPECT_EQ(g[5], 200);
  EXPECT_EQ(g[6], 0);
}

TEST(Bitmap, GrayToTwentyFourBitsGivesEveryPixelAndZeroPadding) {
  // Widths around the sixteen-pixel steps of the gray conversion; the 24-bit
  // store is made for overwriting, so its padding must come out zero.
  for (int width = 1; width <= 50; ++width) {
    SCOPED_TRACE("width " + std::to_string(width));
    Bitmap gray;
    gray.create_for_overwrite(PixelFormat::Bit8, width, 3);
    EXPECT_EQ(gray.palette(), gray_palette());
    for (int y = 0; y < 3; ++y) {
      for (std::size_t i = static_cast<std::size_t>(width); i < gray.stride(); ++i)
        EXPECT_EQ(gray.row(y)[i], 0) << "padding of the 8-bit row";
      for (int x = 0; x < width; ++x) gray.row(y)[x] = static_cast<std::uint8_t>(37 * x + 91 * y + 5);
    }
    const Bitmap source = gray;
    gray.to_24bit();
    ASSERT_EQ(gray.pixel_format(), PixelFormat::Bit24);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(gray.row(y)[3 * x + c], source.row(y)[x]);
      for (std::size_t i = static_cast<std::size_t>(width) * 3; i < gray.stride(); ++i)
        EXPECT_EQ(gray.row(y)[i], 0) << "padding of the 24-bit row";
    }
  }
}

TEST(Bitmap, CopiesAreIndependentAndResizeKeepsCommonArea) {
  Bitmap a;
  a.create(PixelFormat::Bit1, 11, 3);
  a.row(1)[0] = 0xFF;
  a.row(1)[1] = 0xE0;  // pixels 0 .. 10 of row 1 black
  Bitmap b = a;
  b.row(1)[0] = 0;
  EXPECT_EQ(a.row(1)[0], 0xFF);
  EXPECT_FALSE(a == b);

  // Shrinking to 9 pixels keeps pixels 0 .. 8; growing back gives zeros after them.
  a.set_size(9, 2);
  a.set_size(16, 4);
  EXPECT_EQ(a.row(1)[0], 0xFF);
  EXPECT_EQ(a.row(1)[1], 0x80);
  EXPECT_EQ(a.row(3)[0], 0x00);

  Bitmap moved = std::move(b);
  EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move): moved-from state is defined
  EXPECT_EQ(moved.width(), 11);

  // Any change other than to 24 bits starts from zero pixels.
  moved.set_pixel_format(PixelFormat::Bit8);
  EXPECT_EQ(moved.width(), 11);
  EXPECT_EQ(moved.row(1)[1], 0);
}

}  // namespace
}  // namespace trelvo
