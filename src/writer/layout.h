// Everything the writer knows about record layouts, in one place: which
// rows hold LEN, IDC and CNT, how tags and IDCs are written, which record
// types are tagged, binary or not decoded, and where the header fields of
// the binary records lie.
#pragma once

#include <span>
#include <string>

namespace trelvo::writer {

inline constexpr int kLenField = 1;
inline constexpr int kIdcField = 2;
inline constexpr int kCntField = 3;    // Type-1
inline constexpr int kDateField = 5;   // Type-1
inline constexpr int kImageField = 999;

enum class RecordClass {
  Type1,         // the Type-1 record: no object, part of the file state
  Tagged,        // Type-2 and Type-9: tagged text fields only
  TaggedImage,   // Types 10, 13-17, 99: tagged text fields, then field 999
  Binary,        // Types 3-8: fixed binary header, then the image
  NotDecoded,    // Types 11 and 12: listed, never parsed
  Unknown,       // any other number
};
RecordClass recordClass(int type);

// Types a CNT entry may name without being reported as unknown.
bool isKnownType(int type);
// Types whose CNT entries count when a new IDC is chosen.
bool choosesNewIdc(int type);
// Types whose records DeleteRecord removes.
bool isDeletable(int type);

// Rows of a type's field table (row 0 included); the field numbers that can
// be set run from 2 to rows - 1.
int fieldRows(int type);
// Type-1 fields the host may set: not LEN, not CNT.
bool isSettableType1Field(int field);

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
  int number;    // field number that selects it; 0 for none (name only)
  int offset;    // from the record's first byte
  int size;      // bytes
  Kind kind;
  int fallback;  // number for a value that is not a number
  int row;       // table row updated with the value text
  int position;  // OnePosition: 1 ... 6
};

// The header fields of binary type 3 to 8, in the order names are tried.
std::span<const HeaderPatch> headerPatches(int type);
// Row of the finger-position text (Types 3-6).
inline constexpr int kFingerPositionRow = 4;

}  // namespace trelvo::writer
