/*
 * Answers per-type questions for editing records, formats field tags, writes the fixed binary
 * headers of Types 3 to 8, and lists the fields of new tagged image records. binaryHeader and
 * patchBinaryHeader place every field after LEN and IDC through the same headerPatches table,
 * matched by name. A header built by one is therefore rewritten in the same places by the other.
 * patchBinaryHeader rewrites only LEN, HLL, VLL and GCA, and keeps whatever IDC and other fields
 * the header already holds.
 */
#include "layout/edits.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace trelvo::layout {

// Types 1 and 12 never get a new IDC, and neither does any type that isKnownType rejects.
bool choosesNewIdc(int type) { return isKnownType(type) && type != 1 && type != 12; }

bool isDeletable(int type) { return listSlot(type) >= 0 && !isGenericTagged(type); }

// True for every type above 6, so Types 7 and 8 take a null image path as well as the tagged
// types.
bool takesNullImagePath(int type) { return type > 6; }

bool isSettableType1Field(int field) {
  // Rejects field 1, fields at or past the Type-1 layout's row count, and the LEN and CNT rows.
  return field >= 2 && field < typeLayout(1)->rows && field != kLenRow && field != type1::kCntRow;
}

// Zero-pads the field to three digits, or to two for Type 1 when asked. For example, tagText(2, 5,
// false) is "2.005:" and tagText(1, 5, true) is "1.05:". A longer number, such as 1234, is kept
// whole.
std::string tagText(int type, int field, bool twoDigitType1) {
  std::string number = std::to_string(field);
  const std::size_t width = type == 1 && twoDigitType1 ? 2 : 3;
  if (number.size() < width) number.insert(0, width - number.size(), '0');
  return std::to_string(type) + "." + number + ":";
}

namespace {

using K = HeaderPatch::Kind;

constexpr std::array<HeaderPatch, 12> kFingerprint = {{
    {"IMP", 3, 5, 1, K::Number, 0, 3, 0},
    {"FGP", 4, 6, 6, K::AllPositions, 0, 4, 0},
    {"FGP1", 0, 6, 1, K::OnePosition, 0, 4, 1},
    {"FGP2", 0, 7, 1, K::OnePosition, 0, 4, 2},
    {"FGP3", 0, 8, 1, K::OnePosition, 0, 4, 3},
    {"FGP4", 0, 9, 1, K::OnePosition, 0, 4, 4},
    {"FGP5", 0, 10, 1, K::OnePosition, 0, 4, 5},
    {"FGP6", 0, 11, 1, K::OnePosition, 0, 4, 6},
    {"ISR", 5, 12, 1, K::Number, 1, 5, 0},
    {"HLL", 6, 13, 2, K::Number, 0, 6, 0},
    {"VLL", 7, 15, 2, K::Number, 0, 7, 0},
    {"GCA", 8, 17, 1, K::Number, -1, 8, 0},
}};

constexpr std::array<HeaderPatch, 7> kUserDefined = {{
    {"IMT", 3, 5, 1, K::Number, 0, 3, 0},
    {"IMD", 4, 6, 1, K::Number, 0, 4, 0},
    {"PCN", 5, 7, 10, K::CharacterCodes, 0, 5, 0},
    {"IMR", 6, 17, 11, K::CharacterCodes, 0, 6, 0},
    {"HLL", 7, 28, 2, K::Number, 0, 7, 0},
    {"VLL", 8, 30, 2, K::Number, 0, 8, 0},
    {"GCA", 9, 32, 1, K::Number, -1, 9, 0},
}};

constexpr std::array<HeaderPatch, 5> kSignature = {{
    {"SIG", 3, 5, 1, K::Number, 0, 3, 0},
    {"SRT", 4, 6, 1, K::Number, 0, 4, 0},
    {"ISR", 5, 7, 1, K::Number, 0, 5, 0},
    {"HLL", 6, 8, 2, K::Number, 0, 6, 0},
    {"VLL", 7, 10, 2, K::Number, 0, 7, 0},
}};

}  // namespace

std::span<const HeaderPatch> headerPatches(int type) {
  if (type >= 3 && type <= 6) return kFingerprint;
  if (type == 7) return kUserDefined;
  if (type == 8) return kSignature;
  return {};
}

int binaryHeaderSize(int type) {
  const BinaryLayout* layout = binaryLayout(type);
  return layout ? layout->header_size : 0;
}

namespace {

// Writes `value` big-endian in `size` bytes and drops higher bytes: size 2 with 0x1234 writes 0x12
// then 0x34, and size 1 with 300 writes 44. The bytes from `offset` to offset + size - 1 must
// already exist in `header`.
void putNumber(std::string& header, int offset, int size, std::uint32_t value) {
  for (int i = 0; i < size; ++i)
    header[static_cast<std::size_t>(offset + i)] =
        static_cast<char>((value >> (8 * (size - 1 - i))) & 0xFF);
}

}  // namespace

std::string binaryHeader(int type, std::int64_t len, int idc, int width, int height, int code) {
  const int size = binaryHeaderSize(type);
  std::string header(static_cast<std::size_t>(size), '\0');
  // A type with no binary layout gets an empty string, and nothing is written.
  if (size == 0) return header;
  putNumber(header, 0, kBinaryLenSize, static_cast<std::uint32_t>(len));
  // IDC takes one byte, so only its low 8 bits are kept.
  putNumber(header, kBinaryLenSize, 1, static_cast<std::uint32_t>(idc));
  // The offsets of the other fields are those of the header patches.
  for (const HeaderPatch& p : headerPatches(type)) {
    const std::string_view name = p.name;
    if (name == "IMP") putNumber(header, p.offset, p.size, 29);
    // Only the first FGP byte gets 0; every later byte gets 255.
    if (name == "FGP") {
      putNumber(header, p.offset, 1, 0);
      for (int i = 1; i < p.size; ++i) putNumber(header, p.offset + i, 1, 255);
    }
    // Type 8 also has an ISR patch, but this test leaves its byte zero.
    if (name == "ISR" && type <= 6) putNumber(header, p.offset, p.size, 1);
    if (name == "HLL") putNumber(header, p.offset, p.size, static_cast<std::uint32_t>(width));
    if (name == "VLL") putNumber(header, p.offset, p.size, static_cast<std::uint32_t>(height));
    // Only Types 3 to 7 have a GCA patch, so Type 8 ignores `code`.
    if (name == "GCA") putNumber(header, p.offset, p.size, static_cast<std::uint32_t>(code));
  }
  return header;
}

void patchBinaryHeader(int type, std::string& header, std::int64_t len, int width, int height,
                       int code) {
  // A header shorter than the type's header size is left untouched.
  if (header.size() < static_cast<std::size_t>(binaryHeaderSize(type))) return;
  putNumber(header, 0, kBinaryLenSize, static_cast<std::uint32_t>(len));
  for (const HeaderPatch& p : headerPatches(type)) {
    const std::string_view name = p.name;
    if (name == "HLL") putNumber(header, p.offset, p.size, static_cast<std::uint32_t>(width));
    if (name == "VLL") putNumber(header, p.offset, p.size, static_cast<std::uint32_t>(height));
    if (name == "GCA") putNumber(header, p.offset, p.size, static_cast<std::uint32_t>(code));
  }
}

namespace {

using V = NewImageField::Value;

constexpr std::array<NewImageField, 12> kPictureWithImage = {{
    {2, V::Idc},
    {3, V::Empty},
    {4, V::Empty},
    {5, V::Empty},
    {6, V::Width},
    {7, V::Height},
    {8, V::Empty},
    {9, V::Empty},
    {10, V::Empty},
    {11, V::CompressionName},
    {12, V::Empty},
    {kImageField, V::Empty},
}};
constexpr std::array<NewImageField, 4> kPrintWithoutImage = {{
    {2, V::Idc},
    {3, V::Empty},
    {4, V::Empty},
    {5, V::Empty},
}};
constexpr std::array<NewImageField, 5> kBiometricData = {{
    {2, V::Idc},
    {3, V::Empty},
    {4, V::Empty},
    {5, V::Empty},
    {kImageField, V::Empty},
}};

}  // namespace

std::span<const NewImageField> newImageRecordFields(int type, bool withImage) {
  // Type 99 ignores `withImage`: both cases give fields 2 to 5 plus the image field.
  if (type == 99) return kBiometricData;
  const bool picture = type == 10 || type == 13 || type == 16;
  const bool print = type == 14 || type == 15 || type == 17;
  // Types with neither a picture nor a print layout get an empty list.
  if (!picture && !print) return {};
  // Every type writes the same fields with image bytes; without them Types
  // 10, 13 and 16 stop after field 12, Types 14, 15 and 17 after field 5.
  if (withImage) return kPictureWithImage;
  if (picture)
    return std::span<const NewImageField>(kPictureWithImage).first(kPictureWithImage.size() - 1);
  return kPrintWithoutImage;
}

}  // namespace trelvo::layout
