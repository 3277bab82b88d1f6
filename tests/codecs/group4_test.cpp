/*
 * Tests the Group 4 decoder in two forms. decompress_group4 writes rows packed bit after bit into
 * a caller's buffer and reports faults through a sink, while codecs::decode_group4 returns a 1-bit
 * bitmap with padded rows. Streams are either encoded by libtiff from generated images or built
 * bit by bit with BitWriter from the codes named below. The local decode helper fills the buffer
 * and adds a guard byte, so that any write past the decoded bits shows up. Fault tests check that
 * each error code keeps the rows before it, sends one text to the sink and prints nothing to
 * stdout or stderr.
 */
#include "codecs/group4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "codec_fixtures.h"
#include "codecs/codec.h"
#include "platform/diagnostics.h"

namespace trelvo {
namespace {

using testing::BilevelImage;
using testing::first_mismatch;
using testing::packed_bit;

// Filler for the output buffer and its guard byte; bits past the ones the decoder should write
// must still match it afterwards.
constexpr std::uint8_t kFill = 0xA5;

// Everything one decompress_group4 call leaves behind: its return code, the byte count it reports,
// the buffer and the sink's text.
struct Decoded {
  int rc = 0;
  std::size_t size = 0;
  std::vector<std::uint8_t> out;  // group4_output_bytes + one guard byte
  std::string messages;           // what the decoder handed to its sink
};

// Sizes the buffer as group4_output_bytes plus one byte, all set to `fill`, but passes only the
// smaller size as capacity. The last byte is therefore a guard that must keep `fill` after every
// call.
Decoded decode(const std::vector<std::uint8_t>& stream, int width, int height,
               std::uint8_t fill = kFill) {
  Decoded d;
  d.out.assign(group4_output_bytes(width, height) + 1, fill);
  // An exact-size copy, so that a read past the end is caught by the sanitizer.
  const std::vector<std::uint8_t> input(stream);
  // An empty stream is passed as a pointer to this byte with length 0. The decoder then sees no
  // data rather than a null pointer, which it would report as kGroup4NullInput instead.
  static const std::uint8_t nothing = 0;
  CollectingSink sink;
  d.rc = decompress_group4(input.empty() ? &nothing : input.data(), input.size(), width, height,
                           d.out.data(), d.out.size() - 1, &d.size, sink);
  d.messages = sink.joined();
  return d;
}

// The same stream through the decoder of the common convention.
codecs::Decoded decode_bitmap(const std::vector<std::uint8_t>& stream, int width, int height,
                              CollectingSink& sink) {
  const std::vector<std::uint8_t> input(stream);  // exact size for the sanitizer
  return codecs::decode_group4(input, codecs::ImageHint{width, height}, sink);
}

// Index of the first pixel of `image` that differs from the 1-bit bitmap, or -1.
long long first_bitmap_mismatch(const BilevelImage& image, const Bitmap& bitmap) {
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* row = bitmap.row(y);
    for (int x = 0; x < image.width; ++x) {
      // Pixel x sits in byte x/8 of its own padded row, at bit 7 - x%8, most significant first;
      // for x = 10 that is byte 1, mask 0x20.
      if (((row[x >> 3] >> (7 - (x & 7))) & 1) != image.at(x, y)) {
        return static_cast<long long>(y) * image.width + x;
      }
    }
  }
  return -1;
}

// Bits appended most significant first, as in the coded stream.
class BitWriter {
 public:
  // Each '1' sets a bit and any other character leaves it clear. A new zero byte starts every 8
  // bits, so 13 bits take 2 bytes with the last 3 bits zero.
  BitWriter& put(const std::string& bits) {
    for (char c : bits) {
      if (count_ % 8 == 0) {
        bytes_.push_back(0);
      }
      if (c == '1') {
        bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (0x80u >> (count_ % 8)));
      }
      ++count_;
    }
    return *this;
  }
  // Two 12-bit codes of eleven zeros and a one, which the decoders take as the end of the block.
  BitWriter& end_of_block() { return put("000000000001000000000001"); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  // Bits written so far; count_ % 8 is the position inside the last byte, 0 meaning a new byte is
  // due.
  std::size_t count_ = 0;
};

// Codes used by the hand-made streams.
const std::string kV0 = "1", kVR1 = "011", kVL1 = "010", kH = "001";
// Run codes named by colour and run length; make-up code 2560 needs a terminating code after it,
// as in ExtendedMakeUpCodeRun.
const std::string kWhite0 = "00110101", kWhite3 = "1000", kWhite10 = "00111", kWhite20 = "0001000",
                  kWhite2560 = "000000011111";
const std::string kBlack0 = "0000110111", kBlack2 = "11", kBlack3 = "10", kBlack5 = "0011",
                  kBlack30 = "000001101000";

// ---------------------------------------------------------------------------
// Bit-exact agreement with libtiff's encoder.

enum class Kind { SparseRandom, DenseRandom, Patterned, Ladder, Page };

// Maps each Kind to a fixture generator; only Ladder ignores the seed.
BilevelImage make_image(Kind kind, int width, int height, unsigned seed) {
  switch (kind) {
    case Kind::SparseRandom:
      return testing::random_image(width, height, 0.04, seed);
    case Kind::DenseRandom:
      return testing::random_image(width, height, 0.5, seed);
    case Kind::Patterned:
      return testing::patterned_image(width, height, seed);
    case Kind::Ladder:
      return testing::ladder_image(width, height);
    case Kind::Page:
      return testing::page_image(width, height, seed);
  }
  // Reached only for a value outside the enum; it keeps every path returning.
  return {};
}

// Parameters are the image width and the Kind of content; each instance runs five heights.
class Group4Libtiff : public ::testing::TestWithParam<std::tuple<int, Kind>> {};

TEST_P(Group4Libtiff, ReproducesEveryBit) {
  const auto [width, kind] = GetParam();
  for (const int height : {1, 2, 9, 40, 130}) {
    SCOPED_TRACE("height " + std::to_string(height));
    const BilevelImage image =
        make_image(kind, width, height, static_cast<unsigned>(width * 131 + height));
    const std::vector<std::uint8_t> stream = testing::tiff_group4_strip(image);
    const Decoded d = decode(stream, width, height);
    ASSERT_EQ(d.rc, kGroup4Ok);
    EXPECT_EQ(d.messages, "");
    EXPECT_EQ(d.size, group4_output_bytes(width, height));
    EXPECT_EQ(first_mismatch(image, d.out, height), -1);
    CollectingSink sink;
    const codecs::Decoded bitmap = decode_bitmap(stream, width, height, sink);
    ASSERT_EQ(bitmap.code, kGroup4Ok);
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(first_bitmap_mismatch(image, bitmap.image), -1);
    // Bits after the last row are not touched.
    const std::size_t bits = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Bits from width * height to the end of the buffer are slack in the last byte. For width 13
    // and height 9, bits 117 to 119 must still hold kFill's bits.
    for (std::size_t bit = bits; bit < (d.out.size() - 1) * 8; ++bit) {
      ASSERT_EQ(packed_bit(d.out, bit), (kFill >> (7 - bit % 8)) & 1) << "bit " << bit;
    }
    EXPECT_EQ(d.out.back(), kFill);
  }
}

// Indexes by the enum's value, so the names must stay in Kind's declaration order.
const char* kind_name(Kind kind) {
  static const char* const names[] = {"SparseRandom", "DenseRandom", "Patterned", "Ladder", "Page"};
  return names[static_cast<int>(kind)];
}

// GoogleTest finds this through argument-dependent lookup, so failing parameters print by name.
void PrintTo(Kind kind, std::ostream* os) { *os << kind_name(kind); }

// Builds instance names such as W1728_Page from the parameter tuple.
std::string case_name(const ::testing::TestParamInfo<std::tuple<int, Kind>>& info) {
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "W" + std::string at -O3.
  std::string name = "W";
  name += std::to_string(std::get<0>(info.param));
  name += '_';
  name += kind_name(std::get<1>(info.param));
  return name;
}

// Six widths by five kinds give 30 instances. Widths 1, 7 and 13 are not multiples of 8, so packed
// rows end inside a byte.
INSTANTIATE_TEST_SUITE_P(Widths, Group4Libtiff,
                         ::testing::Combine(::testing::Values(1, 7, 13, 200, 1728, 2600),
                                            ::testing::Values(Kind::SparseRandom, Kind::DenseRandom,
                                                              Kind::Patterned, Kind::Ladder,
                                                              Kind::Page)),
                         case_name);

// One 2600 x 3300 page through the raw decoder only.
TEST(Group4, FullPageMatchesLibtiff) {
  const BilevelImage page = testing::page_image(2600, 3300, 7);
  const Decoded d = decode(testing::tiff_group4_strip(page), 2600, 3300);
  ASSERT_EQ(d.rc, kGroup4Ok);
  EXPECT_EQ(first_mismatch(page, d.out, 3300), -1);
}

TEST(Group4, StopsAfterHeightRows) {
  // The stream holds 30 rows; only 12 are asked for and the buffer holds only those.
  const BilevelImage image = testing::patterned_image(200, 30, 3);
  const std::vector<std::uint8_t> stream = testing::tiff_group4_strip(image);
  const Decoded d = decode(stream, 200, 12);
  ASSERT_EQ(d.rc, kGroup4Ok);
  // 12 rows * 200 bits = 2400 bits = 300 bytes. The guard byte right after them must stay kFill,
  // so rows past height are not written.
  EXPECT_EQ(d.size, 300u);
  EXPECT_EQ(first_mismatch(image, d.out, 12), -1);
  EXPECT_EQ(d.out.back(), kFill);
}

// ---------------------------------------------------------------------------
// Hand-made streams.

TEST(Group4, AllWhitePageOfTwoRows) {
  // Two V0 codes against the all-white reference give two white rows.
  const auto stream = BitWriter().put(kV0).put(kV0).end_of_block().bytes();
  // The buffer is filled with 0xFF so the white bits, decoded as 0, differ from untouched bytes;
  // 1728 * 2 / 8 = 432 bytes.
  const Decoded d = decode(stream, 1728, 2, 0xFF);
  ASSERT_EQ(d.rc, kGroup4Ok);
  EXPECT_EQ(d.size, 432u);
  EXPECT_TRUE(std::all_of(d.out.begin(), d.out.end() - 1, [](auto b) { return b == 0; }));
  EXPECT_EQ(d.out.back(), 0xFF);
}

TEST(Group4, EndOfBlockBeforeLastRowKeepsRestUntouched) {
  const auto stream = BitWriter().put(kV0).put(kV0).end_of_block().bytes();
  // The stream ends after 2 of 5 rows. The call still succeeds and reports 432 bytes, and the
  // three remaining rows and the guard byte stay 0xFF.
  const Decoded d = decode(stream, 1728, 5, 0xFF);
  ASSERT_EQ(d.rc, kGroup4Ok);
  EXPECT_EQ(d.size, 432u);
  EXPECT_TRUE(std::all_of(d.out.begin(), d.out.begin() + 432, [](auto b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(d.out.begin() + 432, d.out.end(), [](auto b) { return b == 0xFF; }));
}

TEST(Group4, RowsOfWidth13AreNotPadded) {
  // Row 0 all white; row 1 starts black: white run 0, black run 3, then white.
  const auto stream =
      BitWriter().put(kV0).put(kH + kWhite0 + kBlack3).put(kV0).end_of_block().bytes();
  const Decoded d = decode(stream, 13, 2);
  ASSERT_EQ(d.rc, kGroup4Ok);
  // 26 bits need 4 bytes. Rows are packed with no padding, so row 1 begins at bit 13.
  EXPECT_EQ(d.size, 4u);
  EXPECT_EQ(d.out[0], 0x00);
  EXPECT_EQ(d.out[1], 0x07);  // bits 13, 14, 15: byte 1 from bit 5 on
  EXPECT_EQ(d.out[2], 0x00);
  // 26 bits decoded: the top two bits of byte 3 are white, the rest untouched.
  EXPECT_EQ(d.out[3], kFill & 0x3F);
}

TEST(Group4, ExtendedMakeUpCodeRun) {
  // Width 2600: white 2560 + 10, then black 30.
  const auto stream = BitWriter().put(kH + kWhite2560 + kWhite10 + kBlack30).end_of_block().bytes();
  // 2560 + 10 = 2570 white bits, then black from bit 2570 to 2599, filling the row exactly.
  const Decoded d = decode(stream, 2600, 1);
  ASSERT_EQ(d.rc, kGroup4Ok);
  for (std::size_t bit = 0; bit < 2600; ++bit) {
    ASSERT_EQ(packed_bit(d.out, bit), bit >= 2570 ? 1 : 0) << "bit " << bit;
  }
}

TEST(Group4, VerticalModesFollowTheRowAbove) {
  // Row 0: white 3, black 5, white 5. Row 1: VR1, VL1, V0 against it:
  // black from 4 to 6, then white to the end.
  const auto stream = BitWriter()
                          .put(kH + kWhite3 + kBlack5)
                          .put(kV0)
                          .put(kVR1 + kVL1 + kV0)
                          .end_of_block()
                          .bytes();
  const Decoded d = decode(stream, 13, 2);
  ASSERT_EQ(d.rc, kGroup4Ok);
  // In row 1, VR1 puts the first change one right of the reference's change at 3, so at 4. VL1
  // puts the next change one left of the reference's change at 8, so at 7. V0 then meets the
  // reference's end at 13.
  const std::string expected =
      "0001111100000"
      "0000111000000";
  for (std::size_t bit = 0; bit < expected.size(); ++bit) {
    ASSERT_EQ(packed_bit(d.out, bit), expected[bit] - '0') << "bit " << bit;
  }
}

// ---------------------------------------------------------------------------
// Faults: each gives its code, the rows before it are kept.

struct FaultCase {
  const char* name;
  std::vector<std::uint8_t> stream;
  int width;
  int height;
  // Return code expected from both decoders.
  int rc;
  // Complete rows the raw decoder should report, as group4_output_bytes(width, rows_kept).
  std::size_t rows_kept;
};

std::vector<FaultCase> fault_cases() {
  const std::string white13 = kV0;
  const std::string row_black_at_0 = kH + kWhite0 + kBlack5 + kV0;  // reference then starts black
  // Twenty pairs of zero-length white and black runs add changes to one row of width 8 without
  // moving along it.
  std::string overflow;
  for (int i = 0; i < 20; ++i) {
    overflow += kH + kWhite0 + kBlack0;
  }
  // Cases with rows_kept 1 start with a good row, so the fault falls in the second. An
  // end-of-block code inside a row counts as data ending too early. VR1 against an all-white
  // reference would put a change at 14, past width 13. A reference starting black puts b1 at 0, so
  // VL1 would give -1. The trailing "1111" adds V0 codes, so the data do not run out first.
  return {
      {"Empty", {}, 13, 1, kGroup4Truncated, 0},
      {"EndsInsideRow", BitWriter().put(white13).put(kH + kWhite3).bytes(), 13, 2, kGroup4Truncated,
       1},
      {"EndOfBlockInsideRow", BitWriter().put(kH + kWhite3 + kBlack2).end_of_block().bytes(), 13, 1,
       kGroup4Truncated, 0},
      {"ExtensionCode", BitWriter().put(white13).put("0000001111").put("0000000000000000").bytes(),
       13, 3, kGroup4InvalidCode, 1},
      {"BrokenEndOfBlock", BitWriter().put(white13).put("000000000001000000000011").bytes(), 13, 3,
       kGroup4InvalidCode, 1},
      {"EightZeroRunCode", BitWriter().put(kH + "00000000" + "11111111").bytes(), 13, 1,
       kGroup4InvalidCode, 0},
      {"VerticalBeyondWidth", BitWriter().put(white13).put(kVR1).put("1111").bytes(), 13, 2,
       kGroup4BadRun, 1},
      {"VerticalBackwards", BitWriter().put(row_black_at_0).put(kVL1).put("1111").bytes(), 13, 2,
       kGroup4BadRun, 1},
      {"RunBeyondWidth", BitWriter().put(kH + kWhite20 + kBlack0).bytes(), 13, 1, kGroup4BadRun, 0},
      {"TooManyChanges", BitWriter().put(white13).put(overflow).bytes(), 8, 2, kGroup4LineOverflow,
       1},
  };
}

// Besides code and size, this checks three more things: the sink got the failure text exactly
// once, the guard byte held, and the bitmap decoder still returns an image of the full requested
// size.
TEST(Group4, FaultsGiveTheirCodeAndKeepEarlierRows) {
  for (const FaultCase& c : fault_cases()) {
    SCOPED_TRACE(c.name);
    const Decoded d = decode(c.stream, c.width, c.height);
    EXPECT_EQ(d.rc, c.rc);
    EXPECT_EQ(d.size, group4_output_bytes(c.width, static_cast<int>(c.rows_kept)));
    EXPECT_EQ(d.messages, group4_failure_text(c.rc));
    EXPECT_FALSE(d.messages.empty());
    EXPECT_EQ(d.out.back(), kFill);
    // The decoder of the common convention: the same code and text, and the
    // image of the rows decoded before the fault.
    CollectingSink sink;
    const codecs::Decoded bitmap = decode_bitmap(c.stream, c.width, c.height, sink);
    EXPECT_EQ(bitmap.code, c.rc);
    EXPECT_EQ(bitmap.message, d.messages);
    EXPECT_EQ(sink.messages, std::vector<std::string>{d.messages});
    ASSERT_EQ(bitmap.image.width(), c.width);
    ASSERT_EQ(bitmap.image.height(), c.height);
  }
}

TEST(Group4, FaultyRowKeepsTheBitsDecodedBeforeTheFault) {
  // Row 0 white; row 1: white 3, black 2, then the data end inside a pass code.
  const auto stream = BitWriter().put(kV0).put(kH + kWhite3 + kBlack2).put("00").bytes();
  const Decoded d = decode(stream, 13, 2);
  ASSERT_EQ(d.rc, kGroup4Truncated);
  // d.size counts only complete rows (13 bits round up to 2 bytes), yet the bits of row 1 decoded
  // before the fault are written.
  EXPECT_EQ(d.size, 2u);
  // Bits 13 .. 17 written (00011), bits 18 on untouched.
  const std::string expected =
      "0000000000000"
      "00011";
  for (std::size_t bit = 0; bit < expected.size(); ++bit) {
    ASSERT_EQ(packed_bit(d.out, bit), expected[bit] - '0') << "bit " << bit;
  }
  // Bits 18 to 31, the rest of the first four bytes, still hold kFill.
  for (std::size_t bit = expected.size(); bit < 32; ++bit) {
    ASSERT_EQ(packed_bit(d.out, bit), (kFill >> (7 - bit % 8)) & 1) << "bit " << bit;
  }
}

// One text per code. The two null-pointer texts have their own form, and kGroup4NoImageMemory and
// kGroup4Ok give empty text.
TEST(Group4, FailureTexts) {
  const std::vector<std::pair<int, std::string>> texts = {
      {kGroup4NullInput, "\nNo memory allocated for input data!\n"},
      {kGroup4NullOutput, "\nNo memory allocated for decompressed data!\n"},
      {kGroup4BadGeometry, "ERROR : decompress_group4 : invalid image width or height\n"},
      {kGroup4OutputTooSmall, "ERROR : decompress_group4 : output buffer too small\n"},
      {kGroup4NoMemory, "ERROR : decompress_group4 : no memory for the line buffers\n"},
      {kGroup4Truncated, "ERROR : decompress_group4 : compressed data ended too early\n"},
      {kGroup4InvalidCode, "ERROR : decompress_group4 : invalid code\n"},
      {kGroup4BadRun, "ERROR : decompress_group4 : run outside the row\n"},
      {kGroup4LineOverflow, "ERROR : decompress_group4 : too many changes in a row\n"},
      {kGroup4NoImageMemory, ""},
      {kGroup4Ok, ""},
  };
  for (const auto& [code, text] : texts) {
    EXPECT_EQ(group4_failure_text(code), text) << "code " << code;
  }
}

TEST(Group4, InvalidCodeMessageGoesToTheSinkOnly) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // BitWriter pads the 7 bits with a zero to one byte. Both decoders must reject it through the
  // sink alone, with stdout and stderr captured empty.
  const Decoded d = decode(BitWriter().put("0000001").bytes(), 13, 1);
  CollectingSink sink;
  const codecs::Decoded bitmap = decode_bitmap(BitWriter().put("0000001").bytes(), 13, 1, sink);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(d.messages, "ERROR : decompress_group4 : invalid code\n");
  EXPECT_EQ(d.rc, kGroup4InvalidCode);
  EXPECT_EQ(sink.joined(), "ERROR : decompress_group4 : invalid code\n");
  EXPECT_EQ(bitmap.code, kGroup4InvalidCode);
  EXPECT_EQ(err, "");
  EXPECT_EQ(out, "");
}

TEST(Group4, CallerErrorsAreReturnedNotFatal) {
  const std::uint8_t in[4] = {0x80, 0, 0, 0};
  std::uint8_t out[8] = {};
  // Starts at 99 so the check below shows the decoder setting it to 0 on a null input.
  std::size_t size = 99;

  CollectingSink null_input;
  EXPECT_EQ(decompress_group4(nullptr, 4, 8, 1, out, sizeof out, &size, null_input),
            kGroup4NullInput);
  EXPECT_EQ(null_input.joined(), "\nNo memory allocated for input data!\n");
  EXPECT_EQ(size, 0u);

  CollectingSink null_output;
  EXPECT_EQ(decompress_group4(in, 4, 8, 1, nullptr, 8, &size, null_output), kGroup4NullOutput);
  EXPECT_EQ(null_output.joined(), "\nNo memory allocated for decompressed data!\n");

  CollectingSink sink;
  EXPECT_EQ(decompress_group4(in, 4, 0, 1, out, sizeof out, &size, sink), kGroup4BadGeometry);
  EXPECT_EQ(decompress_group4(in, 4, 8, -1, out, sizeof out, &size, sink), kGroup4BadGeometry);
  // A width of 2^30 + 1 is refused as bad geometry.
  EXPECT_EQ(decompress_group4(in, 4, 1 << 30 | 1, 1, out, sizeof out, &size, sink),
            kGroup4BadGeometry);
  // 13 x 5 pixels need 9 bytes.
  EXPECT_EQ(decompress_group4(in, 4, 13, 5, out, sizeof out, &size, sink), kGroup4OutputTooSmall);
  // Three geometry errors and one size error, each adding one message.
  EXPECT_EQ(sink.messages.size(), 4u);
  // 0x80 begins with a 1 bit, a V0 code, giving one white row of 8 pixels in exactly one byte. A
  // null size pointer is accepted, and no message is added.
  EXPECT_EQ(decompress_group4(in, 1, 8, 1, out, 1, nullptr, sink),
            kGroup4Ok);  // a V0 row, no size asked
  EXPECT_EQ(out[0], 0x00);
  EXPECT_EQ(sink.messages.size(), 4u);
}

// ---------------------------------------------------------------------------
// The decoder of the common convention.

TEST(Group4Bitmap, OneBitImageWithPaddedRowsAndBlackForSetBits) {
  // Width 13: row 0 white, row 1 black from 0 to 3, like RowsOfWidth13AreNotPadded.
  const auto stream =
      BitWriter().put(kV0).put(kH + kWhite0 + kBlack3).put(kV0).end_of_block().bytes();
  CollectingSink sink;
  codecs::Decoded d = decode_bitmap(stream, 13, 2, sink);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d.message, "");
  EXPECT_EQ(d.ppi, -1);
  EXPECT_TRUE(sink.messages.empty());
  ASSERT_EQ(d.image.pixel_format(), PixelFormat::Bit1);
  ASSERT_EQ(d.image.width(), 13);
  ASSERT_EQ(d.image.height(), 2);
  // Rows of 13 pixels use a stride of 4 bytes here.
  ASSERT_EQ(d.image.stride(), 4u);
  // Each row starts on its own byte; the padding bits are zero.
  const std::uint8_t* p = d.image.pixels();
  // Row 1's black pixels 0, 1 and 2 are its top three bits, 0xE0; bytes 2 and 3 of each row are
  // zero padding.
  EXPECT_EQ(std::vector<std::uint8_t>(p, p + 8),
            (std::vector<std::uint8_t>{0x00, 0x00, 0, 0, 0xE0, 0x00, 0, 0}));
  // Palette index 0 is white and 1 is black, so a set bit shows black.
  EXPECT_EQ(d.image.palette()[0], (PaletteEntry{255, 255, 255, 0}));
  EXPECT_EQ(d.image.palette()[1], (PaletteEntry{0, 0, 0, 0}));
  d.image.to_24bit();
  const std::uint8_t* black = d.image.row(1);
  // After to_24bit each pixel takes 3 bytes, so pixel 3 of row 1 starts at byte 9.
  const std::uint8_t* white = d.image.row(1) + 3 * 3;
  EXPECT_EQ(std::vector<std::uint8_t>(black, black + 3), (std::vector<std::uint8_t>{0, 0, 0}));
  EXPECT_EQ(std::vector<std::uint8_t>(white, white + 3),
            (std::vector<std::uint8_t>{255, 255, 255}));
}

// The raw decoder leaves rows after an early end-of-block untouched; in the bitmap they are white.
TEST(Group4Bitmap, RowsAfterAnEarlyEndOfBlockAreWhite) {
  const auto stream = BitWriter().put(kH + kWhite3 + kBlack5).put(kV0).end_of_block().bytes();
  CollectingSink sink;
  const codecs::Decoded d = decode_bitmap(stream, 13, 4, sink);
  ASSERT_TRUE(d.ok());
  // White 3 then black 5 sets bits 3 to 7 of byte 0, giving 0x1F; pixels 8 to 12 stay white.
  EXPECT_EQ(d.image.row(0)[0], 0x1F);
  EXPECT_EQ(d.image.row(0)[1], 0x00);
  for (int y = 1; y < 4; ++y) {
    EXPECT_EQ(d.image.row(y)[0], 0x00);
    EXPECT_EQ(d.image.row(y)[1], 0x00);
  }
}

TEST(Group4Bitmap, GeometryAndEmptyFields) {
  const auto white_row = BitWriter().put(kV0).end_of_block().bytes();
  struct Case {
    int width;
    int height;
    std::vector<std::uint8_t> stream;
    int code;
  };
  const std::vector<Case> cases = {
      {0, 5, white_row, kGroup4BadGeometry},
      {8, 0, white_row, kGroup4BadGeometry},
      {-3, 2, white_row, kGroup4BadGeometry},
      {Bitmap::kMaxDimension + 1, 1, white_row, kGroup4BadGeometry},
      {8, Bitmap::kMaxDimension + 1, white_row, kGroup4BadGeometry},
      {8, 1, {}, kGroup4Truncated},
      {Bitmap::kMaxDimension, 1, BitWriter().put(kV0).bytes(), kGroup4Ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    CollectingSink sink;
    const codecs::Decoded d = decode_bitmap(c.stream, c.width, c.height, sink);
    EXPECT_EQ(d.code, c.code);
    EXPECT_EQ(sink.joined(), group4_failure_text(c.code));
    // Only geometry errors give an empty image; a truncated stream still yields a bitmap. The sink
    // holds the code's failure text, which is empty for kGroup4Ok.
    EXPECT_EQ(d.image.empty(), c.code == kGroup4BadGeometry);
  }
}

// ---------------------------------------------------------------------------
// Damaged real streams: an error code or a correct image, never a fault.

struct Sample {
  BilevelImage image;
  std::vector<std::uint8_t> stream;
};

const std::vector<Sample>& samples() {
  // Built once on first use and kept for the whole run, shared by the two tests below.
  static const std::vector<Sample> all = [] {
    std::vector<Sample> s;
    // Each image is taken by value so it can be moved into its sample after its stream is made.
    for (BilevelImage image :
         {testing::page_image(1728, 120, 11), testing::patterned_image(200, 60, 5),
          testing::random_image(13, 40, 0.3, 9)}) {
      std::vector<std::uint8_t> stream = testing::tiff_group4_strip(image);
      s.push_back({std::move(image), std::move(stream)});
    }
    return s;
  }();
  return all;
}

TEST(Group4, TruncatedStreamsKeepDecodedRows) {
  for (const Sample& s : samples()) {
    const int w = s.image.width;
    const int h = s.image.height;
    // About 150 cut lengths per sample; streams shorter than 300 bytes are cut at every byte.
    const std::size_t step = std::max<std::size_t>(1, s.stream.size() / 150);
    for (std::size_t length = 0; length < s.stream.size(); length += step) {
      SCOPED_TRACE("width " + std::to_string(w) + ", length " + std::to_string(length));
      const std::vector<std::uint8_t> cut(s.stream.begin(),
                                          s.stream.begin() + static_cast<long>(length));
      const Decoded d = decode(cut, w, h);
      ASSERT_LE(d.size, group4_output_bytes(w, h));
      if (d.rc == kGroup4Ok) {
        // Only the end-of-block code was cut off.
        ASSERT_EQ(d.size, group4_output_bytes(w, h));
        ASSERT_EQ(first_mismatch(s.image, d.out, h), -1);
      } else {
        ASSERT_EQ(d.rc, kGroup4Truncated);
        // Rows of d.size bytes: exact for widths of 8 and more.
        const int rows = w >= 8 ? static_cast<int>(d.size * 8 / static_cast<std::size_t>(w)) : 0;
        ASSERT_EQ(first_mismatch(s.image, d.out, rows), -1);
      }
      ASSERT_EQ(d.out.back(), kFill);
    }
  }
}

TEST(Group4, CorruptedStreamsAreBounded) {
  // A fixed seed makes the damaged streams the same on every run.
  std::mt19937 rng(2024);
  for (const Sample& s : samples()) {
    const int w = s.image.width;
    const int h = s.image.height;
    for (int round = 0; round < 200; ++round) {
      std::vector<std::uint8_t> bad = s.stream;
      // Between 1 and 8 flipped bits, cycling with the round.
      const int flips = 1 + round % 8;
      for (int i = 0; i < flips; ++i) {
        const std::size_t bit = rng() % (bad.size() * 8);
        bad[bit / 8] = static_cast<std::uint8_t>(bad[bit / 8] ^ (0x80u >> (bit % 8)));
      }
      // Every fifth round also cuts the stream to between half and just under its full length.
      if (round % 5 == 0) {
        bad.resize(bad.size() / 2 + rng() % (bad.size() / 2));
      }
      const Decoded d = decode(bad, w, h);
      // Every code returned for damaged data lies between kGroup4LineOverflow and kGroup4Ok.
      ASSERT_LE(d.rc, kGroup4Ok);
      ASSERT_GE(d.rc, kGroup4LineOverflow);
      ASSERT_LE(d.size, group4_output_bytes(w, h));
      ASSERT_EQ(d.out.back(), kFill);
    }
    for (int round = 0; round < 100; ++round) {
      // Then whole streams of 1 to 64 random bytes.
      std::vector<std::uint8_t> noise(1 + rng() % 64);
      for (auto& b : noise) {
        b = static_cast<std::uint8_t>(rng());
      }
      const Decoded d = decode(noise, w, h);
      ASSERT_LE(d.rc, kGroup4Ok);
      ASSERT_EQ(d.out.back(), kFill);
    }
  }
}

}  // namespace
}  // namespace trelvo
