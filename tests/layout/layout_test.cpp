// The record layouts: every row a layout names carries the mnemonic the
// dictionary gives it, the classes of the record types, the binary headers,
// and the minutiae text split and joined.
#include "layout/layout.h"

#include <gtest/gtest.h>

namespace {

namespace layout = trelvo::layout;
using layout::RecordClass;

// Returns the dictionary mnemonic at a row, or "" when the row is kNoRow, so a layout field that
// names no row compares equal to an empty mnemonic instead of indexing the dictionary with the
// sentinel.
std::string code(int type, int row) {
  return row == layout::kNoRow ? "" : layout::dictionaryFor(type)->code(row);
}

// One expected class per type number; the table includes gaps such as 18, 20 and 98 and the
// out-of-range values 0, 100 and -1.
struct ClassCase {
  int type;
  RecordClass record_class;
};

TEST(LayoutTest, ClassOfEveryTypeNumber) {
  const ClassCase cases[] = {
      {1, RecordClass::Header},       {2, RecordClass::TaggedText},
      {3, RecordClass::BinaryImage},  {6, RecordClass::BinaryImage},
      {7, RecordClass::BinaryImage},  {8, RecordClass::BinaryImage},
      {9, RecordClass::Minutiae},     {10, RecordClass::TaggedImage},
      {11, RecordClass::ListedOnly},  {12, RecordClass::ListedOnly},
      {13, RecordClass::TaggedImage}, {17, RecordClass::TaggedImage},
      {18, RecordClass::Unknown},     {20, RecordClass::Unknown},
      {98, RecordClass::Unknown},     {99, RecordClass::TaggedImage},
      {0, RecordClass::Unknown},      {100, RecordClass::Unknown},
      {-1, RecordClass::Unknown},
  };
  // The other predicates follow from the class. Type 11 (ListedOnly) is not laid out but lies in
  // 2..99, so it is generic: a list slot and no layout. Type 18 (Unknown) is also generic, with a
  // slot, yet not known. Type 1 (Header) is neither, having no slot, but still has a layout. Type
  // 0 has none of these.
  for (const ClassCase& c : cases) {
    EXPECT_EQ(layout::recordClass(c.type), c.record_class) << c.type;
    EXPECT_EQ(layout::isKnownType(c.type), c.record_class != RecordClass::Unknown) << c.type;
    const bool laidOut = c.record_class != RecordClass::Unknown &&
                         c.record_class != RecordClass::Header &&
                         c.record_class != RecordClass::ListedOnly;
    // Every type from 2 to 99 has a list: those without a layout hold the
    // generic tagged records.
    const bool generic = !laidOut && c.type >= 2 && c.type <= 99;
    EXPECT_EQ(layout::isGenericTagged(c.type), generic) << c.type;
    EXPECT_EQ(layout::listSlot(c.type) >= 0, laidOut || generic) << c.type;
    EXPECT_EQ(layout::typeLayout(c.type) != nullptr, laidOut || c.type == 1) << c.type;
  }
}

// compression_name must equal the mnemonic at compression_row, so a layout without a compression
// row carries an empty name.
TEST(LayoutTest, RowsCarryTheirMnemonics) {
  for (int type = 0; type < 100; ++type) {
    const layout::TypeLayout* t = layout::typeLayout(type);
    if (!t) continue;
    SCOPED_TRACE(type);
    EXPECT_EQ(t->type, type);
    EXPECT_EQ(t->rows, layout::dictionaryFor(type)->rows());
    EXPECT_EQ(code(type, t->len_row), "LEN");
    EXPECT_EQ(code(type, t->idc_row), type == 1 ? "" : "IDC");
    EXPECT_EQ(code(type, t->compression_row), t->compression_name);
    const bool image = layout::hasImageField(type);
    // Type 99 has an image field but takes the else branch, so its width and compression rows must
    // be kNoRow.
    if (image && type != 99) {
      EXPECT_EQ(code(type, t->width_row), "HLL");
      EXPECT_EQ(code(type, t->height_row), "VLL");
      EXPECT_NE(std::string(t->compression_name), "");
    } else {
      EXPECT_EQ(t->width_row, layout::kNoRow);
      EXPECT_EQ(t->compression_row, layout::kNoRow);
    }
    // Only TaggedImage layouts use kImageField, and any image field number must equal the
    // dictionary's row count.
    EXPECT_EQ(t->image_field == layout::kImageField, t->record_class == RecordClass::TaggedImage);
    if (t->image_field != layout::kNoRow) {
      EXPECT_EQ(t->rows, t->image_field);
    }
  }
  // The fixed row constants of types 1 and 9 are pinned to their mnemonics, so a dictionary that
  // moves these rows fails here.
  EXPECT_EQ(code(1, layout::type1::kCntRow), "CNT");
  EXPECT_EQ(code(1, layout::type1::kVerRow), "VER");
  EXPECT_EQ(code(9, layout::type9::kFmtRow), "FMT");
  EXPECT_EQ(code(9, layout::type9::kMinRow), "MIN");
  EXPECT_EQ(code(9, layout::type9::kMrcRow), "MRC");
  EXPECT_EQ(code(9, layout::type9::kCrpRow), "CRP");
  EXPECT_EQ(code(9, layout::type9::kDltRow), "DLT");
}

TEST(LayoutTest, BinaryHeadersCoverTheirRows) {
  for (int type = 0; type < 100; ++type) {
    const layout::BinaryLayout* b = layout::binaryLayout(type);
    // A binary layout exists exactly for the BinaryImage types, which are 3, 6, 7 and 8 in the
    // class table.
    EXPECT_EQ(b != nullptr, layout::recordClass(type) == RecordClass::BinaryImage) << type;
    if (!b) continue;
    SCOPED_TRACE(type);
    // The fields tile the header from LEN on, one row each in order.
    int offset = 0;
    // Rows count from 1 and offsets from 0, each offset being the sum of earlier sizes: sizes a
    // then b give offsets 0 and a, rows 1 and 2.
    int row = 1;
    for (const layout::BinaryHeaderField& field : b->fields) {
      EXPECT_EQ(field.offset, offset);
      EXPECT_EQ(field.row, row++);
      offset += field.size;
    }
    EXPECT_EQ(offset, b->header_size);
    EXPECT_EQ(b->fields.front().size, layout::kBinaryLenSize);
    EXPECT_EQ(code(type, b->idc_row), "IDC");
    EXPECT_EQ(code(type, b->hll_row), "HLL");
    EXPECT_EQ(code(type, b->vll_row), "VLL");
    EXPECT_EQ(b->compression_row, layout::typeLayout(type)->compression_row);
    // FGP1 maps to index 0 and FGP6 to 5 only where the layout has finger positions. FGP7 and a
    // bare FGP give -1 for every binary type, and type 14, which has no binary layout, gives -1
    // even for FGP1.
    EXPECT_EQ(layout::fingerPositionIndex(type, "FGP1"), b->finger_positions ? 0 : -1);
    EXPECT_EQ(layout::fingerPositionIndex(type, "FGP6"), b->finger_positions ? 5 : -1);
    EXPECT_EQ(layout::fingerPositionIndex(type, "FGP7"), -1);
    EXPECT_EQ(layout::fingerPositionIndex(type, "FGP"), -1);
  }
  EXPECT_EQ(layout::fingerPositionIndex(14, "FGP1"), -1);
}

TEST(LayoutTest, VendorLabels) {
  // Values 13 and 30 share one label and 31 has another; 12 has none.
  EXPECT_EQ(layout::type9::vendorLabel(12), nullptr);
  EXPECT_STREQ(layout::type9::vendorLabel(13), "U (IAFIS)");
  EXPECT_STREQ(layout::type9::vendorLabel(30), "U (IAFIS)");
  EXPECT_STREQ(layout::type9::vendorLabel(31), "U (Cogent Systems)");
  EXPECT_STREQ(layout::type9::vendorLabel(998), "U (Unknown Vendor)");
}

TEST(LayoutTest, MinutiaeTextSplitAndJoin) {
  using layout::RS;
  using layout::US;
  namespace m = layout::minutiae;
  const std::string one =
      std::string("001") + US + "01230456078" + US + "40" + US + "A" + US + "002,3" + US + "003,1";
  // The trailing RS makes split yield a third minutia holding one empty item. join must reproduce
  // that RS byte for byte.
  const std::string text = one + RS + "002" + US + "0001" + RS;
  const auto minutiae = m::split(text);
  ASSERT_EQ(minutiae.size(), 3u);
  ASSERT_EQ(minutiae[0].size(), 6u);
  EXPECT_EQ(minutiae[0][m::kQualityItem], "40");
  EXPECT_EQ(minutiae[0][m::kFirstRidgeCountItem + 1], "003,1");
  const m::Position p = m::splitPosition(minutiae[0][m::kPositionItem]);
  EXPECT_EQ(p.x, "0123");
  EXPECT_EQ(p.y, "0456");
  EXPECT_EQ(p.theta, "078");
  EXPECT_EQ(m::joinPosition(p.x, p.y, p.theta), "01230456078");
  // A position item shorter than its 4+4+3 characters leaves the missing parts empty instead of
  // failing.
  const m::Position cut = m::splitPosition(minutiae[1][m::kPositionItem]);
  EXPECT_EQ(cut.x, "0001");
  EXPECT_EQ(cut.y, "");
  EXPECT_EQ(cut.theta, "");
  EXPECT_EQ(minutiae[2], std::vector<std::string_view>{""});

  // split returns views into text, so they are copied into strings before join, which takes owned
  // items.
  std::vector<std::vector<std::string>> owned;
  for (const auto& items : minutiae) owned.emplace_back(items.begin(), items.end());
  EXPECT_EQ(m::join(owned), text);
  EXPECT_EQ(m::split(""), (std::vector<std::vector<std::string_view>>{{""}}));
  EXPECT_EQ(m::join({}), "");
}

}  // namespace

namespace {

// Reference linear scan from row 0; -1 when no row has the name.
int first_row_with_code(const trelvo::Dictionary& d, std::string_view name) {
  for (int row = 0; row < d.rows(); ++row)
    if (d.code(row) == name) return row;
  return -1;
}

// findCode answers as a scan from row 0 would: for every Code of every
// type's dictionary, and for names that only look like numbers.
TEST(LayoutTest, FindCodeIsTheFirstRowWithTheCode) {
  // Rows below 1000 are all checked; beyond that every 97th.
  for (int type = 0; type < 100; ++type) {
    const auto& d = layout::dictionaryFor(type);
    if (!d) continue;
    // Every named row and a sample of the numbered ones.
    for (int row = 0; row < d->rows(); row += row < 1000 ? 1 : 97)
      ASSERT_EQ(d->findCode(d->code(row)), first_row_with_code(*d, d->code(row)))
          << "type " << type << " row " << row;
  }
  // Row 5 gets the code "12", which numbered row 12 also carries. The scan finds row 5 first, so
  // findCode must too. The names also probe leading zeros, signs, the empty string, overflow and
  // names past the numbered rows.
  trelvo::Dictionary d(30);
  d.setNumbered(1, 20, "numbered");
  d.set(3, "ABC", "named");
  d.set(5, "12", "a name that is a later row's number");
  d.buildIndex();
  for (const char* name : {"1", "2", "3", "12", "20", "21", "0", "007", "-1", "+4", "", "ABC",
                           "Code", "99999999999"})
    EXPECT_EQ(d.findCode(name), first_row_with_code(d, name)) << '"' << name << '"';
  // Row 3's own description replaces the numbered one. Row 25 lies outside the numbered range
  // 1..20 and has no description.
  EXPECT_EQ(d.description(4), "numbered");
  EXPECT_EQ(d.description(3), "named");
  EXPECT_EQ(d.description(25), "");
  EXPECT_EQ(d.description(0), "Description");
}

}  // namespace
