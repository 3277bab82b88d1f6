#include "codecs/group4.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "codecs/codec.h"

namespace trelvo {

namespace {

// ---------------------------------------------------------------------------
// Run-length codes (modified Huffman codes of T.4), as bit strings.

struct RunCode {
  int run;
  const char* bits;
};

constexpr RunCode kWhiteCodes[] = {
    {0, "00110101"},     {1, "000111"},       {2, "0111"},         {3, "1000"},
    {4, "1011"},         {5, "1100"},         {6, "1110"},         {7, "1111"},
    {8, "10011"},        {9, "10100"},        {10, "00111"},       {11, "01000"},
    {12, "001000"},      {13, "000011"},      {14, "110100"},      {15, "110101"},
    {16, "101010"},      {17, "101011"},      {18, "0100111"},     {19, "0001100"},
    {20, "0001000"},     {21, "0010111"},     {22, "0000011"},     {23, "0000100"},
    {24, "0101000"},     {25, "0101011"},     {26, "0010011"},     {27, "0100100"},
    {28, "0011000"},     {29, "00000010"},    {30, "00000011"},    {31, "00011010"},
    {32, "00011011"},    {33, "00010010"},    {34, "00010011"},    {35, "00010100"},
    {36, "00010101"},    {37, "00010110"},    {38, "00010111"},    {39, "00101000"},
    {40, "00101001"},    {41, "00101010"},    {42, "00101011"},    {43, "00101100"},
    {44, "00101101"},    {45, "00000100"},    {46, "00000101"},    {47, "00001010"},
    {48, "00001011"},    {49, "01010010"},    {50, "01010011"},    {51, "01010100"},
    {52, "01010101"},    {53, "00100100"},    {54, "00100101"},    {55, "01011000"},
    {56, "01011001"},    {57, "01011010"},    {58, "01011011"},    {59, "01001010"},
    {60, "01001011"},    {61, "00110010"},    {62, "00110011"},    {63, "00110100"},
    {64, "11011"},       {128, "10010"},      {192, "010111"},     {256, "0110111"},
    {320, "00110110"},   {384, "00110111"},   {448, "01100100"},   {512, "01100101"},
    {576, "01101000"},   {640, "01100111"},   {704, "011001100"},  {768, "011001101"},
    {832, "011010010"},  {896, "011010011"},  {960, "011010100"},  {1024, "011010101"},
    {1088, "011010110"}, {1152, "011010111"}, {1216, "011011000"}, {1280, "011011001"},
    {1344, "011011010"}, {1408, "011011011"}, {1472, "010011000"}, {1536, "010011001"},
    {1600, "010011010"}, {1664, "011000"},    {1728, "010011011"},
};

constexpr RunCode kBlackCodes[] = {
    {0, "0000110111"},
    {1, "010"},
    {2, "11"},
    {3, "10"},
    {4, "011"},
    {5, "0011"},
    {6, "0010"},
    {7, "00011"},
    {8, "000101"},
    {9, "000100"},
    {10, "0000100"},
    {11, "0000101"},
    {12, "0000111"},
    {13, "00000100"},
    {14, "00000111"},
    {15, "000011000"},
    {16, "0000010111"},
    {17, "0000011000"},
    {18, "0000001000"},
    {19, "00001100111"},
    {20, "00001101000"},
    {21, "00001101100"},
    {22, "00000110111"},
    {23, "00000101000"},
    {24, "00000010111"},
    {25, "00000011000"},
    {26, "000011001010"},
    {27, "000011001011"},
    {28, "000011001100"},
    {29, "000011001101"},
    {30, "000001101000"},
    {31, "000001101001"},
    {32, "000001101010"},
    {33, "000001101011"},
    {34, "000011010010"},
    {35, "000011010011"},
    {36, "000011010100"},
    {37, "000011010101"},
    {38, "000011010110"},
    {39, "000011010111"},
    {40, "000001101100"},
    {41, "000001101101"},
    {42, "000011011010"},
    {43, "000011011011"},
    {44, "000001010100"},
    {45, "000001010101"},
    {46, "000001010110"},
    {47, "000001010111"},
    {48, "000001100100"},
    {49, "000001100101"},
    {50, "000001010010"},
    {51, "000001010011"},
    {52, "000000100100"},
    {53, "000000110111"},
    {54, "000000111000"},
    {55, "000000100111"},
    {56, "000000101000"},
    {57, "000001011000"},
    {58, "000001011001"},
    {59, "000000101011"},
    {60, "000000101100"},
    {61, "000001011010"},
    {62, "000001100110"},
    {63, "000001100111"},
    {64, "0000001111"},
    {128, "000011001000"},
    {192, "000011001001"},
    {256, "000001011011"},
    {320, "000000110011"},
    {384, "000000110100"},
    {448, "000000110101"},
    {512, "0000001101100"},
    {576, "0000001101101"},
    {640, "0000001001010"},
    {704, "0000001001011"},
    {768, "0000001001100"},
    {832, "0000001001101"},
    {896, "0000001110010"},
    {960, "0000001110011"},
    {1024, "0000001110100"},
    {1088, "0000001110101"},
    {1152, "0000001110110"},
    {1216, "0000001110111"},
    {1280, "0000001010010"},
    {1344, "0000001010011"},
    {1408, "0000001010100"},
    {1472, "0000001010101"},
    {1536, "0000001011010"},
    {1600, "0000001011011"},
    {1664, "0000001100100"},
    {1728, "0000001100101"},
};

// Make-up codes shared by both colours.
constexpr RunCode kExtendedCodes[] = {
    {1792, "00000001000"},  {1856, "00000001100"},  {1920, "00000001101"},  {1984, "000000010010"},
    {2048, "000000010011"}, {2112, "000000010100"}, {2176, "000000010101"}, {2240, "000000010110"},
    {2304, "000000010111"}, {2368, "000000011100"}, {2432, "000000011101"}, {2496, "000000011110"},
    {2560, "000000011111"},
};

// Binary code tree: node 0 is the root; a node holds a run length (leaf) or
// -1, and the indices of its children for bit 0 and bit 1 (0 = no child).
class CodeTree {
 public:
  struct Node {
    std::int16_t run = -1;
    std::array<std::int16_t, 2> child{};
  };

  template <std::size_t N>
  void add(const RunCode (&codes)[N]) {
    for (const RunCode& code : codes) {
      int node = 0;
      for (const char* p = code.bits; *p != '\0'; ++p) {
        const int bit = *p - '0';
        auto& next = nodes_[static_cast<std::size_t>(node)].child[static_cast<std::size_t>(bit)];
        if (next == 0) {
          next = static_cast<std::int16_t>(size_++);
        }
        node = next;
      }
      nodes_[static_cast<std::size_t>(node)].run = static_cast<std::int16_t>(code.run);
    }
  }

  const Node& node(int index) const noexcept { return nodes_[static_cast<std::size_t>(index)]; }

 private:
  // 104 codes of at most 13 bits need far fewer nodes than this.
  std::array<Node, 512> nodes_{};
  int size_ = 1;
};

// The run-length codes as lookup tables: one entry for every value of the
// next kWhiteBits (kBlackBits) bits, (code length << 12) | run length, or 0
// when those bits begin no code. Built from the trees, so both agree.
constexpr int kWhiteBits = 12;  // longest white code
constexpr int kBlackBits = 13;  // longest black code

struct CodeTables {
  CodeTree white_tree;
  CodeTree black_tree;
  std::array<std::uint16_t, std::size_t{1} << kWhiteBits> white{};
  std::array<std::uint16_t, std::size_t{1} << kBlackBits> black{};

  CodeTables() {
    white_tree.add(kWhiteCodes);
    white_tree.add(kExtendedCodes);
    black_tree.add(kBlackCodes);
    black_tree.add(kExtendedCodes);
    fill(white_tree, kWhiteBits, white.data());
    fill(black_tree, kBlackBits, black.data());
  }

  static void fill(const CodeTree& tree, int bits, std::uint16_t* table) {
    for (std::uint32_t value = 0; value < (1u << bits); ++value) {
      int node = 0;
      std::uint16_t entry = 0;
      for (int length = 1; length <= bits; ++length) {
        node = tree.node(node).child[(value >> (bits - length)) & 1u];
        if (node == 0) {
          break;
        }
        if (tree.node(node).run >= 0) {
          entry = static_cast<std::uint16_t>((length << 12) | tree.node(node).run);
          break;
        }
      }
      table[value] = entry;
    }
  }
};

const CodeTables& code_tables() {
  static const CodeTables tables;
  return tables;
}

// ---------------------------------------------------------------------------

enum class Mode : std::uint8_t { Pass, Horizontal, Vertical, EndOfBlock };

// The mode code that the next seven bits begin: 1 V0 | 011 VR1 | 010 VL1 |
// 001 H | 0001 P | 000011 VR2 | 000010 VL2 | 0000011 VR3 | 0000010 VL3 |
// 000000 the start of the end-of-block code.
struct ModeCode {
  Mode mode = Mode::Pass;
  std::int8_t offset = 0;
  std::uint8_t length = 0;
};

constexpr int kModeBits = 7;

constexpr std::array<ModeCode, 1u << kModeBits> make_mode_codes() {
  std::array<ModeCode, 1u << kModeBits> codes{};
  for (unsigned value = 0; value < codes.size(); ++value) {
    int zeros = 0;
    while (zeros < kModeBits && ((value >> (kModeBits - 1 - zeros)) & 1u) == 0) {
      ++zeros;
    }
    ModeCode& c = codes[value];
    if (zeros >= 6) {
      c = {Mode::EndOfBlock, 0, 6};
    } else if (zeros == 0) {
      c = {Mode::Vertical, 0, 1};
    } else if (zeros == 2) {
      c = {Mode::Horizontal, 0, 3};
    } else if (zeros == 3) {
      c = {Mode::Pass, 0, 4};
    } else {
      // 01x, 00001x, 000001x: the bit after the leading 1 gives the side.
      const int size = zeros == 1 ? 1 : zeros - 2;
      const int length = zeros + 2;
      const bool right = ((value >> (kModeBits - length)) & 1u) != 0;
      c = {Mode::Vertical, static_cast<std::int8_t>(right ? size : -size),
           static_cast<std::uint8_t>(length)};
    }
  }
  return codes;
}

constexpr std::array<ModeCode, 1u << kModeBits> kModeCodes = make_mode_codes();

constexpr int kWhite = 0;  // the colour at the start of a row; 1 is black

// Room for the changing elements of one row beyond its width.
constexpr int kListSlack = 25;
// Entries equal to the width that close a decoded line: the three the code
// needs, and more so that b1 and b2 (which run at most five entries past the
// last changing element) are read without a bounds check.
constexpr int kClosingEntries = 11;
// Entries allocated per list: the coding line is refused once it holds
// width + kListSlack - 4 elements, so its closing entries always fit.
constexpr std::size_t list_entries(int width) noexcept {
  return static_cast<std::size_t>(width) + kListSlack + kClosingEntries;
}

// Reads the input most significant bit first through a 64-bit window.
class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::size_t length) noexcept : data_(data), length_(length) {}

  // Makes at least 56 bits available, or every bit that is left.
  void refill() noexcept {
    if (next_ + 8 <= length_) {
      std::uint64_t word = 0;
      std::memcpy(&word, data_ + next_, 8);
      word = big_endian(word);
      // The bits below the whole bytes taken are those of the next byte and
      // land where that byte will go at the next refill: or-ing them twice
      // changes nothing.
      window_ |= word >> count_;
      const int taken = (63 - count_) >> 3;
      next_ += static_cast<std::size_t>(taken);
      count_ += taken * 8;
    } else {
      while (count_ <= 55 && next_ < length_) {
        window_ |= static_cast<std::uint64_t>(data_[next_++]) << (56 - count_);
        count_ += 8;
      }
    }
  }

  // Bits available; after refill() a count below 56 is all the input left.
  int count() const noexcept { return count_; }
  // The next n bits (1 <= n <= count()) as a number.
  std::uint32_t peek(int n) const noexcept {
    return static_cast<std::uint32_t>(window_ >> (64 - n));
  }
  void skip(int n) noexcept {
    window_ <<= n;
    count_ -= n;
  }
  // The next bit, or -1 at the end of the input.
  int read_bit() noexcept {
    if (count_ == 0) {
      refill();
      if (count_ == 0) {
        return -1;
      }
    }
    const int bit = static_cast<int>(window_ >> 63);
    skip(1);
    return bit;
  }

 private:
  static std::uint64_t big_endian(std::uint64_t word) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
      return __builtin_bswap64(word);
    } else {
      return word;
    }
  }

  const std::uint8_t* data_;
  std::size_t length_;
  std::size_t next_ = 0;  // next byte to bring into the window
  std::uint64_t window_ = 0;
  int count_ = 0;
};

// Sets (black) or clears (white) the bits [from, to) of a bit stream, most
// significant bit first; whole bytes are written at once.
template <bool kSet>
void fill_bits(std::uint8_t* out, std::size_t from, std::size_t to) noexcept {
  const std::size_t first = from >> 3;
  const std::size_t last = (to - 1) >> 3;
  const auto head = static_cast<std::uint8_t>(0xFFu >> (from & 7));
  const auto tail = static_cast<std::uint8_t>(0xFF00u >> (((to - 1) & 7) + 1));
  const auto put = [out](std::size_t at, std::uint8_t mask) {
    out[at] = kSet ? static_cast<std::uint8_t>(out[at] | mask)
                   : static_cast<std::uint8_t>(out[at] & ~mask);
  };
  if (first == last) {
    put(first, static_cast<std::uint8_t>(head & tail));
    return;
  }
  put(first, head);
  const std::size_t whole = last - first - 1;
  constexpr std::uint8_t kByte = kSet ? 0xFF : 0x00;
  if (whole >= 16) {
    std::memset(out + first + 1, kByte, whole);
  } else {
    for (std::size_t i = first + 1; i < last; ++i) {
      out[i] = kByte;
    }
  }
  put(last, tail);
}

// Sets the bits [from, to) of a bit stream of `size` bytes: a run that fits
// in one 64-bit window is or-ed into the eight bytes from its first one.
inline void set_bits(std::uint8_t* out, std::size_t size, std::size_t from,
                     std::size_t to) noexcept {
  const std::size_t first = from >> 3;
  const std::size_t n = to - from;
  if (n <= 56 && first + 8 <= size) {
    const unsigned shift = static_cast<unsigned>(from & 7);
    const std::uint64_t mask = (~std::uint64_t{0} << (64 - n)) >> shift;
    std::uint64_t word = 0;
    std::memcpy(&word, out + first, 8);
    if constexpr (std::endian::native == std::endian::little) {
      word |= __builtin_bswap64(mask);
    } else {
      word |= mask;
    }
    std::memcpy(out + first, &word, 8);
    return;
  }
  fill_bits<true>(out, from, to);
}

class Decoder {
 public:
  // Row y of the output starts at bit y * row_pitch_bits. `clear_rows`: the
  // white bits must be written too (otherwise the rows are known to be zero).
  Decoder(const std::uint8_t* input, std::size_t input_length, int width, std::uint8_t* output,
          std::size_t output_size, std::size_t row_pitch_bits, bool clear_rows,
          std::int32_t* reference, std::int32_t* coding)
      : reader_(input, input_length),
        output_(output),
        output_size_(output_size),
        row_pitch_bits_(row_pitch_bits),
        clear_rows_(clear_rows),
        width_(width),
        capacity_(width + kListSlack),
        reference_(reference),
        coding_(coding),
        tables_(code_tables()) {
    // The line above the first row is an imaginary white line.
    reference_[0] = -1;
    for (int i = 1; i <= kClosingEntries; ++i) {
      reference_[i] = width_;
    }
    coding_[0] = -1;
  }

  // Decodes row `row`. Sets end_of_block when the row was the end-of-block code.
  int decode_row(int row, bool& end_of_block) noexcept;

  // Closes the row just decoded and makes it the reference for the next one.
  void next_row() noexcept {
    for (int i = 1; i <= kClosingEntries; ++i) {
      coding_[count_ + i] = width_;
    }
    std::swap(reference_, coding_);
    count_ = 0;
    coding_[0] = -1;
  }

 private:
  int read_mode_slowly(ModeCode& code) noexcept;
  int read_end_of_block() noexcept;
  int read_run(int colour, int limit, int& run) noexcept;
  int read_code_slowly(int colour, int& length) noexcept;
  void write_row(int row, int end) noexcept;
  int append(int position) noexcept {
    if (count_ + 1 + 3 >= capacity_) {
      return kGroup4LineOverflow;
    }
    coding_[++count_] = position;
    return kGroup4Ok;
  }
  std::int32_t reference_at(int index) const noexcept { return reference_[index]; }
  // Moves b1 to the first changing element of the reference line right of a0
  // that starts a run of the colour opposite to the current one.
  int next_b1(int index, int a0, int colour) const noexcept {
    const int parity = colour == kWhite ? 1 : 0;
    if ((index & 1) != parity) {
      --index;  // the element just before the old b1 is the earliest candidate
    }
    while (reference_at(index) <= a0 && reference_at(index) < width_) {
      index += 2;
    }
    return index;
  }

  BitReader reader_;
  std::uint8_t* output_;
  std::size_t output_size_;
  std::size_t row_pitch_bits_;
  bool clear_rows_;
  int width_;
  int capacity_;
  std::int32_t* reference_;
  std::int32_t* coding_;
  int count_ = 0;
  const CodeTables& tables_;
};

// The mode code bit by bit, for the last bits of the input.
int Decoder::read_mode_slowly(ModeCode& code) noexcept {
  int zeros = 0;
  for (;;) {
    const int bit = reader_.read_bit();
    if (bit < 0) {
      return kGroup4Truncated;
    }
    if (bit == 1) {
      break;
    }
    if (++zeros == 6) {
      code = {Mode::EndOfBlock, 0, 6};
      return kGroup4Ok;
    }
  }
  switch (zeros) {
    case 0:
      code = {Mode::Vertical, 0, 1};
      return kGroup4Ok;
    case 2:
      code = {Mode::Horizontal, 0, 3};
      return kGroup4Ok;
    case 3:
      code = {Mode::Pass, 0, 4};
      return kGroup4Ok;
    default: {
      const int bit = reader_.read_bit();
      if (bit < 0) {
        return kGroup4Truncated;
      }
      const int size = zeros == 1 ? 1 : zeros - 2;  // 1, 2 or 3
      code = {Mode::Vertical, static_cast<std::int8_t>(bit == 1 ? size : -size), 0};
      return kGroup4Ok;
    }
  }
}

int Decoder::read_end_of_block() noexcept {
  // Six zeros are read; the rest of the first end-of-line code and a second
  // one must follow: 000001 000000000001. A wrong bit is an invalid code
  // even when the input ends after it.
  constexpr std::uint32_t kRest = 0b000001000000000001u;
  constexpr int kRestBits = 18;
  reader_.refill();
  const int n = std::min(reader_.count(), kRestBits);
  if (n > 0 && reader_.peek(n) != kRest >> (kRestBits - n)) {
    return kGroup4InvalidCode;
  }
  if (n < kRestBits) {
    return kGroup4Truncated;
  }
  reader_.skip(kRestBits);
  return kGroup4Ok;
}

// One run-length code bit by bit through the tree, for the last bits of the input.
int Decoder::read_code_slowly(int colour, int& length) noexcept {
  const CodeTree& tree = colour == kWhite ? tables_.white_tree : tables_.black_tree;
  int node = 0;
  while (tree.node(node).run < 0) {
    const int bit = reader_.read_bit();
    if (bit < 0) {
      return kGroup4Truncated;
    }
    node = tree.node(node).child[static_cast<std::size_t>(bit)];
    if (node == 0) {
      return kGroup4InvalidCode;
    }
  }
  length = tree.node(node).run;
  return kGroup4Ok;
}

int Decoder::read_run(int colour, int limit, int& run) noexcept {
  const std::uint16_t* table = colour == kWhite ? tables_.white.data() : tables_.black.data();
  const int bits = colour == kWhite ? kWhiteBits : kBlackBits;
  int total = 0;
  for (;;) {
    if (reader_.count() < bits) {
      reader_.refill();
    }
    int length = 0;
    if (reader_.count() >= bits) {
      const std::uint16_t entry = table[reader_.peek(bits)];
      if (entry == 0) {
        return kGroup4InvalidCode;
      }
      reader_.skip(entry >> 12);
      length = entry & 0xFFF;
    } else if (int rc = read_code_slowly(colour, length); rc != kGroup4Ok) {
      return rc;
    }
    total += length;
    if (total > limit) {
      return kGroup4BadRun;
    }
    if (length < 64) {
      run = total;
      return kGroup4Ok;
    }
  }
}

// Writes the pixels [0, end) of row `row` from the changing elements of the
// coding line: white from the start, toggling at every element.
void Decoder::write_row(int row, int end) noexcept {
  if (end <= 0) {
    return;
  }
  const std::size_t base = static_cast<std::size_t>(row) * row_pitch_bits_;
  if (clear_rows_) {
    fill_bits<false>(output_, base, base + static_cast<std::size_t>(end));
  }
  for (int i = 1; i <= count_; i += 2) {
    const int from = coding_[i];
    const int to = i + 1 <= count_ ? coding_[i + 1] : end;
    if (to > from) {
      set_bits(output_, output_size_, base + static_cast<std::size_t>(from),
               base + static_cast<std::size_t>(to));
    }
  }
}

int Decoder::decode_row(int row, bool& end_of_block) noexcept {
  end_of_block = false;
  int a0 = 0;
  int colour = kWhite;
  int b1 = 1;
  bool at_start = true;  // a0 still stands before the first pixel
  int rc = kGroup4Ok;
  while (a0 < width_) {
    if (reader_.count() < 32) {
      reader_.refill();
    }
    ModeCode code;
    if (reader_.count() >= kModeBits) {
      code = kModeCodes[reader_.peek(kModeBits)];
      reader_.skip(code.length);
    } else if (rc = read_mode_slowly(code); rc != kGroup4Ok) {
      break;
    }
    if (code.mode == Mode::Vertical) {
      const int a1 = reference_at(b1) + code.offset;
      if (a1 < a0 || a1 > width_) {
        rc = kGroup4BadRun;
        break;
      }
      a0 = a1;
      colour ^= 1;
      if (rc = append(a0); rc != kGroup4Ok) {
        break;
      }
      b1 = next_b1(b1, a0, colour);
    } else if (code.mode == Mode::Horizontal) {
      for (int i = 0; i < 2 && rc == kGroup4Ok; ++i) {
        int run = 0;
        rc = read_run(colour, width_ - a0, run);
        if (rc == kGroup4Ok) {
          a0 += run;
          colour ^= 1;
          rc = append(a0);
        }
      }
      if (rc != kGroup4Ok) {
        break;
      }
      b1 = next_b1(b1, a0, colour);
    } else if (code.mode == Mode::Pass) {
      const int b2 = reference_at(b1 + 1);
      if (b2 < a0) {
        rc = kGroup4BadRun;
        break;
      }
      a0 = b2;
      b1 = next_b1(b1 + 2, a0, colour);
    } else {
      if (rc = read_end_of_block(); rc != kGroup4Ok) {
        break;
      }
      if (!at_start) {
        rc = kGroup4Truncated;  // the block ends inside a row
        break;
      }
      end_of_block = true;
      return kGroup4Ok;
    }
    at_start = false;
  }
  // The pixels decoded so far, also those of a row that failed.
  write_row(row, a0);
  return rc;
}

// Decodes at most `height` rows into `output`, row y starting at bit
// y * row_pitch_bits, in a buffer of output_size bytes (runs may be or-ed in
// through 8-byte windows that reach past the row, never past the buffer);
// `rows` receives the rows decoded. `clear_rows`: white
// bits are written too, else the rows must be zero beforehand. Geometry and
// capacity are the caller's to check.
int run_decoder(const std::uint8_t* input, std::size_t input_length, int width, int height,
                std::uint8_t* output, std::size_t output_size, std::size_t row_pitch_bits,
                bool clear_rows, int& rows) noexcept {
  rows = 0;
  const std::size_t list_size = list_entries(width);
  std::unique_ptr<std::int32_t[]> lists(new (std::nothrow) std::int32_t[2 * list_size]);
  if (!lists) {
    return kGroup4NoMemory;
  }
  Decoder decoder(input, input_length, width, output, output_size, row_pitch_bits, clear_rows,
                  lists.get(), lists.get() + list_size);
  while (rows < height) {
    bool end_of_block = false;
    const int rc = decoder.decode_row(rows, end_of_block);
    if (rc != kGroup4Ok) {
      return rc;
    }
    if (end_of_block) {
      break;
    }
    ++rows;
    decoder.next_row();
  }
  return kGroup4Ok;
}

// The list sizes (width + slack + closing entries) must stay within int.
bool valid_geometry(int width, int height) noexcept {
  return width > 0 && height > 0 && width <= (1 << 30);
}

}  // namespace

const char* group4_failure_text(int code) noexcept {
  switch (code) {
    case kGroup4Ok:
    case kGroup4NoImageMemory:
      return "";
    case kGroup4NullInput:
      return "\nNo memory allocated for input data!\n";
    case kGroup4NullOutput:
      return "\nNo memory allocated for decompressed data!\n";
    case kGroup4BadGeometry:
      return "ERROR : decompress_group4 : invalid image width or height\n";
    case kGroup4OutputTooSmall:
      return "ERROR : decompress_group4 : output buffer too small\n";
    case kGroup4NoMemory:
      return "ERROR : decompress_group4 : no memory for the line buffers\n";
    case kGroup4Truncated:
      return "ERROR : decompress_group4 : compressed data ended too early\n";
    case kGroup4InvalidCode:
      return "ERROR : decompress_group4 : invalid code\n";
    case kGroup4BadRun:
      return "ERROR : decompress_group4 : run outside the row\n";
    case kGroup4LineOverflow:
      return "ERROR : decompress_group4 : too many changes in a row\n";
    default:
      return "ERROR : decompress_group4 : decoding failed\n";
  }
}

std::size_t group4_output_bytes(int width, int height) noexcept {
  if (width <= 0 || height <= 0) {
    return 0;
  }
  const auto bits =
      static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height);
  return static_cast<std::size_t>((bits + 7) / 8);
}

int decompress_group4(const std::uint8_t* input, std::size_t input_length, int width, int height,
                      std::uint8_t* output, std::size_t output_capacity, std::size_t* output_size,
                      DiagnosticSink& sink) noexcept {
  if (output_size != nullptr) {
    *output_size = 0;
  }
  int rc = kGroup4Ok;
  int rows = 0;
  if (input == nullptr) {
    rc = kGroup4NullInput;
  } else if (output == nullptr) {
    rc = kGroup4NullOutput;
  } else if (!valid_geometry(width, height)) {
    rc = kGroup4BadGeometry;
  } else if (output_capacity < group4_output_bytes(width, height)) {
    rc = kGroup4OutputTooSmall;
  } else {
    rc = run_decoder(input, input_length, width, height, output, output_capacity,
                     static_cast<std::size_t>(width), true, rows);
    if (output_size != nullptr) {
      *output_size = group4_output_bytes(width, rows);
    }
  }
  if (rc != kGroup4Ok) {
    sink.message(group4_failure_text(rc));
  }
  return rc;
}

namespace codecs {

Decoded decode_group4(Bytes bytes, const ImageHint& hint, DiagnosticSink& sink) {
  // One result object returned from every path, so that it is built in place.
  Decoded result;
  const int width = hint.width;
  const int height = hint.height;
  int rc = kGroup4Ok;
  if (!valid_geometry(width, height) || width > Bitmap::kMaxDimension ||
      height > Bitmap::kMaxDimension) {
    rc = kGroup4BadGeometry;
  } else {
    try {
      result.image.create(PixelFormat::Bit1, width, height);
    } catch (const std::exception&) {
      rc = kGroup4NoImageMemory;
    }
  }
  if (rc == kGroup4Ok) {
    // Set bits are black: entry 0 white, entry 1 black.
    result.image.set_palette_entry(0, PaletteEntry{255, 255, 255, 0});
    result.image.set_palette_entry(1, PaletteEntry{0, 0, 0, 0});
    // An empty field is decoded as a stream that ends at once.
    static const std::uint8_t nothing = 0;
    const std::uint8_t* input = bytes.empty() ? &nothing : bytes.data();
    int rows = 0;
    // The bitmap's rows start out zero (white): only black runs are written.
    rc = run_decoder(input, bytes.size(), width, height, result.image.pixels(),
                     result.image.stride() * static_cast<std::size_t>(height),
                     result.image.stride() * 8, false, rows);
  }
  if (rc != kGroup4Ok) {
    result.code = rc;
    result.message = group4_failure_text(rc);
    // A fault inside the stream keeps the rows decoded before it (the rest
    // white), as a damaged fax is still shown; without an image there is
    // nothing to keep.
    if (!result.message.empty()) {
      sink.message(result.message);
    }
  }
  return result;
}

}  // namespace codecs

}  // namespace trelvo
