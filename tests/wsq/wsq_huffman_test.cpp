// Huffman tables, canonical codes, decode limits, the bit reader, the
// symbol alphabet and the block loop's checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "wsq_test_encoder.h"
#include "wsq_test_util.h"

namespace w = trelvo::wsq;
using wsqtest::Bytes;
using wsqtest::HuffTable;
using wsqtest::Symbol;

namespace {

// Every coefficient array the block tests decode into starts filled with this value, so any entry
// still holding it afterwards was never written by the decoder.
constexpr std::int16_t kSentinel = 0x5555;

// Sets the frame size and then builds the subband tree from the split tree, so the split tree must
// be built first; no quantization table is defined, so the coefficient limit is the whole width
// times height.
std::unique_ptr<w::WsqTableSet> frame_tables(int width, int height) {
  auto t = std::make_unique<w::WsqTableSet>();
  t->frm.width = static_cast<std::uint16_t>(width);
  t->frm.height = static_cast<std::uint16_t>(height);
  w::build_split_tree(t->w_tree, width, height);
  w::build_subband_tree(t->w_tree, t->q_tree);
  return t;
}

// Fills the slot named by the table's id: the 16 length counts, then the values, and marks the
// slot defined. The values array is zeroed first so that values left by an earlier, longer table
// loaded into the same slot do not remain.
void load_table(w::WsqTableSet* t, const HuffTable& h) {
  w::DhtTable& d = t->dht[h.id];
  std::memcpy(d.huffbits, h.counts, 16);
  std::memset(d.huffvalues, 0, sizeof d.huffvalues);
  if (!h.values.empty()) std::memcpy(d.huffvalues, h.values.data(), h.values.size());
  d.tabdef = true;
}

// A table holding every symbol of the alphabet (0..255 minus none).
HuffTable table_for(const std::vector<std::vector<Symbol>*>& lists, std::uint8_t id = 0) {
  // Copies the pointers into a vector of const pointers, the form build_table takes; the table
  // gets a code for each symbol that appears in the lists.
  std::vector<const std::vector<Symbol>*> c(lists.begin(), lists.end());
  return wsqtest::build_table(id, c);
}

// Holds what one block decode gave: the return code, the full coefficient array and the messages
// the sink collected.
struct BlockResult {
  int rc = 0;
  std::vector<std::int16_t> coeffs;
  std::string messages;
};

// Runs the block loop over SOB(table id) + the coded symbols + EOI, on an
// array of kSentinel (or, zeroed, of zeros that the loop is told of).
BlockResult run_block(w::WsqTableSet* t, std::uint8_t block_table, const Bytes& data,
                      bool zeroed = false) {
  trelvo::CollectingSink sink;
  // The stream is one SOB segment carrying the coded bytes, followed by an EOI marker that ends
  // the block loop.
  std::vector<wsqtest::Segment> segs = {wsqtest::make_sob(block_table, data), {wsqtest::kEOI, {}}};
  const Bytes stream = wsqtest::serialize(segs);
  BlockResult r;
  // Sized width times height: 289 entries for the default 17 by 17 frame.
  r.coeffs.assign(static_cast<std::size_t>(t->frm.width) * t->frm.height,
                  zeroed ? std::int16_t{0} : kSentinel);
  const std::uint8_t* cur = stream.data();
  sink.messages.clear();
  // The pointer argument is advanced by the decoder, so cur must be a separate copy of the stream
  // start.
  r.rc = w::huffman_decode_data_mem(r.coeffs.data(), t, cur, stream.data() + stream.size(), sink,
                                    nullptr, zeroed);
  r.messages = wsqtest::take(sink);
  return r;
}

// Builds the table from the block's own symbols, so every symbol in the block has a code, loads it
// into slot 0, and decodes one block that names table 0.
BlockResult decode_symbols(const std::vector<Symbol>& syms, int width = 17, int height = 17) {
  auto t = frame_tables(width, height);
  std::vector<Symbol> all = syms;
  const HuffTable h = table_for({&all});
  load_table(t.get(), h);
  return run_block(t.get(), 0, wsqtest::entropy_code(syms, h));
}

}  // namespace

// A single code of length 1 gets the canonical code 0, and the code list ends with an entry of
// size 0.
TEST(WsqHuffman, OneCodeOfLengthOne) {
  trelvo::CollectingSink sink;
  const std::uint8_t bits[16] = {1};
  w::HuffCode* codes = nullptr;
  int n = 0;
  // build_huffsizes allocates the code list (freed with std::free at the end) and sets n to the
  // number of codes, here 1.
  ASSERT_EQ(w::build_huffsizes(&codes, &n, bits, w::MAX_HUFFCOUNTS_WSQ, sink), 0);
  ASSERT_EQ(n, 1);
  w::assign_huffcodes(codes);
  EXPECT_EQ(codes[0].size, 1);
  EXPECT_EQ(codes[0].code, 0u);
  EXPECT_EQ(codes[1].size, 0);
  int maxcode[17], mincode[17], valptr[17];
  w::build_decode_limits(maxcode, mincode, valptr, codes, bits);
  EXPECT_EQ(maxcode[1], 0);
  EXPECT_EQ(mincode[1], 0);
  EXPECT_EQ(valptr[1], 0);
  // Every length that has no code gets maxcode -1, so a decoder can skip that length without
  // matching anything.
  for (int i = 2; i <= 16; ++i) EXPECT_EQ(maxcode[i], -1) << i;
  // The one code is "0", not all ones, so the check reports nothing and returns 0.
  EXPECT_EQ(w::check_all_ones_codes(codes, n, sink), 0);
  std::free(codes);
}

// Canonical assignment: the code counts up within a length and is shifted left once for each
// length step, including lengths that have no codes.
TEST(WsqHuffman, CanonicalCodesAndLimits) {
  trelvo::CollectingSink sink;
  // Two codes of length 2, three of length 3, one of length 5.
  const std::uint8_t bits[16] = {0, 2, 3, 0, 1};
  w::HuffCode* codes = nullptr;
  int n = 0;
  ASSERT_EQ(w::build_huffsizes(&codes, &n, bits, w::MAX_HUFFCOUNTS_WSQ, sink), 0);
  ASSERT_EQ(n, 6);
  w::assign_huffcodes(codes);
  // Worked trace: 00 and 01 at length 2; then next code 2 shifted to 100, 101 and 110 at length 3;
  // then 7 shifted twice, skipping the empty length 4, gives 11100, which is 28, at length 5.
  const std::uint32_t expect_code[6] = {0b00, 0b01, 0b100, 0b101, 0b110, 0b11100};
  const int expect_size[6] = {2, 2, 3, 3, 3, 5};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(codes[i].code, expect_code[i]) << i;
    EXPECT_EQ(codes[i].size, expect_size[i]) << i;
  }
  int maxcode[17], mincode[17], valptr[17];
  // For each length this gives the first code (mincode), the last code (maxcode) and the index of
  // its first value (valptr). Here that is 0..1 at index 0, 4..6 at index 2, and 28..28 at index
  // 5.
  w::build_decode_limits(maxcode, mincode, valptr, codes, bits);
  EXPECT_EQ(maxcode[1], -1);
  EXPECT_EQ(mincode[2], 0);
  EXPECT_EQ(maxcode[2], 1);
  EXPECT_EQ(valptr[2], 0);
  EXPECT_EQ(mincode[3], 4);
  EXPECT_EQ(maxcode[3], 6);
  EXPECT_EQ(valptr[3], 2);
  EXPECT_EQ(maxcode[4], -1);
  EXPECT_EQ(mincode[5], 28);
  EXPECT_EQ(maxcode[5], 28);
  EXPECT_EQ(valptr[5], 5);
  std::free(codes);
}

// The lookup tables give, for every bit string, the symbol and length that
// the bit-by-bit reader gives (or 0 where it needs more bits or fails).
class WsqLookup : public testing::TestWithParam<std::vector<std::uint8_t>> {};

// For each count set, builds the decode limits and then both lookup variants. Every entry is
// checked against a bit-by-bit read of the same bits with decode_symbol_wsq.
TEST_P(WsqLookup, AgreesWithTheBitReader) {
  trelvo::CollectingSink sink;
  std::uint8_t counts[16] = {};
  ASSERT_LE(GetParam().size(), 16u);
  std::copy(GetParam().begin(), GetParam().end(), counts);
  w::HuffCode* codes = nullptr;
  int n = 0;
  ASSERT_EQ(w::build_huffsizes(&codes, &n, counts, w::MAX_HUFFCOUNTS_WSQ, sink), 0);
  w::assign_huffcodes(codes);
  int maxcode[17], mincode[17], valptr[17];
  w::build_decode_limits(maxcode, mincode, valptr, codes, counts);
  std::free(codes);
  // Each value is its index plus one, held in a byte, so a lookup that picks the wrong index gives
  // a different symbol than the reader does.
  std::uint8_t values[257];
  for (int i = 0; i < 257; ++i) values[i] = static_cast<std::uint8_t>(i + 1);
  auto lut = std::make_unique<w::SymbolLookup>();
  // With the last argument true, the peek entries may also hold a second code. The singles table,
  // built with false, is checked to hold only one.
  w::build_symbol_lookup(lut.get(), mincode, maxcode, valptr, values, true);
  auto singles = std::make_unique<w::SymbolLookup>();
  w::build_symbol_lookup(singles.get(), mincode, maxcode, valptr, values, false);

  // Reads `skip` bits, then one symbol, from the 24 bits `stream` (0xFF
  // bytes stuffed); gives the symbol (or the error) and the bits used.
  auto read = [&](std::uint32_t stream, int skip, int* used) {
    // Splits the 24 bits into bytes, most significant first, and puts a 0x00 after any 0xFF, as
    // coded data stuffs them.
    Bytes data;
    for (int b = 2; b >= 0; --b) {
      data.push_back(static_cast<std::uint8_t>(stream >> (8 * b)));
      if (data.back() == 0xFF) data.push_back(0x00);
    }
    // A trailing zero byte gives the reader bytes to fetch when a code or the skip runs past the
    // 24 bits.
    data.push_back(0x00);
    const std::uint8_t* cur = data.data();
    const std::uint8_t* end = data.data() + data.size();
    w::BitReader bit_count;
    int symbol = 0;
    std::uint16_t bits = 0, marker = 0;
    // getc_nextbits_wsq moves the reader past the first skip bits, so the symbol read starts
    // mid-stream.
    if (skip > 0) {
      EXPECT_EQ(w::getc_nextbits_wsq(&bits, nullptr, cur, end, &bit_count, skip, sink), 0);
    }
    const int rc = w::decode_symbol_wsq(&symbol, mincode, maxcode, valptr, values, cur, end,
                                        &bit_count, &marker, sink);
    *used = 8 * static_cast<int>(cur - data.data()) - bit_count.count - skip;
    // The stuffed zero after each 0xFF is fetched but carries no data bits, so 8 bits are taken
    // off for each one.
    for (const std::uint8_t* p = data.data(); p < cur; ++p)
      if (*p == 0xFF) *used -= 8;  // the stuffed zero after it
    // Errors are negative, so callers can tell them apart from symbols. A marker gives symbol -1
    // with return code 0.
    return rc != 0 ? rc : symbol;
  };
  // Peek tables are indexed by a 12-bit window; v is put in the top 12 of the 24 bits with zeros
  // after it.
  for (int v = 0; v < 4096; ++v) {
    int used = 0;
    const int got = read(static_cast<std::uint32_t>(v) << 12, 0, &used);
    // A non-zero peek length must equal the bits the reader used and give the same symbol. A zero
    // length is allowed only where the reader failed or needed more than 12 bits.
    if (lut->peek_length[v] != 0) {
      ASSERT_EQ(got, lut->peek_symbol[v]) << v;
      ASSERT_EQ(used, lut->peek_length[v]) << v;
    } else {
      ASSERT_TRUE(got < 0 || used > 12) << v;
    }
  }
  // The block loop's entries: the first code's count and value (a
  // coefficient, symbols 107..254, or a zero run, 1..100) and, with pairs,
  // the next code's when the window holds it whole and it is one of those.
  auto count_value = [](int symbol) -> std::pair<int, int> {
    if (symbol > 106 && symbol < 0xFF) return {1, symbol - 180};
    if (symbol > 0 && symbol <= 100) return {symbol, 0};
    return {0, 0};
  };
  // Packed entry layout, as the asserts read it: top byte is the first code's length; byte 1 is
  // its count; bits 16..31 are its value; byte 4 is the second count; bits 40..55 are the second
  // value; the low byte is the total bits of both codes.
  for (int v = 0; v < 4096; ++v) {
    int used = 0;
    const int first = read(static_cast<std::uint32_t>(v) << 12, 0, &used);
    // The first code counts only when the reader found it within the 12-bit window.
    const auto [count, value] = first > 0 && used <= 12 ? count_value(first) : std::pair{0, 0};
    for (const w::SymbolLookup* l : {lut.get(), singles.get()}) {
      const std::uint64_t e = l->peek_entry[v];
      // Windows whose first code needs extra bits, is invalid or does not fit must hold an
      // all-zero entry in both tables.
      if (count == 0) {
        ASSERT_EQ(e, 0u) << v;
        continue;
      }
      ASSERT_EQ(static_cast<int>(e >> 56), used) << v;
      ASSERT_EQ(static_cast<int>((e >> 8) & 0xFF), count) << v;
      ASSERT_EQ(static_cast<std::int16_t>(e >> 16), value) << v;
      int used2 = 0;
      // Reads the second code by skipping exactly the first code's bits from the same window.
      const int second = read(static_cast<std::uint32_t>(v) << 12, used, &used2);
      const auto [count2, value2] =
          l == lut.get() && second > 0 && used + used2 <= 12 ? count_value(second) : std::pair{0, 0};
      ASSERT_EQ(static_cast<int>((e >> 32) & 0xFF), count2) << v;
      ASSERT_EQ(static_cast<std::int16_t>(e >> 40), count2 != 0 ? value2 : 0) << v;
      ASSERT_EQ(static_cast<int>(e & 0xFF), used + (count2 != 0 ? used2 : 0)) << v;
    }
  }
  // Per-length tables: v is the low b bits of a byte, the bits left in the current byte. Skipping
  // 8 - b leading zeros makes the reader start at v.
  for (int b = 1; b <= 8; ++b) {
    for (int v = 0; v < (1 << b); ++v) {
      int used = 0;
      const int got = read(static_cast<std::uint32_t>(v) << 16, 8 - b, &used);
      // An entry must match the reader when the code fits in those b bits; otherwise the reader
      // must fail or use more than b.
      if (lut->length[b][v] != 0) {
        ASSERT_EQ(got, lut->symbol[b][v]) << b << " " << v;
        ASSERT_EQ(used, lut->length[b][v]) << b << " " << v;
      } else {
        ASSERT_TRUE(got < 0 || used > b) << b << " " << v;
      }
    }
  }
  sink.messages.clear();
}

// The count sets cover an incomplete code, lengths up to 16, two 1-bit codes where "1" is all
// ones, one code at each length, an overfull set (three 1-bit codes), 257 codes at lengths 13 and
// 14 only, and no codes at all.
INSTANTIATE_TEST_SUITE_P(
    Table, WsqLookup,
    testing::Values(std::vector<std::uint8_t>{0, 2, 3, 0, 1},                    // incomplete
                    std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,  // up to 16 bits
                                              11, 12, 13, 14, 15},
                    std::vector<std::uint8_t>{2},  // 0 and 1 (all ones)
                    std::vector<std::uint8_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                    std::vector<std::uint8_t>{3, 0, 5},  // overfull
                    std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200, 57},
                    std::vector<std::uint8_t>{}));  // no codes

// Two 1-bit codes are "0" and "1". The second is all ones, so the check returns -1 and prints the
// three-line warning.
TEST(WsqHuffman, AllOnesCodeWarns) {
  trelvo::CollectingSink sink;
  const std::uint8_t bits[16] = {2};
  w::HuffCode* codes = nullptr;
  int n = 0;
  ASSERT_EQ(w::build_huffsizes(&codes, &n, bits, w::MAX_HUFFCOUNTS_WSQ, sink), 0);
  w::assign_huffcodes(codes);
  sink.messages.clear();
  EXPECT_EQ(w::check_all_ones_codes(codes, n, sink), -1);
  EXPECT_EQ(wsqtest::take(sink),
            "WARNING: A code in the hufftable contains an all 1's code.\n"
            "         This image may still be decodable.\n"
            "         It is not compliant with the WSQ speci"
            "fication.\n");
  std::free(codes);
}

// Value 181 gets the 1-bit code "0", and value s gets the s-th code. Symbol 16 is the second
// 16-bit code, sixteen 1 bits.
TEST(WsqHuffman, CompleteCodeStillDecodes) {
  // One code at each length 1..15 and two of length 16: a complete code whose
  // all-ones code is 16 bits long, longer than any padding.
  HuffTable h;
  h.id = 3;
  for (int i = 0; i < 15; ++i) h.counts[i] = 1;
  h.counts[15] = 2;
  // Index 0 holds 181 and index s holds s, so symbols 1 and 16 are zero runs of 1 and 16.
  for (int s = 0; s < 17; ++s) h.values.push_back(static_cast<std::uint8_t>(s == 0 ? 181 : s));
  auto t = frame_tables(17, 17);
  load_table(t.get(), h);
  const std::vector<Symbol> syms = {{181, 0, 0}, {1, 0, 0}, {181, 0, 0}, {16, 0, 0}, {181, 0, 0}};
  // Decoding a block with this table prints the all-ones warning with the table id added, yet it
  // still returns 0.
  const BlockResult r = run_block(t.get(), 3, wsqtest::entropy_code(syms, h));
  ASSERT_EQ(r.rc, 0) << r.messages;
  EXPECT_EQ(r.messages,
            "WARNING: A code in the hufftable contains an all 1's code.\n"
            "         This image may still be decodable.\n"
            "         It is not compliant with the WSQ speci"
            "fication.\n"
            "         hufftable_id = 3\n");
  // Trace: 181 gives 1, run 1 gives one 0, 181 gives 1, run 16 gives sixteen 0s, and 181 gives 1,
  // for 20 entries. Entry 20 must keep the sentinel.
  std::vector<std::int16_t> expect = {1, 0, 1};
  expect.insert(expect.end(), 16, 0);
  expect.push_back(1);
  for (std::size_t i = 0; i < expect.size(); ++i) EXPECT_EQ(r.coeffs[i], expect[i]) << i;
  EXPECT_EQ(r.coeffs[expect.size()], kSentinel);
}

// 0xFF followed by 0x00 reads as one data byte 0xFF, with no marker reported; then 1 bit from 0x80
// is 1, and 7 bits stay buffered.
TEST(WsqHuffman, StuffedZeroIsDataByte) {
  trelvo::CollectingSink sink;
  const Bytes data = {0xFF, 0x00, 0x80};
  const std::uint8_t* cur = data.data();
  w::BitReader bit_count;
  std::uint16_t bits = 0, marker = 0;
  ASSERT_EQ(w::getc_nextbits_wsq(&bits, &marker, cur, data.data() + 3, &bit_count, 8, sink), 0);
  EXPECT_EQ(bits, 0xFF);
  EXPECT_EQ(marker, 0);
  EXPECT_EQ(bit_count.count, 0);
  ASSERT_EQ(w::getc_nextbits_wsq(&bits, &marker, cur, data.data() + 3, &bit_count, 1, sink), 0);
  EXPECT_EQ(bits, 1);
  EXPECT_EQ(bit_count.count, 7);
}

// Reads of 1, 16 and 8 bits span byte boundaries; the reader keeps the leftover bit count between
// calls.
TEST(WsqHuffman, BitsAcrossBytes) {
  trelvo::CollectingSink sink;
  const Bytes data = {0xAB, 0xCD, 0xEF, 0x01};
  const std::uint8_t* cur = data.data();
  const std::uint8_t* end = data.data() + data.size();
  w::BitReader bit_count;
  std::uint16_t bits = 0;
  ASSERT_EQ(w::getc_nextbits_wsq(&bits, nullptr, cur, end, &bit_count, 1, sink), 0);
  EXPECT_EQ(bits, 1);
  ASSERT_EQ(w::getc_nextbits_wsq(&bits, nullptr, cur, end, &bit_count, 16, sink), 0);
  EXPECT_EQ(bits, 0x579B);  // bits 2..17: 0101011 11001101 1
  EXPECT_EQ(bit_count.count, 7);
  ASSERT_EQ(w::getc_nextbits_wsq(&bits, nullptr, cur, end, &bit_count, 8, sink), 0);
  EXPECT_EQ(bits, 0xDE);  // 1101111 0
  EXPECT_EQ(bit_count.count, 7);
  sink.messages.clear();
  // Only the 7 low bits of 0x01 are left; an 8-bit read needs another byte past the end, so it
  // fails with -39 and a message.
  EXPECT_EQ(w::getc_nextbits_wsq(&bits, nullptr, cur, end, &bit_count, 8, sink), -39);
  EXPECT_EQ(wsqtest::take(sink), "ERROR : getc_byte : premature End Of Buffer\n");
}

// 0xFF followed by 0xA1 is not a stuffed zero, so the reader treats it as a marker.
TEST(WsqHuffman, MarkerWhileReadingACode) {
  trelvo::CollectingSink sink;
  const Bytes data = {0xFF, 0xA1};
  {
    const std::uint8_t* cur = data.data();
    w::BitReader bit_count;
    std::uint16_t bits = 0, marker = 0;
    // With a marker pointer given, the read returns 0 and reports the marker value 0xFFA1; the
    // bits come back as 1.
    ASSERT_EQ(w::getc_nextbits_wsq(&bits, &marker, cur, data.data() + 2, &bit_count, 1, sink), 0);
    EXPECT_EQ(marker, 0xFFA1);
    EXPECT_EQ(bits, 1);
  }
  {
    const std::uint8_t* cur = data.data();
    w::BitReader bit_count;
    std::uint16_t bits = 0;
    sink.messages.clear();
    // Without a marker pointer, the same bytes are an error: -41 with the "No stuffed zeros"
    // message.
    EXPECT_EQ(w::getc_nextbits_wsq(&bits, nullptr, cur, data.data() + 2, &bit_count, 8, sink), -41);
    EXPECT_EQ(wsqtest::take(sink), "ERROR: getc_nextbits_wsq : No stuffed zeros\n");
  }
  {
    // A symbol read meets the marker: symbol -1.
    const std::uint8_t bits16[16] = {1};
    w::HuffCode* codes = nullptr;
    int n = 0;
    ASSERT_EQ(w::build_huffsizes(&codes, &n, bits16, w::MAX_HUFFCOUNTS_WSQ, sink), 0);
    w::assign_huffcodes(codes);
    int maxcode[17], mincode[17], valptr[17];
    w::build_decode_limits(maxcode, mincode, valptr, codes, bits16);
    std::free(codes);
    const std::uint8_t values[257] = {181};
    const std::uint8_t* cur = data.data();
    w::BitReader bit_count;
    int symbol = 0;
    std::uint16_t marker = 0;
    // decode_symbol_wsq passes the marker through instead of failing: return 0, symbol -1, marker
    // set.
    ASSERT_EQ(w::decode_symbol_wsq(&symbol, mincode, maxcode, valptr, values, cur, data.data() + 2,
                                   &bit_count, &marker, sink),
              0);
    EXPECT_EQ(symbol, -1);
    EXPECT_EQ(marker, 0xFFA1);
  }
}

TEST(WsqHuffman, MarkerInTheMiddleOfExtraBits) {
  trelvo::CollectingSink sink;
  // Three bits left, eight wanted, and the next byte starts a marker.
  const Bytes data = {0x07, 0xFF, 0xA3};
  const std::uint8_t* cur = data.data();
  w::BitReader bit_count;
  std::uint16_t bits = 0;
  // The 1-bit read loads 0x07 into the reader; setting count to 3 then leaves 3 bits buffered, so
  // an 8-bit read must fetch the marker byte.
  ASSERT_EQ(w::getc_nextbits_wsq(&bits, nullptr, cur, data.data() + 3, &bit_count, 1, sink), 0);
  bit_count.count = 3;  // as if four more bits were used
  sink.messages.clear();
  // With no marker pointer, meeting the marker partway through the extra bits fails with -41.
  EXPECT_EQ(w::getc_nextbits_wsq(&bits, nullptr, cur, data.data() + 3, &bit_count, 8, sink), -41);
  EXPECT_EQ(wsqtest::take(sink), "ERROR: getc_nextbits_wsq : No stuffed zeros\n");
}

// One block's symbols and the coefficient prefix they must decode to.
struct AlphabetCase {
  std::vector<Symbol> symbols;
  std::vector<std::int16_t> coeffs;
};

class WsqAlphabet : public testing::TestWithParam<AlphabetCase> {};

// A 32 by 32 frame allows 1024 coefficients, far more than any case writes, so no limit check
// fires and no message is expected.
TEST_P(WsqAlphabet, SymbolGivesCoefficients) {
  const AlphabetCase& c = GetParam();
  const BlockResult r = decode_symbols(c.symbols, 32, 32);
  ASSERT_EQ(r.rc, 0) << r.messages;
  EXPECT_EQ(r.messages, "");
  for (std::size_t i = 0; i < c.coeffs.size(); ++i) ASSERT_EQ(r.coeffs[i], c.coeffs[i]) << i;
  EXPECT_EQ(r.coeffs[c.coeffs.size()], kSentinel) << "nothing written past the decoded count";
}

// Gives n zeros followed by one last value, the expected output of a zero run then a coefficient.
std::vector<std::int16_t> zeros_then(std::size_t n, std::int16_t last) {
  std::vector<std::int16_t> v(n, 0);
  v.push_back(last);
  return v;
}

// Odd symbols 101 and 103 give the extra bits as a positive value, and 102 and 104 give them
// negated as int16. So 103 with 0xFFFF gives -1, and 104 with 0x8000 wraps to -32768. 105 and 106
// are zero runs of 8 and 16 extra bits; a run of 0 writes nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, WsqAlphabet,
    testing::Values(
        AlphabetCase{{{180, 0, 0}}, {0}}, AlphabetCase{{{107, 0, 0}}, {-73}},
        AlphabetCase{{{254, 0, 0}}, {74}}, AlphabetCase{{{181, 0, 0}}, {1}},
        AlphabetCase{{{103, 16, 0xFFFF}}, {-1}}, AlphabetCase{{{104, 16, 0x0001}}, {-1}},
        AlphabetCase{{{103, 16, 0x7FFF}}, {32767}}, AlphabetCase{{{104, 16, 0x8000}}, {-32768}},
        AlphabetCase{{{101, 8, 200}}, {200}}, AlphabetCase{{{102, 8, 200}}, {-200}},
        AlphabetCase{{{101, 8, 0}}, {0}}, AlphabetCase{{{5, 0, 0}, {181, 0, 0}}, zeros_then(5, 1)},
        AlphabetCase{{{100, 0, 0}, {179, 0, 0}}, zeros_then(100, -1)},
        AlphabetCase{{{105, 8, 200}, {181, 0, 0}}, zeros_then(200, 1)},
        AlphabetCase{{{106, 16, 300}, {181, 0, 0}}, zeros_then(300, 1)},
        AlphabetCase{{{106, 16, 0}, {181, 0, 0}}, {1}}));

// Symbols 0 and 255 are outside the alphabet; each fails with -52, printing the symbol in decimal
// and hex.
TEST(WsqHuffman, InvalidSymbols) {
  for (int sym : {0, 255}) {
    const BlockResult r = decode_symbols({{181, 0, 0}, {sym, 0, 0}});
    EXPECT_EQ(r.rc, -52);
    char expect[100];
    std::snprintf(expect, sizeof expect, "ERROR: huffman_decode_data_mem : Invalid code %d (%x).\n",
                  sym, static_cast<unsigned>(sym));
    EXPECT_EQ(r.messages, expect);
  }
}

// The index of the limit check expected to fail, matching the bracketed number in the message.
struct OverflowCase {
  std::vector<Symbol> symbols;
  int which;  // 0: no error
};

class WsqOverflow : public testing::TestWithParam<OverflowCase> {};

TEST_P(WsqOverflow, FourChecks) {
  // 17 x 17 without a quantization table: 289 coefficients at most.
  const OverflowCase& c = GetParam();
  // Default 17 by 17 frame with no quantization table: at most 289 coefficients.
  const BlockResult r = decode_symbols(c.symbols, 17, 17);
  if (c.which == 0) {
    EXPECT_EQ(r.rc, 0) << r.messages;
    return;
  }
  EXPECT_EQ(r.rc, -51);
  EXPECT_EQ(r.messages, "ERROR : huffman_decode_data_mem [" + std::to_string(c.which) +
                            "]: Decoded data extends past image buffer. Encoded data appears "
                            "corrupt or non-standard.\n");
}

// A run of exactly 289 fits, and so does 288 plus one coefficient. With all 289 filled, any
// further coefficient, plain or with 8 or 16 extra bits, trips check 1. Plain runs past the end
// trip 2 (250 + 40 = 290); 8-bit runs trip 3 (255 + 35 = 290); a 16-bit run alone over 289 trips
// 4.
INSTANTIATE_TEST_SUITE_P(Table, WsqOverflow,
                         testing::Values(OverflowCase{{{106, 16, 289}}, 0},
                                         OverflowCase{{{106, 16, 288}, {181, 0, 0}}, 0},
                                         OverflowCase{{{106, 16, 289}, {181, 0, 0}}, 1},
                                         OverflowCase{{{106, 16, 289}, {101, 8, 7}}, 1},
                                         OverflowCase{{{106, 16, 289}, {104, 16, 7}}, 1},
                                         OverflowCase{{{106, 16, 250}, {40, 0, 0}}, 2},
                                         OverflowCase{{{106, 16, 289}, {1, 0, 0}}, 2},
                                         OverflowCase{{{105, 8, 255}, {105, 8, 35}}, 3},
                                         OverflowCase{{{106, 16, 290}}, 4},
                                         OverflowCase{{{106, 16, 0xFFFF}}, 4}));

// A long block of every kind of symbol, with codes of 1 to 16 bits and
// extra bits full of 0xFF (stuffed zeros): the coefficients as the
// alphabet defines them, and the same errors after it as after a short one.
struct LongBlockCase {
  const char* name;
  // Only the name, the trailing symbol, and the expected code and message vary between cases.
  Symbol last;  // after the block (sym 0: none); bits -1: the remaining count + 1
  int rc;
  const char* message;
};

class WsqLongBlock : public testing::TestWithParam<LongBlockCase> {};

// 512 by 512 gives 262144 coefficients. The random block stays 50000 short of that, so only the
// trailing symbol can overflow.
TEST_P(WsqLongBlock, CoefficientsAndEnd) {
  const LongBlockCase& c = GetParam();
  auto t = frame_tables(512, 512);
  const std::size_t capacity = 512 * 512;
  // Skewed counts: code lengths from 1 to 16.
  std::vector<long> freq(256, 1);
  // Frequencies cycling through powers of two, s mod 24, spread code lengths widely; the asserts
  // below require a code of 4 bits or less and one of 14 bits or more.
  for (int s = 1; s < 255; ++s) freq[s] = 1L << (s % 24);
  const HuffTable h = wsqtest::build_table_from_frequencies(0, freq);
  int shortest = 0, longest = 0;
  for (int len = 16; len >= 1; --len)
    if (h.counts[len - 1] != 0) shortest = len;
  for (int len = 1; len <= 16; ++len)
    if (h.counts[len - 1] != 0) longest = len;
  ASSERT_LE(shortest, 4);
  ASSERT_GE(longest, 14);
  load_table(t.get(), h);

  std::mt19937 rng(7);
  std::vector<Symbol> syms;
  std::vector<std::int16_t> expect;
  // One draw in four gives all-ones extra bits, so 0xFF bytes, and their stuffed zeros, land
  // inside the extra bits.
  auto bits = [&](int n) {
    const auto r = static_cast<unsigned>(rng());
    if (r % 4 == 0) return static_cast<std::uint16_t>(n == 8 ? 0xFF : 0xFFFF);
    return static_cast<std::uint16_t>(n == 8 ? (r >> 8) & 0xFF : (r >> 8) & 0xFFFF);
  };
  while (expect.size() < capacity - 50000) {
    const int sym = 1 + static_cast<int>(rng() % 254);
    if (sym <= 100) {
      syms.push_back({sym, 0, 0});
      expect.insert(expect.end(), static_cast<std::size_t>(sym), 0);
    } else if (sym <= 104) {
      const int n = sym <= 102 ? 8 : 16;
      const std::uint16_t b = bits(n);
      syms.push_back({sym, n, b});
      // Odd symbols 101 and 103 are positive, and 102 and 104 take the negated bits cast to int16,
      // as the alphabet cases check.
      expect.push_back(static_cast<std::int16_t>(sym % 2 == 1 ? b : -b));
    } else if (sym <= 106) {
      const int n = sym == 105 ? 8 : 16;
      // Taking the run mod 301 keeps each run at 300 zeros or fewer.
      const std::uint16_t run = static_cast<std::uint16_t>(bits(n) % 301);
      syms.push_back({sym, n, run});
      expect.insert(expect.end(), run, 0);
    } else {
      syms.push_back({sym, 0, 0});
      expect.push_back(static_cast<std::int16_t>(sym - 180));
    }
  }
  if (c.last.sym != 0) {
    Symbol last = c.last;
    // A 16-bit run of the remaining room plus one overruns by exactly one coefficient, which trips
    // check 4.
    if (c.last.nbits == 16 && c.last.bits == 0)
      last.bits = static_cast<std::uint16_t>(capacity - expect.size() + 1);
    syms.push_back(last);
  }
  const Bytes data = wsqtest::entropy_code(syms, h);
  // Decodes the same data twice, once told the array is already zero. The entry after the last
  // expected one must stay as filled, sentinel or 0.
  for (const bool zeroed : {false, true}) {
    SCOPED_TRACE(zeroed ? "zeroed" : "not zeroed");
    const BlockResult r = run_block(t.get(), 0, data, zeroed);
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.messages, c.message);
    for (std::size_t i = 0; i < expect.size(); ++i) ASSERT_EQ(r.coeffs[i], expect[i]) << i;
    EXPECT_EQ(r.coeffs[expect.size()], zeroed ? 0 : kSentinel);
  }
}

// The case names become the test names through the printer lambda.
INSTANTIATE_TEST_SUITE_P(
    Table, WsqLongBlock,
    testing::Values(LongBlockCase{"Whole", {0, 0, 0}, 0, ""},
                    LongBlockCase{"InvalidSymbol",
                                  {255, 0, 0},
                                  -52,
                                  "ERROR: huffman_decode_data_mem : Invalid code 255 (ff).\n"},
                    LongBlockCase{
                        "RunPastTheEnd",
                        {106, 16, 0},
                        -51,
                        "ERROR : huffman_decode_data_mem [4]: Decoded data extends past image "
                        "buffer. Encoded data appears corrupt or non-standard.\n"}),
    [](const testing::TestParamInfo<LongBlockCase>& i) { return std::string(i.param.name); });

// Blocks naming the same table, before and after a DHT segment that
// redefines it, and once more without: each block decodes with the table
// that the slot holds at its start.
TEST(WsqHuffman, TableRedefinedBetweenBlocks) {
  auto t = frame_tables(17, 17);
  // With h1, 181 gives 1, a run of 3 zeros follows, and 179 gives -1.
  std::vector<Symbol> first = {{181, 0, 0}, {3, 0, 0}, {179, 0, 0}};
  // With h2: 182 and 178 give 2 and -2, a run of 2 zeros follows, and 190 gives 10.
  std::vector<Symbol> second = {{182, 0, 0}, {178, 0, 0}, {2, 0, 0}, {190, 0, 0}};
  const HuffTable h1 = table_for({&first});
  const HuffTable h2 = table_for({&second});
  load_table(t.get(), h1);
  // The DHT segment sits between the first and second blocks, so only blocks after it see h2 in
  // slot 0.
  const Bytes stream = wsqtest::serialize({wsqtest::make_sob(0, wsqtest::entropy_code(first, h1)),
                                           wsqtest::make_dht({h2}),
                                           wsqtest::make_sob(0, wsqtest::entropy_code(second, h2)),
                                           wsqtest::make_sob(0, wsqtest::entropy_code(second, h2)),
                                           {wsqtest::kEOI, {}}});
  std::vector<std::int16_t> coeffs(17 * 17, kSentinel);
  trelvo::CollectingSink sink;
  const std::uint8_t* cur = stream.data();
  ASSERT_EQ(
      w::huffman_decode_data_mem(coeffs.data(), t.get(), cur, stream.data() + stream.size(), sink),
      0)
      << sink.joined();
  // The first block's 5 values, then the 5-value second block twice, each decoded with h2.
  const std::vector<std::int16_t> expect = {1, 0, 0, 0, -1, 2, -2, 0, 0, 10, 2, -2, 0, 0, 10};
  for (std::size_t i = 0; i < expect.size(); ++i) EXPECT_EQ(coeffs[i], expect[i]) << i;
  EXPECT_EQ(coeffs[expect.size()], kSentinel);
}

// With a quantization table defined and only subband 0 coded, the limit is that subband's 2 by 2
// area, not 64 by 64. A zero run of 4 passes and a run of 5 fails with -51.
TEST(WsqHuffman, MaximumLeavesOutUncodedSubbands) {
  auto t = frame_tables(64, 64);
  t->dqt.dqt_def = true;
  t->dqt.q_bin[0] = 1.0f;  // only subband 0 is coded
  const int area = t->q_tree[0].lenx * t->q_tree[0].leny;
  ASSERT_EQ(area, 4);
  for (int extra : {0, 1}) {
    std::vector<Symbol> syms = {{area + extra, 0, 0}};
    const HuffTable h = table_for({&syms});
    load_table(t.get(), h);
    const BlockResult r = run_block(t.get(), 0, wsqtest::entropy_code(syms, h));
    EXPECT_EQ(r.rc, extra == 0 ? 0 : -51) << r.messages;
  }
}

TEST(WsqHuffman, NoCodeWithinSixteenBits) {
  // One code, "0"; the data holds only 1 bits.
  HuffTable h;
  h.counts[0] = 1;
  h.values = {181};
  auto t = frame_tables(17, 17);
  load_table(t.get(), h);
  // The only code is "0"; three stuffed 0xFF bytes give 24 one bits, so no code matches within 16
  // bits.
  const BlockResult r = run_block(t.get(), 0, {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00});
  EXPECT_EQ(r.rc, w::WSQ_ERR_NO_HUFFMAN_CODE);
  EXPECT_EQ(r.messages, "ERROR : decode_symbol_wsq : no huffman code matches within 16 bits\n");
  // Fifteen 1 bits and then the marker: no error, the block just ends.
  const BlockResult r3 = run_block(t.get(), 0, {0x7F, 0xFF, 0x00});
  EXPECT_EQ(r3.rc, 0) << r3.messages;
  EXPECT_EQ(r3.coeffs[0], 1);
  EXPECT_EQ(r3.coeffs[1], kSentinel);
}

TEST(WsqHuffman, EmptyTableNeverMatches) {
  HuffTable h;  // no codes at all
  auto t = frame_tables(17, 17);
  load_table(t.get(), h);
  // With no codes, every maxcode is -1, so even zero bits match nothing.
  const BlockResult r = run_block(t.get(), 0, {0x00, 0x00});
  EXPECT_EQ(r.rc, w::WSQ_ERR_NO_HUFFMAN_CODE);
  // With no data, the first read meets the EOI marker, so the block ends with return code 0.
  const BlockResult empty = run_block(t.get(), 0, {});
  EXPECT_EQ(empty.rc, 0) << "a block without data ends at the marker";
}

TEST(WsqHuffman, BlockHeaderNamesUndefinedTable) {
  // Only slot 0 is loaded. Ids 2 and 7 are in range but undefined, and 8, 9 and 255 are out of
  // range; all fail alike with -51.
  for (int id : {2, 7, 8, 9, 255}) {
    auto t = frame_tables(17, 17);
    std::vector<Symbol> syms = {{181, 0, 0}};
    load_table(t.get(), table_for({&syms}));
    const BlockResult r = run_block(t.get(), static_cast<std::uint8_t>(id), {0x00});
    EXPECT_EQ(r.rc, -51);
    EXPECT_EQ(r.messages, "ERROR : huffman_decode_data_mem : huffman table {" + std::to_string(id) +
                              "} undefined.\n");
  }
}

namespace {
struct DhtResult {
  int rc;
  std::string messages;
  std::size_t consumed;
};

// Pads the body with extra 0xFF bytes so that reads past the segment find bytes, not the buffer
// end. consumed shows how far the reader moved.
DhtResult read_dht(const wsqtest::Segment& seg, w::DhtTable* slots, std::size_t extra = 1) {
  trelvo::CollectingSink sink;
  Bytes body = seg.body;
  body.resize(body.size() + extra, 0xFF);
  const std::uint8_t* cur = body.data();
  sink.messages.clear();
  const int rc = w::getc_dht_segment(slots, cur, body.data() + body.size(), sink);
  return {rc, wsqtest::take(sink), static_cast<std::size_t>(cur - body.data())};
}

// Three 2-bit codes (counts[1] is the count for length 2) with values first_symbol, first_symbol +
// 1 and first_symbol + 2.
HuffTable simple_table(std::uint8_t id, std::uint8_t first_symbol) {
  HuffTable h;
  h.id = id;
  h.counts[1] = 3;
  h.values = {first_symbol, static_cast<std::uint8_t>(first_symbol + 1),
              static_cast<std::uint8_t>(first_symbol + 2)};
  return h;
}
}  // namespace

TEST(WsqHuffman, TwoTablesInOneSegment) {
  w::DhtTable slots[8];
  const wsqtest::Segment seg = wsqtest::make_dht({simple_table(0, 10), simple_table(5, 20)});
  const DhtResult r = read_dht(seg, slots);
  ASSERT_EQ(r.rc, 0) << r.messages;
  // Both tables are read and the reader stops at the segment's end, before the padding.
  EXPECT_EQ(r.consumed, seg.body.size());
  EXPECT_TRUE(slots[0].tabdef);
  EXPECT_TRUE(slots[5].tabdef);
  EXPECT_EQ(slots[0].huffbits[1], 3);
  EXPECT_EQ(slots[0].huffvalues[2], 12);
  EXPECT_EQ(slots[5].huffvalues[0], 20);
  for (int i : {1, 2, 3, 4, 6, 7}) EXPECT_FALSE(slots[i].tabdef);
}

TEST(WsqHuffman, LaterTableOfADefinedSlot) {
  {
    w::DhtTable slots[8];
    const DhtResult r =
        read_dht(wsqtest::make_dht({simple_table(1, 10), simple_table(1, 20)}), slots);
    // A second table in one segment naming a slot already defined fails with -2 and prints
    // nothing.
    EXPECT_EQ(r.rc, -2);
    EXPECT_EQ(r.messages, "") << "no message";
  }
  {
    // Defined by an earlier segment of the same image.
    w::DhtTable slots[8];
    ASSERT_EQ(read_dht(wsqtest::make_dht({simple_table(2, 10)}), slots).rc, 0);
    // The slot was defined by an earlier segment, and a non-first table naming it still fails with
    // -2.
    EXPECT_EQ(read_dht(wsqtest::make_dht({simple_table(4, 10), simple_table(2, 20)}), slots).rc,
              -2);
    // The first table of a segment may replace a defined slot.
    ASSERT_EQ(read_dht(wsqtest::make_dht({simple_table(2, 30)}), slots).rc, 0);
    EXPECT_EQ(slots[2].huffvalues[0], 30);
  }
}

TEST(WsqHuffman, TableIdOutOfRange) {
  for (bool second : {false, true}) {
    w::DhtTable slots[8];
    std::vector<HuffTable> tables;
    if (second) tables.push_back(simple_table(0, 10));
    tables.push_back(simple_table(8, 10));
    const DhtResult r = read_dht(wsqtest::make_dht(tables), slots);
    // Id 8 fails the 0..7 range check whether it comes first or after a valid table.
    EXPECT_EQ(r.rc, w::WSQ_ERR_HUFFMAN_TABLE_ID);
    EXPECT_EQ(r.messages, "ERROR : getc_dht_segment : huffman table id 8 is not in 0..7\n");
  }
}

TEST(WsqHuffman, TooManyValues) {
  // 258 values: rejected; 257: accepted.
  for (int total : {257, 258}) {
    HuffTable h;
    // 255 codes of length 16 plus the rest at length 15: 257 values are accepted, and 258 fail
    // with -4.
    h.counts[15] = 255;
    h.counts[14] = static_cast<std::uint8_t>(total - 255);
    h.values.assign(static_cast<std::size_t>(total), 7);
    w::DhtTable slots[8];
    const DhtResult r = read_dht(wsqtest::make_dht({h}), slots);
    if (total == 257) {
      EXPECT_EQ(r.rc, 0) << r.messages;
    } else {
      EXPECT_EQ(r.rc, -4);
      EXPECT_EQ(r.messages,
                "ERROR : getc_huffman_table : num_hufvals (258) is largerthan MAX_HUFFCOUNTS "
                "(257)\n");
    }
  }
}

TEST(WsqHuffman, SegmentWithoutTableBytes) {
  w::DhtTable slots[8];
  // A segment holding only its length bytes has no table to read, so it fails with -2.
  const DhtResult r = read_dht(wsqtest::make_segment(wsqtest::kDHT, {}), slots);
  EXPECT_EQ(r.rc, -2);
  EXPECT_EQ(r.messages, "ERROR : getc_huffman_table : no huffman table bytes remaining\n");
}

TEST(WsqHuffman, SegmentLengthShorterThanItsTable) {
  // The length covers 10 bytes, the table takes 20: the table is read past
  // the segment, the count goes below zero and the next read fails.
  wsqtest::Segment seg = wsqtest::make_dht({simple_table(0, 10)});
  // The length bytes are set to 12, covering 10 table bytes, while the real table is longer.
  seg.body[0] = 0;
  seg.body[1] = 12;
  w::DhtTable slots[8];
  // 16 padding bytes let the over-read table find bytes beyond the segment, so the failure comes
  // from the byte count, not from the buffer end.
  const DhtResult r = read_dht(seg, slots, 16);
  EXPECT_EQ(r.rc, -2);
  EXPECT_EQ(r.messages, "ERROR : getc_huffman_table : no huffman table bytes remaining\n");
}

TEST(WsqHuffman, TruncatedTable) {
  trelvo::CollectingSink sink;
  const wsqtest::Segment seg = wsqtest::make_dht({simple_table(0, 10)});
  // Every shorter prefix of the body must fail with -39 or -40 and leave slot 0 undefined.
  for (std::size_t cut = 0; cut < seg.body.size(); ++cut) {
    Bytes body(seg.body.begin(), seg.body.begin() + static_cast<std::ptrdiff_t>(cut));
    const std::uint8_t* cur = body.data();
    w::DhtTable slots[8];
    sink.messages.clear();
    const int rc = w::getc_dht_segment(slots, cur, body.data() + body.size(), sink);
    wsqtest::take(sink);
    EXPECT_TRUE(rc == -39 || rc == -40) << cut << " " << rc;
    EXPECT_FALSE(slots[0].tabdef);
  }
}

TEST(WsqHuffman, BuiltTablesHaveNoAllOnesCode) {
  trelvo::CollectingSink sink;
  // Doubling frequencies: an unlimited code would be 30 bits deep.
  std::vector<long> freq(256, 0);
  // Symbols 1..30 with frequencies 2, 4, ..., 2^30.
  for (int s = 1; s <= 30; ++s) freq[static_cast<std::size_t>(s)] = 1L << s;
  const HuffTable h = wsqtest::build_table_from_frequencies(0, freq);
  int total = 0;
  for (int c : h.counts) total += c;
  // All 30 symbols still get codes after the length limit.
  EXPECT_EQ(total, 30);
  w::HuffCode* codes = nullptr;
  int n = 0;
  ASSERT_EQ(w::build_huffsizes(&codes, &n, h.counts, w::MAX_HUFFCOUNTS_WSQ, sink), 0);
  w::assign_huffcodes(codes);
  EXPECT_EQ(w::check_all_ones_codes(codes, n, sink), 0);
  // The last code, the longest one, reaches the 16-bit limit, yet the check above finds no
  // all-ones code.
  EXPECT_EQ(codes[n - 1].size, 16);
  std::free(codes);
  // And a block coded with it decodes.
  std::vector<Symbol> few;
  // Forty zero runs of each length 1..30 give 18600 zeros, well within the 1024 by 1024 frame.
  for (int s = 1; s <= 30; ++s)
    for (int i = 0; i < 40; ++i) few.push_back({s, 0, 0});
  auto t = frame_tables(1024, 1024);
  load_table(t.get(), h);
  const BlockResult r = run_block(t.get(), 0, wsqtest::entropy_code(few, h));
  ASSERT_EQ(r.rc, 0) << r.messages;
}
