// What the writer needs of record layouts beyond what the reader uses: the
// tag form it writes, the Type-1 fields a host may set, which records can be
// deleted, which CNT entries take part in a new IDC, and where the header
// fields of the binary records lie with the rules for writing them.
#pragma once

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

}  // namespace trelvo::layout
