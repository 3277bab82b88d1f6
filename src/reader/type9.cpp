// Parser of the Type-9 minutiae record: its own field loop, the vendor-block
// labels and the minutiae table of standard-format records.
#include <string_view>

#include "platform/text.h"
#include "reader/parsers.h"
#include "reader/tag_reader.h"

namespace trelvo {

namespace {

// The minutiae of the MRC value into the table: the position item cut into
// X, Y and theta, the ridge-count items run together in the last column.
void fillMinutiae(MinutiaeTable& table, std::string_view mrc) {
  namespace m = layout::minutiae;
  for (int column = 0; column < m::kColumns; ++column)
    table.rows[0][static_cast<std::size_t>(column)] = m::kTitles[static_cast<std::size_t>(column)];
  // More minutiae than MIN: not kept.
  const auto minutiae = m::rows(mrc, table.rows.size() - 1);
  for (std::size_t i = 0; i < minutiae.size(); ++i) {
    const m::Row& in = minutiae[i];
    auto& row = table.rows[i + 1];
    row[m::kIndex] = in.index;
    row[m::kX] = in.x;
    row[m::kY] = in.y;
    row[m::kTheta] = in.theta;
    row[m::kQuality] = in.quality;
    row[m::kType] = in.type;
    row[m::kRidgeCounts] = m::joinRidgeCounts(in, "");
  }
}

}  // namespace

int parseType9(Cursor& c) {
  NistFile& f = c.file;
  if (c.atEnd()) {
    f.reportError("Error: NULL pointer to Type-9 record");
    return kPastEnd;
  }
  const std::int64_t record_start = c.position;
  std::int64_t limit = kMaxValueLength;
  RecordSlot<T_T9> slot(f, 9);
  T_T9* r = nullptr;
  int result = kRecordRead;

  for (;;) {
    result = kRecordRead;
    const std::int64_t tag_start = c.position;
    const TagInfo tag = getTagInfo(c);
    if (layout::recordClass(tag.record_type) != layout::RecordClass::Minutiae) {
      c.position = tag_start;
      break;
    }
    if (!r && tag.field_number != layout::kLenRow) {
      // Without field 1 first there is no record object to fill: the record
      // is refused rather than written into another record.
      f.reportError("Error reading Type-9 record: first field is not 9.001 (LEN)");
      return kInvalidTag;
    }
    const std::string_view value = nextWord(c, kValueDelimiters, limit);
    const bool last = atFieldSeparator(c, FS);
    skipSeparator(c);
    const int n = tag.field_number;
    if (n == layout::kLenRow) {
      r = &slot.acquire([] { return std::make_unique<T_T9>(); });
      r->offsets.clear();
      r->idc.clear();
      r->fmt.clear();
      r->minutiae.reset();
      r->record_start = record_start;
      r->len = toIntOr(value, 0);
      limit = r->len;
    } else if (n == layout::kIdcRow) {
      r->idc = std::string(value);
      f.last_record_idc = r->idc;
    } else if (n == layout::type9::kFmtRow) {
      r->fmt = std::string(value);
    } else if (n == layout::type9::kMrcRow) {
      // Every minutia takes at least one byte of the field, so a MIN beyond
      // that gives rows that can only stay empty: they are not allocated.
      const auto count =
          std::min(static_cast<std::size_t>(std::max(0, toIntOr(r->min(), 0))), value.size() + 1);
      r->minutiae.emplace();
      r->minutiae->rows.resize(count + 1);
      if (r->fmt == layout::type9::kStandardFormat) fillMinutiae(*r->minutiae, value);
    }
    if (n > 0 && n <= layout::kMaxFieldNumber) {
      r->table.setValue(n, value);
      r->offsets.set(n, c.word_start, c.position);
    } else {
      f.reportError("Type-9 record Error detected on tag " + decimal(n));
      result = kInvalidTag;
    }
    if (n >= layout::type9::kFirstVendorField)
      if (const char* label = layout::type9::vendorLabel(n))
        r->table.setValue(layout::type9::kFmtRow, label);
    if (last) break;
  }

  if (!r) {
    f.reportError("Error reading Type-9 record: first field is not 9.001 (LEN)");
    return kInvalidTag;
  }
  r->record_end = recordEndFrom(r->record_start, r->len);
  c.position = r->record_end;
  slot.commit();
  return result;
}

}  // namespace trelvo
