// Generic tagged records: records of the types without a layout of their
// own, written as tagged records that start with their LEN field. The
// record's extent comes from LEN, so its fields are read within it whatever
// their length; field 999 runs to the record's FS and is its binary field.
#include <optional>

#include "platform/text.h"
#include "reader/parsers.h"
#include "reader/tag_reader.h"

namespace trelvo {

namespace {

// Reads a number of at most `maxDigits` digits at `p` (before `end`);
// nullopt when there is no digit or too many.
std::optional<std::int64_t> digitsAt(const unsigned char* b, std::int64_t& p, std::int64_t end,
                                     int maxDigits) {
  const std::int64_t first = p;
  std::int64_t value = 0;
  int significant = 0;
  while (p < end && b[p] >= '0' && b[p] <= '9') {
    // Leading zeros do not count against the digits of the number.
    if (value > 0 || b[p] != '0') ++significant;
    if (significant > maxDigits) return std::nullopt;
    value = value * 10 + (b[p] - '0');
    ++p;
  }
  if (p == first) return std::nullopt;
  return value;
}

}  // namespace

int parseGenericRecord(Cursor& c, int type, std::int64_t len) {
  NistFile& f = c.file;
  const std::int64_t start = c.position;
  const std::int64_t end = start + len;
  RecordSlot<TaggedImageRecord> slot(f, type);
  TaggedImageRecord& r = slot.acquire([type] { return std::make_unique<TaggedImageRecord>(type); });
  r.offsets.clear();
  r.record_start = start;
  r.record_end = end;
  r.len = static_cast<std::int32_t>(len);
  r.image_offset = -1;
  r.image_length = 0;
  r.image_value_start = start;
  const unsigned char* b = c.data();
  std::int64_t p = start;
  while (p < end) {
    const std::int64_t tag_start = p;
    const auto tagType = digitsAt(b, p, end, 2);
    const bool dot = tagType && p < end && b[p] == '.';
    if (dot) ++p;
    const auto number = dot ? digitsAt(b, p, end, 9) : std::nullopt;
    if (!number || p >= end || b[p] != ':' || *tagType != type || *number < 1) {
      f.reportError("Error: " + typeName(type) + " record invalid tag at byte " +
                    decimal(tag_start - start) + " of the record; the rest of the record is not read");
      break;
    }
    ++p;  // over the ":"
    const int field = static_cast<int>(*number);
    const std::int64_t value_start = p;
    if (field == layout::kImageField) {
      // The binary field: any bytes up to the record's FS.
      const std::int64_t value_end = b[end - 1] == FS ? end - 1 : end;
      r.image_offset = value_start;
      r.image_value_start = value_start;
      r.image_length = value_end - value_start;
      break;
    }
    while (p < end && b[p] != GS && b[p] != FS) ++p;
    r.table.setValue(field, std::string_view(reinterpret_cast<const char*>(b + value_start),
                                             static_cast<std::size_t>(p - value_start)));
    const bool last = p >= end || b[p] == FS;
    if (p < end) ++p;  // over the separator
    r.offsets.set(field, value_start, p);
    if (last) break;
  }
  r.idc = r.table.value(layout::kIdcRow);
  f.last_record_idc = r.idc;
  c.position = end;
  slot.commit();
  return kRecordRead;
}

}  // namespace trelvo
