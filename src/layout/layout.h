// The layouts of the records of a transaction file: the one place that
// knows, per record type, what class of record it is, its dictionary, which
// rows hold LEN, IDC, CNT, the compression, the image size and the image,
// the byte layout of the binary headers and the minutiae text format.
// The reader, the queries, the binary-field access, the writer and the
// renderer ask here; no other file names a type range or a row number.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "layout/dictionary.h"

namespace trelvo::layout {

// Separators of the tagged records.
inline constexpr char GS = 0x1D;  // between fields
inline constexpr char FS = 0x1C;  // after the last field of a record
inline constexpr char RS = 0x1E;  // between subfields
inline constexpr char US = 0x1F;  // between items of a subfield

// How a record type is stored and read.
enum class RecordClass {
  Header,       // Type-1: tagged text, the transaction's header with the CNT
  TaggedText,   // Type-2: tagged text fields
  BinaryImage,  // Types 3-8: fixed binary header, then the image bytes
  Minutiae,     // Type-9: tagged fields with the minutiae text
  TaggedImage,  // Types 10, 13-17, 99: tagged fields, the image in field 999
  ListedOnly,   // Types 11 and 12: present when listed, never read
  Unknown,      // any other number: the library has no layout for it
};

// Row numbers shared by the records that have them.
inline constexpr int kLenRow = 1;
inline constexpr int kIdcRow = 2;
// The field that holds the image of a tagged image record and ends it.
inline constexpr int kImageField = 999;
inline constexpr int kNoRow = -1;

struct TypeLayout {
  int type;
  RecordClass record_class;
  // Rows of the field table, row 0 included: fields 1 ... rows - 1 exist.
  int rows;
  int len_row;          // LEN
  int idc_row;          // IDC; kNoRow for Type-1
  int compression_row;  // GCA, SRT or CGA; kNoRow when the type has none
  int width_row;        // HLL
  int height_row;       // VLL
  int image_field;      // kImageField for tagged image records, else kNoRow
  // Mnemonic of the compression row ("" when there is none).
  const char* compression_name;
};

// The layout of a type the library reads (1-10, 13-17, 99); null otherwise.
const TypeLayout* typeLayout(int type);

RecordClass recordClass(int type);

// A type the library knows by number: the ones it reads and the listed-only
// Types 11 and 12. Presence is only kept for these.
bool isKnownType(int type);

// The record has an image field (binary and tagged image records, and the
// field 999 of generic tagged records).
bool hasImageField(int type);

// Record types that have a record list, in list order: every type from 2 to
// 99, those without a layout of their own holding the generic tagged
// records (see isGenericTagged).
inline constexpr std::array<int, 98> kListTypes = [] {
  std::array<int, 98> types{};
  for (std::size_t i = 0; i < types.size(); ++i) types[i] = static_cast<int>(i) + 2;
  return types;
}();
// Slot of a type in kListTypes, or -1 for types without a list (1, 0, 100, ...).
int listSlot(int type);

// A type without a layout of its own (the listed-only Types 11 and 12, and
// every other number from 2 to 99 the library has no layout for): a record
// of it that is written as a tagged record, starting with its own LEN field,
// is read as a generic tagged record: its fields by number (any number up to
// kMaxFieldNumber), LEN and IDC by name, field 999 as its binary field.
bool isGenericTagged(int type);

// The largest field number a tag may carry (nine digits).
inline constexpr int kMaxFieldNumber = 999999999;

// The shared dictionary of a type the library reads (for the generic tagged
// types: LEN, IDC and the numbers 3 to 999); null for others.
const DictionaryPtr& dictionaryFor(int type);

// "Type-N" as the messages name record types.
inline std::string typeName(int type) { return "Type-" + std::to_string(type); }

// --- Type-1 ---
namespace type1 {
inline constexpr int kVerRow = 2;
inline constexpr int kCntRow = 3;
inline constexpr int kNtrRow = 12;  // nominal transmitting resolution, pixels per mm
}  // namespace type1

// --- records stepped over ---

// LEN of a record of `type` that starts at `bytes` with its own tagged LEN
// field ("T.001:" or "T.01:", T the type, then LEN in decimal up to GS or
// FS), when LEN covers at least that field and no more than `available`
// bytes; nullopt when the bytes do not start that way.
std::optional<std::int64_t> leadingTaggedLen(const unsigned char* bytes, std::int64_t available,
                                             int type);


// --- binary image records (Types 3-8) ---

// One field of a binary record header.
struct BinaryHeaderField {
  int offset;
  int size;
  int row;
  // How the bytes become the Value text: one big-endian number, or each byte
  // in decimal joined by `separator`.
  enum class Form { Number, Bytes } form;
  const char* separator;
};

struct BinaryLayout {
  int type;
  int header_size;
  std::span<const BinaryHeaderField> fields;
  int idc_row, hll_row, vll_row;
  int compression_row;  // GCA, or SRT for Type-8
  // Types 3-6 also keep each finger-position byte alone (FGP1 ... FGP6).
  bool finger_positions;
};

// Bytes of LEN at the start of every binary header (big-endian).
inline constexpr int kBinaryLenSize = 4;
// Offset and count of the finger-position bytes of Types 3-6.
inline constexpr int kFingerPositionOffset = 6;
inline constexpr int kFingerPositions = 6;

// The layout of a binary image type; null for any other type.
const BinaryLayout* binaryLayout(int type);

// 0 ... 5 for the names "FGP1" ... "FGP6" on a type that keeps them; -1
// otherwise.
int fingerPositionIndex(int type, std::string_view name);

// --- Type-9 ---
namespace type9 {
inline constexpr int kFmtRow = 4;
inline constexpr int kCrpRow = 8;
inline constexpr int kDltRow = 9;
inline constexpr int kMinRow = 10;
inline constexpr int kMrcRow = 12;
// Fields from here on belong to vendor-defined blocks.
inline constexpr int kFirstVendorField = 13;
// FMT of a record in the standard minutiae format.
inline constexpr std::string_view kStandardFormat = "S";
// The vendor label that replaces FMT in the table for a field of a vendor
// block; null below the first block.
const char* vendorLabel(int field);
// The record types whose image is the finger image of a Type-9 record, in
// the order they are looked up (a later one wins).
inline constexpr std::array<int, 3> kFingerImageTypes = {4, 13, 14};
// Rows of the unit code and the scales of the tagged finger image types (the
// binary Type-4 states none): SLC, HPS, VPS.
inline constexpr int kFingerSlcRow = 8;
inline constexpr int kFingerHpsRow = 9;
inline constexpr int kFingerVpsRow = 10;
}  // namespace type9

// --- the minutiae text of a standard-format Type-9 record ---
//
// The MRC value holds one subfield per minutia (separated by RS), each of
// items separated by US: index, position (X, Y and theta side by side),
// quality, type, then the ridge counts.
namespace minutiae {

inline constexpr int kColumns = 7;
enum Column : int { kIndex, kX, kY, kTheta, kQuality, kType, kRidgeCounts };
// The column titles of the minutiae table.
extern const std::array<const char*, kColumns> kTitles;

// Item numbers inside a minutia subfield.
inline constexpr std::size_t kIndexItem = 0;
inline constexpr std::size_t kPositionItem = 1;
inline constexpr std::size_t kQualityItem = 2;
inline constexpr std::size_t kTypeItem = 3;
inline constexpr std::size_t kFirstRidgeCountItem = 4;

// The text split into minutiae, each into its items (one empty minutia of
// one empty item for an empty text).
std::vector<std::vector<std::string_view>> split(std::string_view mrc);
// The inverse of split: minutiae joined by RS, items by US.
std::string join(const std::vector<std::vector<std::string>>& minutiae);

struct Position {
  std::string_view x, y, theta;
};
// The position item cut into X (4 characters), Y (4) and theta (3).
Position splitPosition(std::string_view item);
// One minutia cut into the columns of the minutiae table: views into the
// text, empty where the minutia has no such item.
struct Row {
  std::string_view index, x, y, theta, quality, type;
  std::vector<std::string_view> ridge_counts;
};
// The text cut into rows (one empty row for an empty text), at most `limit`.
std::vector<Row> rows(std::string_view mrc, std::size_t limit = SIZE_MAX);
// The ridge-count items joined by `separator`.
std::string joinRidgeCounts(const Row& row, std::string_view separator);

// The position item of X, Y and theta (written as given).
std::string joinPosition(std::string_view x, std::string_view y, std::string_view theta);

}  // namespace minutiae

}  // namespace trelvo::layout
