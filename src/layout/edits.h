// What the writer needs of record layouts beyond what the reader uses: the
// tag form it writes, the Type-1 fields a host may set, which records can be
// deleted, which CNT entries take part in a new IDC, and where the header
// fields of the binary records lie with the rules for writing them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "layout/layout.h"

namespace trelvo::layout {

namespace type1 {
inline constexpr int kDateRow = 5;
}  // namespace type1

// Types whose CNT entries count when a new IDC is chosen.
bool choosesNewIdc(int type);
// Types whose records DeleteRecord removes.
bool isDeletable(int type);
// Type-1 fields the host may set: not LEN, not CNT.
bool isSettableType1Field(int field);
// The lowest field a text edit may set in an existing tagged record (the
// IDC and on), and in a Type-2 record it creates (after LEN and IDC).
inline constexpr int kLowestSettableField = kIdcRow;
inline constexpr int kLowestFieldOfNewRecord = kIdcRow + 1;
// Types that InsertRecordBinaryFieldFromFile writes without an image when no
// path is given (the types after the fingerprint records, 7 and on).
bool takesNullImagePath(int type);

// "t.nnn:" with the field number zero-padded to three digits, or to two for
// Type-1 when `twoDigitType1` holds.
std::string tagText(int type, int field, bool twoDigitType1);

// One field of a binary record header that InsertRecordTxtField can write.
struct HeaderPatch {
  enum class Kind {
    Number,          // a number, its low bytes big-endian
    AllPositions,    // FGP: the six finger positions reset (value unused)
    OnePosition,     // FGP1 ... FGP6: one finger position
    CharacterCodes,  // PCN, IMR: each character's code minus 48
  };
  const char* name;
  int number;  // field number that selects it; 0 for none (name only)
  int offset;  // from the record's first byte
  int size;    // bytes
  Kind kind;
  int fallback;  // number for a value that is not a number
  int row;       // table row updated with the value text
  int position;  // OnePosition: 1 ... 6
};

// The header fields of binary type 3 to 8, in the order names are tried.
std::span<const HeaderPatch> headerPatches(int type);

// ---- New image records (InsertRecordBinaryField...) ---------------------

// Header bytes of a binary record of type 3 to 8 (0 for any other type).
int binaryHeaderSize(int type);

// The header of a binary record of type 3 to 8 as insertion writes it: LEN,
// IDC, HLL, VLL and (Types 3-7) GCA from the arguments, every other field
// at its default (Types 3-6: IMP 29, FGP 0 and five times 255, ISR 1;
// Types 7 and 8: zeros). Integers big-endian, each cut to its low bytes.
std::string binaryHeader(int type, std::int64_t len, int idc, int width, int height, int code);
// Writes LEN, width, height and compression code into an existing header
// of the type (binaryHeaderSize bytes); its other bytes stay.
void patchBinaryHeader(int type, std::string& header, std::int64_t len, int width, int height,
                       int code);

// One field of a tagged image record as insertion writes it.
struct NewImageField {
  enum class Value { Empty, Idc, Width, Height, CompressionName };
  int field;
  Value value;
};
// The fields after LEN of a new tagged image record (Types 10, 13-17, 99),
// in order. With image bytes the list ends with the image field, whose
// value the image bytes are; without them it ends with the last text field
// (Type-99 keeps its image field, empty).
std::span<const NewImageField> newImageRecordFields(int type, bool withImage);

}  // namespace trelvo::layout
