// Per-type layouts, binary header layouts, Type-9 vendor blocks and the
// minutiae text format.
#include "layout/layout.h"

#include <algorithm>

namespace trelvo::layout {

namespace {

using F = BinaryHeaderField::Form;

// Offsets run contiguously from 0 to 18, the header size that kBinaryLayouts gives Types 3-6. Row
// 4 is the six finger-position bytes at offset 6, which are shown as one value of decimal bytes
// joined by commas.
constexpr std::array<BinaryHeaderField, 8> kFingerprintHeader = {{
    {0, 4, 1, F::Number, ""},
    {4, 1, 2, F::Number, ""},
    {5, 1, 3, F::Number, ""},
    {6, 6, 4, F::Bytes, ","},
    {12, 1, 5, F::Number, ""},
    {13, 2, 6, F::Number, ""},
    {15, 2, 7, F::Number, ""},
    {17, 1, 8, F::Number, ""},
}};

// The last field ends at 33, the Type-7 header size. Rows 7, 8 and 9 are the ones kBinaryLayouts
// names as HLL, VLL and compression. The two byte fields are joined with no separator.
constexpr std::array<BinaryHeaderField, 9> kType7Header = {{
    {0, 4, 1, F::Number, ""},
    {4, 1, 2, F::Number, ""},
    {5, 1, 3, F::Number, ""},
    {6, 1, 4, F::Number, ""},
    {7, 10, 5, F::Bytes, ""},
    {17, 11, 6, F::Bytes, ""},
    {28, 2, 7, F::Number, ""},
    {30, 2, 8, F::Number, ""},
    {32, 1, 9, F::Number, ""},
}};

// The last field ends at 12, the Type-8 header size. The compression (SRT) is the one-byte row 4,
// and rows 6 and 7 hold width and height.
constexpr std::array<BinaryHeaderField, 7> kType8Header = {{
    {0, 4, 1, F::Number, ""},
    {4, 1, 2, F::Number, ""},
    {5, 1, 3, F::Number, ""},
    {6, 1, 4, F::Number, ""},
    {7, 1, 5, F::Number, ""},
    {8, 2, 6, F::Number, ""},
    {10, 2, 7, F::Number, ""},
}};

// Columns: type, header size, header fields, IDC, HLL, VLL and compression rows, and whether FGP1
// to FGP6 are kept. Each header size must equal the end of the last field of its header.
const std::array<BinaryLayout, 6> kBinaryLayouts = {{
    {3, 18, kFingerprintHeader, 2, 6, 7, 8, true},
    {4, 18, kFingerprintHeader, 2, 6, 7, 8, true},
    {5, 18, kFingerprintHeader, 2, 6, 7, 8, true},
    {6, 18, kFingerprintHeader, 2, 6, 7, 8, true},
    {7, 33, kType7Header, 2, 7, 8, 9, false},
    {8, 12, kType8Header, 2, 6, 7, 4, false},
}};

struct VendorBlock {
  int first;
  const char* label;
};

// Vendor-defined field blocks of Type-9, by their first field number.
// clang-format off
constexpr VendorBlock kVendorBlocks[] = {
    {176, "U (Unknown Vendor)"}, {151, "U (Identix)"},     {126, "U (M1-378)"},
    {100, "U (NEC)"},            {71, "U (Sagem Morpho)"}, {56, "U (Motorola)"},
    {31, "U (Cogent Systems)"},  {13, "U (IAFIS)"},
};
// clang-format on

constexpr int kTypes = 100;

// The base layout with only LEN and IDC rows. The rows count is left 0 here and filled in by add
// in layouts().
TypeLayout tagged(int type, RecordClass record_class) {
  return {type, record_class, 0, kLenRow, kIdcRow, kNoRow, kNoRow, kNoRow, kNoRow, ""};
}

TypeLayout taggedImage(int type, bool image_rows) {
  TypeLayout t = tagged(type, RecordClass::TaggedImage);
  t.image_field = kImageField;
  if (image_rows) {
    // HLL, VLL and CGA rows; Type-99 keeps these rows reserved.
    t.width_row = 6;
    t.height_row = 7;
    t.compression_row = 11;
    t.compression_name = "CGA";
  }
  return t;
}

// The compression name is SRT for Type-8 and GCA for Types 3 to 7.
TypeLayout binary(const BinaryLayout& b) {
  TypeLayout t = tagged(b.type, RecordClass::BinaryImage);
  t.idc_row = b.idc_row;
  t.width_row = b.hll_row;
  t.height_row = b.vll_row;
  t.compression_row = b.compression_row;
  t.compression_name = b.type == 8 ? "SRT" : "GCA";
  return t;
}

// Built once, on first call. The storage array is static, so the pointers handed out stay valid
// for the whole program. Index slots of types never added stay null: 0, 11, 12, 18 to 98.
const std::array<const TypeLayout*, kTypes>& layouts() {
  static const auto table = [] {
    static std::array<TypeLayout, kTypes> storage{};
    std::array<const TypeLayout*, kTypes> index{};
    auto add = [&](TypeLayout t) {
      // Dereferences the dictionary, so every type added here must have one.
      t.rows = dictionaryFor(t.type)->rows();
      storage[static_cast<std::size_t>(t.type)] = t;
      index[static_cast<std::size_t>(t.type)] = &storage[static_cast<std::size_t>(t.type)];
    };
    TypeLayout header = tagged(1, RecordClass::Header);
    // Type-1 has no IDC field.
    header.idc_row = kNoRow;
    add(header);
    add(tagged(2, RecordClass::TaggedText));
    for (const BinaryLayout& b : kBinaryLayouts) add(binary(b));
    add(tagged(9, RecordClass::Minutiae));
    for (int type : {10, 13, 14, 15, 16, 17}) add(taggedImage(type, true));
    add(taggedImage(99, false));
    return index;
  }();
  return table;
}

}  // namespace

const TypeLayout* typeLayout(int type) {
  // Range check first: a negative type or one of 100 or more would index past the table.
  if (type < 0 || type >= kTypes) return nullptr;
  return layouts()[static_cast<std::size_t>(type)];
}

RecordClass recordClass(int type) {
  if (const TypeLayout* t = typeLayout(type)) return t->record_class;
  // Types 11 and 12 have no layout but are still known, as listed-only.
  return type == 11 || type == 12 ? RecordClass::ListedOnly : RecordClass::Unknown;
}

bool isKnownType(int type) { return recordClass(type) != RecordClass::Unknown; }

bool hasImageField(int type) {
  const RecordClass c = recordClass(type);
  // Generic tagged types count because their field 999 is read as their binary field.
  return c == RecordClass::BinaryImage || c == RecordClass::TaggedImage || isGenericTagged(type);
}

// Example: 11 and 50 give true (no layout), 10 gives false (it has one), 100 gives false (out of
// range).
bool isGenericTagged(int type) { return type >= 2 && type <= 99 && typeLayout(type) == nullptr; }

std::optional<std::int64_t> leadingTaggedLen(const unsigned char* bytes, std::int64_t available,
                                             int type) {
  // A negative `available` becomes an empty view, which then fails the tag match.
  const std::string_view text(reinterpret_cast<const char*>(bytes),
                              static_cast<std::size_t>(std::max<std::int64_t>(available, 0)));
  const std::string number = std::to_string(type);
  std::size_t pos = 0;
  // The three-digit tag is tried before the two-digit one. A match always leaves pos above 0, so 0
  // means neither tag was found.
  for (const char* tag : {".001:", ".01:"}) {
    const std::string full = number + tag;
    if (text.substr(0, full.size()) == full) {
      pos = full.size();
      break;
    }
  }
  if (pos == 0) return std::nullopt;
  std::int64_t len = 0;
  const std::size_t digits = pos;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    len = len * 10 + (text[pos] - '0');
    // Stops as soon as the running value passes `available`, which also keeps the accumulation
    // from overflowing on long digit runs.
    if (len > available) return std::nullopt;
  }
  // Rejects a tag with no digits, digits running to the end of the buffer, or digits ended by
  // anything but GS or FS.
  if (pos == digits || pos == text.size() || (text[pos] != GS && text[pos] != FS))
    return std::nullopt;
  // Example: "2.001:18" then GS gives pos 8, so LEN must be at least 9 to cover the tag, the
  // digits and the separator. Here 18 is returned.
  if (len < static_cast<std::int64_t>(pos) + 1) return std::nullopt;  // shorter than its LEN field
  return len;
}

// Example: 2 maps to slot 0 and 99 to slot 97, matching kListTypes.
int listSlot(int type) { return type >= 2 && type <= 99 ? type - 2 : -1; }

const BinaryLayout* binaryLayout(int type) {
  for (const BinaryLayout& b : kBinaryLayouts)
    if (b.type == type) return &b;
  return nullptr;
}

int fingerPositionIndex(int type, std::string_view name) {
  const BinaryLayout* b = binaryLayout(type);
  // Types 7 and 8 keep no single finger positions, so they always give -1.
  if (!b || !b->finger_positions || name.size() != 4 || name.substr(0, 3) != "FGP") return -1;
  // Example: "FGP3" gives 2. "FGP0" gives -1 and "FGP7" gives 6, which the range check turns into
  // -1.
  const int index = name[3] - '1';
  return index >= 0 && index < kFingerPositions ? index : -1;
}

const char* type9::vendorLabel(int field) {
  // The blocks are listed from the highest first number down, so the first block whose start is
  // not above the field is its block. Example: field 60 passes the blocks at 176 to 71 and matches
  // the one at 56. Field 12 matches none and gets null.
  for (const VendorBlock& block : kVendorBlocks)
    if (field >= block.first) return block.label;
  return nullptr;
}

namespace minutiae {

// The titles are in the order of the Column enum.
const std::array<const char*, kColumns> kTitles = {"Index number",    "X coordinate",
                                                   "Y coordinate",    "Theta value",
                                                   "Quality measure", "Minutia type designation",
                                                   "Ridge count data"};

std::vector<std::vector<std::string_view>> split(std::string_view mrc) {
  std::vector<std::vector<std::string_view>> out(1);
  std::size_t item_start = 0;
  // The loop runs to i == size so the last item is flushed. US ends an item, and RS ends it and
  // opens a new minutia. Example: "1", US, "2", RS, "3" gives {{"1","2"},{"3"}}. A trailing RS
  // leaves a last minutia of one empty item.
  for (std::size_t i = 0; i <= mrc.size(); ++i) {
    if (i < mrc.size() && mrc[i] != US && mrc[i] != RS) continue;
    out.back().push_back(mrc.substr(item_start, i - item_start));
    item_start = i + 1;
    if (i < mrc.size() && mrc[i] == RS) out.emplace_back();
  }
  return out;
}

std::string join(const std::vector<std::vector<std::string>>& minutiae) {
  std::string out;
  for (std::size_t m = 0; m < minutiae.size(); ++m) {
    if (m) out += RS;
    for (std::size_t i = 0; i < minutiae[m].size(); ++i) {
      if (i) out += US;
      out += minutiae[m][i];
    }
  }
  return out;
}

Position splitPosition(std::string_view item) {
  auto part = [item](std::size_t offset, std::size_t size) {
    // An item too short for a part gives it empty. A partly short one gives a truncated part,
    // since substr clamps the size. Example: "12345678" gives X "1234", Y "5678" and an empty
    // theta.
    return item.size() > offset ? item.substr(offset, size) : std::string_view();
  };
  return {part(0, 4), part(4, 4), part(8, 3)};
}

std::vector<Row> rows(std::string_view mrc, std::size_t limit) {
  std::vector<Row> out;
  for (const auto& items : split(mrc)) {
    // Checked before a row is added, so at most `limit` rows are returned, and none for a limit of
    // 0.
    if (out.size() >= limit) break;
    auto item = [&items](std::size_t n) {
      return n < items.size() ? items[n] : std::string_view();
    };
    Row& row = out.emplace_back();
    row.index = item(kIndexItem);
    const Position p = splitPosition(item(kPositionItem));
    row.x = p.x;
    row.y = p.y;
    row.theta = p.theta;
    row.quality = item(kQualityItem);
    row.type = item(kTypeItem);
    // Every item from the fifth on is a ridge count.
    for (std::size_t n = kFirstRidgeCountItem; n < items.size(); ++n)
      row.ridge_counts.push_back(items[n]);
  }
  return out;
}

std::string joinRidgeCounts(const Row& row, std::string_view separator) {
  std::string out;
  for (std::size_t n = 0; n < row.ridge_counts.size(); ++n) {
    if (n) out += separator;
    out += row.ridge_counts[n];
  }
  return out;
}

std::string joinPosition(std::string_view x, std::string_view y, std::string_view theta) {
  // No padding or checks, so the parts must already have the widths splitPosition expects to read
  // them back.
  std::string out(x);
  out += y;
  out += theta;
  return out;
}

}  // namespace minutiae

}  // namespace trelvo::layout
