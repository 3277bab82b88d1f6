// A small bounded reader of the image file directory of a classic TIFF,
// enough to find the strips of a Group 4 image.
#include "codecs/tiff.h"

#include <algorithm>
#include <limits>
#include <new>

namespace trelvo::codecs {

namespace {

// TIFF tag numbers of the directory entries this reader looks at. Only these tags fill a slot of
// Directory; the two tile tags only mark the image as tiled.
constexpr std::uint16_t kImageWidth = 256;
constexpr std::uint16_t kImageLength = 257;
constexpr std::uint16_t kBitsPerSample = 258;
constexpr std::uint16_t kCompression = 259;
constexpr std::uint16_t kPhotometric = 262;
constexpr std::uint16_t kFillOrder = 266;
constexpr std::uint16_t kStripOffsets = 273;
constexpr std::uint16_t kSamplesPerPixel = 277;
constexpr std::uint16_t kRowsPerStrip = 278;
constexpr std::uint16_t kStripByteCounts = 279;
constexpr std::uint16_t kT6Options = 293;
constexpr std::uint16_t kTileWidth = 322;
constexpr std::uint16_t kTileOffsets = 324;

// The Compression value for CCITT T.6 (Group 4). read_tiff_group4 refuses any other value.
constexpr std::uint32_t kCompressionT6 = 4;

// Field types holding unsigned integers, and their sizes.
constexpr std::uint16_t kByte = 1;
constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;

// Reads unsigned integers at file offsets in the byte order named by the header. u16 and u32 check
// no bounds, so every offset they are given must first pass has().
class Reader {
 public:
  Reader(Bytes bytes, bool big_endian) : bytes_(bytes), big_(big_endian) {}

  // Compares count with the room left after offset, so offset + count is never formed and cannot
  // wrap. Example: 100 bytes, offset 98, count 4 gives 4 > 2, so false.
  bool has(std::uint64_t offset, std::uint64_t count) const {
    return offset <= bytes_.size() && count <= bytes_.size() - offset;
  }
  std::uint16_t u16(std::uint64_t at) const {
    const std::uint8_t* p = bytes_.data() + at;
    return static_cast<std::uint16_t>(big_ ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0]);
  }
  std::uint32_t u32(std::uint64_t at) const {
    const std::uint8_t* p = bytes_.data() + at;
    return big_ ? (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                      (std::uint32_t{p[2]} << 8) | p[3]
                : (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) |
                      (std::uint32_t{p[1]} << 8) | p[0];
  }
  Bytes bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  bool big_;
};

// One directory entry whose values are unsigned integers.
struct Field {
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::uint64_t values = 0;  // offset of the first value in the file
};

// Any other type gives 0. read_directory turns that size of 0 into a refusal of the whole
// directory.
std::uint64_t type_size(std::uint16_t type) {
  switch (type) {
    case kByte:
      return 1;
    case kShort:
      return 2;
    case kLong:
      return 4;
    default:
      return 0;
  }
}

// Does no bounds check of its own. It relies on read_directory having checked count values from
// f.values on, so i must stay below f.count. Only BYTE, SHORT and LONG reach here, so the default
// branch reads a LONG.
std::uint32_t value_at(const Reader& r, const Field& f, std::uint32_t i) {
  const std::uint64_t at = f.values + i * type_size(f.type);
  switch (f.type) {
    case kByte:
      return r.bytes()[static_cast<std::size_t>(at)];
    case kShort:
      return r.u16(at);
    default:
      return r.u32(at);
  }
}

// The fields the reader needs, at most one entry each (the first counts).
struct Directory {
  std::optional<Field> width, height, bits, compression, photometric, fill_order, offsets, samples,
      rows_per_strip, byte_counts, t6_options;
  bool tiled = false;
};

// Null for every tag the reader does not need, so read_directory skips those entries without
// looking at their type or count.
std::optional<Field>* slot(Directory& d, std::uint16_t tag) {
  switch (tag) {
    case kImageWidth:
      return &d.width;
    case kImageLength:
      return &d.height;
    case kBitsPerSample:
      return &d.bits;
    case kCompression:
      return &d.compression;
    case kPhotometric:
      return &d.photometric;
    case kFillOrder:
      return &d.fill_order;
    case kStripOffsets:
      return &d.offsets;
    case kSamplesPerPixel:
      return &d.samples;
    case kRowsPerStrip:
      return &d.rows_per_strip;
    case kStripByteCounts:
      return &d.byte_counts;
    case kT6Options:
      return &d.t6_options;
    default:
      return nullptr;
  }
}

// Reads the first directory. False when it or a needed field's values lie
// outside the bytes, or a needed field is not an unsigned integer.
bool read_directory(const Reader& r, Directory& d) {
  // The offset of the first directory is stored at byte 4. Anything below 8 would overlap the
  // header.
  const std::uint64_t at = r.u32(4);
  if (at < 8 || !r.has(at, 2)) {
    return false;
  }
  const std::uint16_t entries = r.u16(at);
  // Each entry is 12 bytes. At most 65,535 entries make 786,420 bytes, which fits easily in 64
  // bits.
  if (!r.has(at + 2, std::uint64_t{entries} * 12)) {
    return false;
  }
  for (std::uint16_t i = 0; i < entries; ++i) {
    const std::uint64_t e = at + 2 + std::uint64_t{i} * 12;
    const std::uint16_t tag = r.u16(e);
    if (tag == kTileWidth || tag == kTileOffsets) {
      d.tiled = true;
      continue;
    }
    std::optional<Field>* target = slot(d, tag);
    // Only the first entry of a tag is kept; later duplicates are skipped.
    if (target == nullptr || target->has_value()) {
      continue;
    }
    Field f;
    f.type = r.u16(e + 2);
    f.count = r.u32(e + 4);
    // Computed in 64 bits, so a count near 2^32 times 4 does not overflow. A count of 0 or a type
    // other than an unsigned integer gives 0, and the directory is refused.
    const std::uint64_t size = type_size(f.type) * f.count;
    if (size == 0) {
      return false;
    }
    // Values that fit in four bytes sit in the entry's own value field at e + 8. For example, one
    // SHORT (size 2) is read from e + 8, while three SHORTs (size 6) are read from the offset
    // stored there.
    f.values = size <= 4 ? e + 8 : r.u32(e + 8);
    if (!r.has(f.values, size)) {
      return false;
    }
    *target = f;
  }
  return true;
}

// The single value of a field, or `absent` when the field is missing.
// Nothing when it has other than one value.
std::optional<std::uint32_t> single(const Reader& r, const std::optional<Field>& f,
                                    std::optional<std::uint32_t> absent) {
  if (!f) {
    return absent;
  }
  // A field with several values counts as invalid here, not as absent, so the caller refuses the
  // image.
  if (f->count != 1) {
    return std::nullopt;
  }
  return value_at(r, *f, 0);
}

}  // namespace

bool is_tiff(Bytes bytes) noexcept {
  if (bytes.size() < 8) {
    return false;
  }
  // "II" marks little-endian and "MM" big-endian; each is followed by 42 in that byte order.
  return (bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == 42 && bytes[3] == 0) ||
         (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && bytes[3] == 42);
}

// Every strip but the last holds rows_per_strip rows, and the last holds the remainder. Example:
// height 100 with 30 rows per strip gives 4 strips, the last of 100 - 90 = 10 rows.
int TiffGroup4::strip_rows(std::size_t i) const noexcept {
  if (i + 1 < strips.size()) {
    return rows_per_strip;
  }
  return height - static_cast<int>(strips.size() - 1) * rows_per_strip;
}

std::optional<TiffGroup4> read_tiff_group4(Bytes bytes) noexcept {
  if (!is_tiff(bytes)) {
    return std::nullopt;
  }
  const Reader r(bytes, bytes[0] == 'M');
  Directory d;
  if (!read_directory(r, d) || d.tiled) {
    return std::nullopt;
  }
  const auto width = single(r, d.width, std::nullopt);
  const auto height = single(r, d.height, std::nullopt);
  // The default for each missing field is the value the TIFF specification gives it. A missing
  // RowsPerStrip becomes the largest value, which makes one strip.
  const auto compression = single(r, d.compression, 1);
  const auto bits = single(r, d.bits, 1);
  const auto samples = single(r, d.samples, 1);
  const auto photometric = single(r, d.photometric, 0);
  const auto fill_order = single(r, d.fill_order, 1);
  const auto rows = single(r, d.rows_per_strip, std::numeric_limits<std::uint32_t>::max());
  const auto t6 = single(r, d.t6_options, 0);
  if (!width || !height || !compression || !bits || !samples || !photometric || !fill_order ||
      !rows || !t6 || !d.offsets || !d.byte_counts) {
    return std::nullopt;
  }
  constexpr auto kMax = static_cast<std::uint32_t>(Bitmap::kMaxDimension);
  if (*width == 0 || *width > kMax || *height == 0 || *height > kMax ||
      *compression != kCompressionT6 || *bits != 1 || *samples != 1 || *photometric > 1 ||
      *fill_order < 1 || *fill_order > 2 || *rows == 0) {
    return std::nullopt;
  }
  // Clamping to the height keeps the default of 2^32 - 1 from overflowing the rounding-up
  // division. Example: height 100 and rows 30 give (100 + 29) / 30 = 4 strips.
  const std::uint32_t per_strip = std::min(*rows, *height);
  const std::uint32_t strip_count = (*height + per_strip - 1) / per_strip;
  // Further strips than the rows need are ignored, as TIFF readers do.
  if (d.offsets->count < strip_count || d.byte_counts->count < strip_count) {
    return std::nullopt;
  }

  TiffGroup4 image;
  image.width = static_cast<int>(*width);
  image.height = static_cast<int>(*height);
  image.fill_order = static_cast<int>(*fill_order);
  image.photometric = static_cast<int>(*photometric);
  image.t6_options = *t6;
  image.rows_per_strip = static_cast<int>(per_strip);
  try {
    image.strips.reserve(strip_count);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  for (std::uint32_t i = 0; i < strip_count; ++i) {
    const std::uint32_t offset = value_at(r, *d.offsets, i);
    const std::uint32_t count = value_at(r, *d.byte_counts, i);
    // An empty strip, or one reaching past the end of the bytes, refuses the whole image.
    if (count == 0 || !r.has(offset, count)) {
      return std::nullopt;
    }
    image.strips.push_back(bytes.subspan(offset, count));
  }
  return image;
}

// Fill order 2 stores the first pixel in the least significant bit. Each byte is reversed by
// swapping nibbles, then bit pairs, then single bits: 0x01 becomes 0x10, then 0x40, then 0x80.
// Fill order 1 is copied unchanged.
std::vector<std::uint8_t> msb_first(Bytes strip, int fill_order) {
  std::vector<std::uint8_t> out(strip.begin(), strip.end());
  if (fill_order == 2) {
    for (auto& b : out) {
      std::uint8_t v = b;
      v = static_cast<std::uint8_t>((v & 0xF0) >> 4 | (v & 0x0F) << 4);
      v = static_cast<std::uint8_t>((v & 0xCC) >> 2 | (v & 0x33) << 2);
      v = static_cast<std::uint8_t>((v & 0xAA) >> 1 | (v & 0x55) << 1);
      b = v;
    }
  }
  return out;
}

}  // namespace trelvo::codecs
