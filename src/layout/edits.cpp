#include "layout/edits.h"

#include <array>

namespace trelvo::layout {

bool choosesNewIdc(int type) { return isKnownType(type) && type != 1 && type != 12; }

bool isDeletable(int type) { return listSlot(type) >= 0; }

bool isSettableType1Field(int field) {
  return field >= 2 && field < typeLayout(1)->rows && field != kLenRow && field != type1::kCntRow;
}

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

}  // namespace trelvo::layout
