/*
 * Tests read_tiff_group4, which finds the size, fill order, photometric value and strips of a
 * Group 4 TIFF without copying the strips. A corpus signature and files written by libtiff are
 * read and compared with what libtiff itself reports, down to each strip's bytes and each decoded
 * pixel, decoding the strips with the library's Group 4 decoder. Hand-built directories check that
 * damaged or unsupported containers are refused, and every prefix and many one-byte changes of
 * real files check that whatever is accepted keeps its strips inside the input and its strip rows
 * adding up to the height.
 */
#include "codecs/tiff.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "codec_fixtures.h"
#include "codecs/group4.h"
#include "media_fixtures.h"

namespace trelvo::codecs {
namespace {

using testing::ByteVector;

Bytes view(const ByteVector& v) { return Bytes(v.data(), v.size()); }

// Every strip lies inside `bytes`.
bool strips_inside(const TiffGroup4& t, Bytes bytes) {
  for (Bytes s : t.strips) {
    if (s.data() < bytes.data() || s.data() + s.size() > bytes.data() + bytes.size()) return false;
  }
  return true;
}

// Decodes every strip with the library's Group 4 decoder into one bit image
// (rows unpadded, most significant bit first). Empty on a decoder failure.
std::vector<std::uint8_t> decode_strips(const TiffGroup4& t) {
  // Starts all white (zero) so only set bits need writing.
  std::vector<std::uint8_t> all(group4_output_bytes(t.width, t.height), 0);
  std::size_t first_row = 0;
  for (std::size_t i = 0; i < t.strips.size(); ++i) {
    const int rows = t.strip_rows(i);
    // Fill order 2 stores each byte's bits reversed; msb_first undoes that before decoding.
    const ByteVector data = msb_first(t.strips[i], t.fill_order);
    std::vector<std::uint8_t> out(group4_output_bytes(t.width, rows));
    std::size_t size = 0;
    CollectingSink sink;
    // A nonzero return is a decoder failure, and the empty result tells callers.
    if (decompress_group4(data.data(), data.size(), t.width, rows, out.data(), out.size(), &size,
                          sink) != 0) {
      return {};
    }
    const std::size_t width = static_cast<std::size_t>(t.width);
    // Each strip's output bits run on without row padding, so they are copied to the bit offset
    // first_row * width of the whole picture.
    for (std::size_t bit = 0; bit < width * static_cast<std::size_t>(rows); ++bit) {
      if (testing::packed_bit(out, bit)) {
        const std::size_t at = first_row * width + bit;
        all[at / 8] = static_cast<std::uint8_t>(all[at / 8] | (0x80u >> (at % 8)));
      }
    }
    first_row += static_cast<std::size_t>(rows);
  }
  return all;
}

// The container read agrees with what libtiff reads from the same file.
void expect_like_libtiff(const ByteVector& file, const TiffGroup4& t) {
  const auto facts = testing::libtiff_read(file);
  ASSERT_TRUE(facts.opened);
  EXPECT_EQ(static_cast<std::uint32_t>(t.width), facts.width);
  EXPECT_EQ(static_cast<std::uint32_t>(t.height), facts.height);
  EXPECT_EQ(t.fill_order, facts.fill_order);
  EXPECT_EQ(t.photometric, facts.photometric);
  // TIFF compression 4 is CCITT T.6 (Group 4).
  EXPECT_EQ(facts.compression, 4);
  ASSERT_EQ(t.strips.size(), facts.raw_strips.size());
  for (std::size_t i = 0; i < t.strips.size(); ++i) {
    // The strips must be the very bytes libtiff reads, not merely decode alike.
    EXPECT_EQ(ByteVector(t.strips[i].begin(), t.strips[i].end()), facts.raw_strips[i])
        << "strip " << i;
  }
  // libtiff's own decode: rows padded to whole bytes, the fill order undone.
  const auto bits = decode_strips(t);
  ASSERT_FALSE(bits.empty());
  ASSERT_FALSE(facts.decoded.empty());
  // libtiff pads each row to whole bytes: width 77 gives 10 bytes a row.
  const std::size_t row_bytes = (static_cast<std::size_t>(t.width) + 7) / 8;
  for (int y = 0; y < t.height; ++y) {
    for (int x = 0; x < t.width; ++x) {
      const std::size_t bit = static_cast<std::size_t>(y) * static_cast<std::size_t>(t.width) +
                              static_cast<std::size_t>(x);
      const int theirs = (facts.decoded[static_cast<std::size_t>(y) * row_bytes +
                                        static_cast<std::size_t>(x) / 8] >>
                          (7 - x % 8)) &
                         1;
      ASSERT_EQ(testing::packed_bit(bits, bit), theirs) << "pixel " << x << "," << y;
    }
  }
}

ByteVector read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVector((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The TIFF inside the corpus file: from its header to the end of the file
// (the signature record is the file's last).
ByteVector corpus_tiff() {
  const ByteVector file = read_file(std::string(TRELVO_CORPUS_DIR) + "/type-8-sig-fax.an2");
  // Takes the first offset where a TIFF header is recognized, so bytes before it are skipped and
  // everything after it kept.
  for (std::size_t i = 0; i + 4 <= file.size(); ++i) {
    if (is_tiff(Bytes(file.data() + i, file.size() - i)))
      return ByteVector(file.begin() + static_cast<std::ptrdiff_t>(i), file.end());
  }
  return {};
}

TEST(Tiff, CorpusSignatureLikeLibtiff) {
  const ByteVector tiff = corpus_tiff();
  if (tiff.empty())
    GTEST_SKIP() << "corpus file type-8-sig-fax.an2 not found in " << TRELVO_CORPUS_DIR;
  const auto t = read_tiff_group4(view(tiff));
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->width, 200);
  EXPECT_EQ(t->height, 60);
  EXPECT_EQ(t->strips.size(), 1u);
  // The stated rows per strip exceed the height, and the reader keeps at most the height.
  EXPECT_EQ(t->rows_per_strip, 60);  // the file states 327
  EXPECT_EQ(t->photometric, 1);      // black is zero: T.6 black runs are the paper
  expect_like_libtiff(tiff, *t);
  // Most of a signature is paper: with black-is-zero, most decoded bits are set.
  const auto bits = decode_strips(*t);
  std::size_t set = 0;
  for (std::size_t b = 0; b < 200u * 60u; ++b)
    set += static_cast<std::size_t>(testing::packed_bit(bits, b));
  // Checks that more than three quarters of the 12000 decoded bits are set.
  EXPECT_GT(set, 200u * 60u * 3 / 4);
}

struct MadeCase {
  const char* name;
  int width, height;
  bool big_endian;
  // A rows_per_strip of 0 means one strip for the whole height, as the test below computes.
  int fill_order, photometric, rows_per_strip;
};

TEST(Tiff, FilesWrittenByLibtiff) {
  const MadeCase cases[] = {
      {"little-endian, one strip", 200, 60, false, 1, 0, 0},
      {"big-endian, one strip", 200, 60, true, 1, 0, 0},
      {"fill order 2", 77, 31, false, 2, 0, 0},
      {"fill order 2, big-endian, strips of 8 rows", 77, 31, true, 2, 0, 8},
      {"strips of one row", 13, 9, false, 1, 0, 1},
      {"strips of 7 rows, last one short", 130, 40, true, 1, 1, 7},
      {"black is zero", 64, 20, false, 1, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image =
        testing::page_image(c.width, c.height, static_cast<unsigned>(c.width + c.height));
    testing::TiffParams params;
    params.width = c.width;
    params.height = c.height;
    params.pixels = image.pixels;
    params.big_endian = c.big_endian;
    params.fill_order = c.fill_order;
    params.photometric = c.photometric;
    params.rows_per_strip = c.rows_per_strip;
    const ByteVector file = testing::libtiff_write_group4(params);
    ASSERT_TRUE(is_tiff(view(file)));
    // The first header byte gives the byte order: MM big-endian, II little-endian.
    EXPECT_EQ(file[0], c.big_endian ? 'M' : 'I');
    const auto t = read_tiff_group4(view(file));
    ASSERT_TRUE(t.has_value());
    const int rows = c.rows_per_strip > 0 ? c.rows_per_strip : c.height;
    EXPECT_EQ(t->rows_per_strip, rows);
    // Strips are the height divided by the strip rows, rounded up: 40 rows in strips of 7 gives 6
    // strips, the last holding 5 rows.
    EXPECT_EQ(t->strips.size(), static_cast<std::size_t>((c.height + rows - 1) / rows));
    int total = 0;
    for (std::size_t i = 0; i < t->strips.size(); ++i) total += t->strip_rows(i);
    EXPECT_EQ(total, c.height);
    expect_like_libtiff(file, *t);
    // The strips hold the picture that was written.
    const auto bits = decode_strips(*t);
    // -1 means no pixel differs.
    ASSERT_EQ(testing::first_mismatch(image, bits, c.height), -1);
  }
}

// ---- damaged and unsupported containers ----

// A classic TIFF with one directory of the given entries (tag, type, count,
// value or offset), then `tail` at offset `tail_at`.
struct Entry {
  std::uint16_t tag, type;
  std::uint32_t count, value;
};

// Writes the header and first-directory offset, zero-pads up to that offset, then the entry count,
// 12 bytes for each entry, a zero next-directory offset and finally the strip bytes, all in the
// chosen byte order.
class TiffBuilder {
 public:
  explicit TiffBuilder(bool big) : big_(big) {}
  ByteVector build(const std::vector<Entry>& entries, std::uint32_t ifd = 8,
                   const ByteVector& strip = {}) const {
    ByteVector v = big_ ? ByteVector{'M', 'M', 0, 42} : ByteVector{'I', 'I', 42, 0};
    put32(v, ifd);
    // An offset below 8 cuts the vector back, so the entries overwrite the offset field and the
    // header's end.
    v.resize(ifd, 0);
    put16(v, static_cast<std::uint16_t>(entries.size()));
    for (const auto& e : entries) {
      put16(v, e.tag);
      put16(v, e.type);
      put32(v, e.count);
      // A single SHORT sits left-justified in the 4-byte value field, its two bytes then two zero
      // bytes, in either byte order.
      if (e.type == 3 && e.count == 1) {
        put16(v, static_cast<std::uint16_t>(e.value));
        put16(v, 0);
      } else {
        put32(v, e.value);
      }
    }
    put32(v, 0);
    v.insert(v.end(), strip.begin(), strip.end());
    return v;
  }
  void put16(ByteVector& v, std::uint16_t x) const {
    if (big_)
      v.insert(v.end(), {static_cast<std::uint8_t>(x >> 8), static_cast<std::uint8_t>(x)});
    else
      v.insert(v.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x >> 8)});
  }
  void put32(ByteVector& v, std::uint32_t x) const {
    // Big-endian writes the high half first, little-endian the low half.
    put16(v, static_cast<std::uint16_t>(big_ ? x >> 16 : x));
    put16(v, static_cast<std::uint16_t>(big_ ? x : x >> 16));
  }

 private:
  bool big_;
};

// The directory of a sound 16 x 4 image whose one strip of `strip_size`
// bytes follows the directory.
std::vector<Entry> sound_entries(std::uint32_t strip_size) {
  // Header 8 + count 2 + nine 12-byte entries + next offset 4 = 122, right where build appends the
  // strip.
  const std::uint32_t strip_at = 8 + 2 + 9 * 12 + 4;
  // Tags: 256 width, 257 length, 258 bits per sample, 259 compression (4), 262 photometric, 273
  // strip offsets, 277 samples per pixel, 278 rows per strip, 279 strip byte counts.
  return {{256, 3, 1, 16}, {257, 3, 1, 4}, {258, 3, 1, 1},
          {259, 3, 1, 4},  {262, 3, 1, 0}, {273, 4, 1, strip_at},
          {277, 3, 1, 1},  {278, 3, 1, 4}, {279, 4, 1, strip_size}};
}

// Replaces the first entry with this tag in place, keeping the order; a new tag is appended and
// makes the directory one entry longer.
std::vector<Entry> with(std::vector<Entry> e, std::uint16_t tag, std::uint16_t type,
                        std::uint32_t count, std::uint32_t value) {
  for (auto& x : e) {
    if (x.tag == tag) {
      x = {tag, type, count, value};
      return e;
    }
  }
  e.push_back({tag, type, count, value});
  return e;
}

std::vector<Entry> without(std::vector<Entry> e, std::uint16_t tag) {
  std::erase_if(e, [tag](const Entry& x) { return x.tag == tag; });
  return e;
}

TEST(Tiff, DamagedOrUnsupportedContainersAreRefused) {
  // Four white rows of 16 pixels (one V0 code each), then the end-of-block code.
  const ByteVector strip{0xF0, 0x01, 0x00, 0x10};
  const auto n = static_cast<std::uint32_t>(strip.size());
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    const TiffBuilder b(big);
    const auto sound = sound_entries(n);
    {
      const ByteVector file = b.build(sound, 8, strip);
      const auto t = read_tiff_group4(view(file));
      ASSERT_TRUE(t.has_value()) << "the sound file of this table is accepted";
      EXPECT_EQ(ByteVector(t->strips[0].begin(), t->strips[0].end()), strip);
      EXPECT_EQ(t->fill_order, 1);
      EXPECT_EQ(t->t6_options, 0u);
    }
    struct Case {
      const char* name;
      ByteVector file;
    };
    ByteVector bigtiff = b.build(sound, 8, strip);
    // Sets the version to 43, which marks BigTIFF; its low byte is byte 3 in big-endian and byte 2
    // in little-endian.
    bigtiff[big ? 3 : 2] = 43;
    ByteVector short_header = b.build(sound, 8, strip);
    // One byte short of the 8-byte header.
    short_header.resize(7);
    const std::vector<Case> cases = {
        {"BigTIFF", bigtiff},
        {"seven bytes", short_header},
        {"directory beyond the end",
         [&] {
           auto f = b.build(sound, 8, strip);
           // Raises the directory offset from 8 to 0x1008 (4104), far past a file of about 126
           // bytes.
           f[big ? 6 : 5] = 0x10;
           return f;
         }()},
        {"directory inside the header", b.build(sound, 4, strip)},
        {"entries beyond the end",
         [&] {
           auto f = b.build(sound, 8, strip);
           // Sets the high byte of the entry count, giving 0x7F09 entries where the file has room
           // for nine.
           f[big ? 8 : 9] = 0x7F;
           return f;
         }()},
        {"no width", b.build(without(sound, 256), 8, strip)},
        {"no strip byte counts", b.build(without(sound, 279), 8, strip)},
        {"no strip offsets", b.build(without(sound, 273), 8, strip)},
        {"width 0", b.build(with(sound, 256, 3, 1, 0), 8, strip)},
        {"width beyond a bitmap", b.build(with(sound, 256, 4, 1, 70000), 8, strip)},
        {"width as text", b.build(with(sound, 256, 2, 4, 0x00363100), 8, strip)},
        {"compression 3 (T.4)", b.build(with(sound, 259, 3, 1, 3), 8, strip)},
        {"uncompressed (no compression field)", b.build(without(sound, 259), 8, strip)},
        {"8 bits per sample", b.build(with(sound, 258, 3, 1, 8), 8, strip)},
        {"three samples per pixel", b.build(with(sound, 277, 3, 1, 3), 8, strip)},
        {"photometric 2", b.build(with(sound, 262, 3, 1, 2), 8, strip)},
        {"fill order 3", b.build(with(sound, 266, 3, 1, 3), 8, strip)},
        {"tiled", b.build(with(sound, 322, 3, 1, 16), 8, strip)},
        {"rows per strip 0", b.build(with(sound, 278, 3, 1, 0), 8, strip)},
        {"strip beyond the end", b.build(with(sound, 273, 4, 1, 5000), 8, strip)},
        {"strip longer than the file", b.build(with(sound, 279, 4, 1, n + 1), 8, strip)},
        {"strip offset and count wrap around",
         b.build(with(with(sound, 273, 4, 1, 0xFFFFFFF0u), 279, 4, 1, 0x20), 8, strip)},
        {"empty strip", b.build(with(sound, 279, 4, 1, 0), 8, strip)},
        {"fewer strips than rows need", b.build(with(sound, 278, 3, 1, 1), 8, strip)},
        {"strip offsets outside the file",
         b.build(with(with(with(sound, 278, 3, 1, 1), 273, 4, 4, 9000), 279, 4, 4, 9000), 8,
                 strip)},
        {"strip count of 2^30 values", b.build(with(sound, 273, 4, 0x40000000u, 8), 8, strip)},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const ByteVector exact(c.file);
      EXPECT_FALSE(read_tiff_group4(view(exact)).has_value());
    }
    // is_tiff refuses the BigTIFF version and a header shorter than 8 bytes.
    EXPECT_FALSE(is_tiff(view(bigtiff)));
    EXPECT_FALSE(is_tiff(view(short_header)));
  }
}

// Prefixes and changed bytes of real and made files: never a crash, and
// whatever is accepted lies inside the bytes.
TEST(Tiff, PrefixesAndChangedBytesStayInside) {
  testing::TiffParams params;
  params.width = 40;
  params.height = 12;
  params.pixels = testing::page_image(40, 12, 3).pixels;
  params.rows_per_strip = 5;
  params.big_endian = true;
  std::vector<ByteVector> files{testing::libtiff_write_group4(params)};
  const ByteVector corpus = corpus_tiff();
  if (!corpus.empty()) files.push_back(corpus);
  for (const ByteVector& file : files) {
    // Every length from empty to the whole file.
    for (std::size_t n = 0; n <= file.size(); ++n) {
      const ByteVector prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
      const auto t = read_tiff_group4(view(prefix));
      if (t) {
        ASSERT_TRUE(strips_inside(*t, view(prefix))) << n;
      }
    }
    // A fixed seed makes a failing byte and value repeat on every run.
    std::mt19937 rng(3);
    for (std::size_t i = 0; i < file.size(); ++i) {
      for (int k = 0; k < 4; ++k) {
        ByteVector changed = file;
        // A random value may equal the old byte; the file is then unchanged and must still pass
        // the checks.
        changed[i] = static_cast<std::uint8_t>(rng());
        const auto t = read_tiff_group4(view(changed));
        if (t) {
          ASSERT_TRUE(strips_inside(*t, view(changed))) << i;
          ASSERT_GT(t->width, 0);
          ASSERT_GT(t->height, 0);
          int total = 0;
          for (std::size_t s = 0; s < t->strips.size(); ++s) total += t->strip_rows(s);
          ASSERT_EQ(total, t->height);
        }
      }
    }
  }
}

TEST(Tiff, MsbFirstReversesTheBitsOfFillOrderTwo) {
  const ByteVector strip{0x01, 0x80, 0xF0, 0x35};
  EXPECT_EQ(msb_first(view(strip), 1), strip);
  // Each byte reversed: 0x35 (00110101) becomes 0xAC (10101100).
  EXPECT_EQ(msb_first(view(strip), 2), (ByteVector{0x80, 0x01, 0x0F, 0xAC}));
}

}  // namespace
}  // namespace trelvo::codecs
