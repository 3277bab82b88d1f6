/*
 * Keeps the byte span of each present field of a tagged record in a vector sorted by field number.
 * set inserts or replaces an entry, and every lookup goes through floor, a binary search for the
 * last entry at or below a field. That lets an absent field resolve to a zero-length spot at the
 * end of the nearest present field before it.
 */
#include "model/field_offsets.h"

#include <algorithm>

namespace trelvo {

std::ptrdiff_t FieldOffsets::floor(int field) const {
  auto it = std::upper_bound(entries_.begin(), entries_.end(), field,
                             [](int f, const Entry& e) { return f < e.field; });
  // Example: for fields 1, 3 and 7, floor(5) lands upper_bound on 7 (index 2) and returns 1, the
  // entry for field 3. floor(0) gives -1.
  return (it - entries_.begin()) - 1;
}

void FieldOffsets::set(int field, std::int64_t start, std::int64_t end) {
  // Fields set in increasing order take this append path and skip the search.
  if (entries_.empty() || entries_.back().field < field) {
    entries_.push_back({field, start, end});
    return;
  }
  const auto i = floor(field);
  if (i >= 0 && entries_[static_cast<std::size_t>(i)].field == field) {
    entries_[static_cast<std::size_t>(i)] = {field, start, end};
  } else {
    entries_.insert(entries_.begin() + (i + 1), Entry{field, start, end});
  }
}

bool FieldOffsets::has(int field) const {
  const auto i = floor(field);
  return i >= 0 && entries_[static_cast<std::size_t>(i)].field == field;
}

std::int64_t FieldOffsets::start(int field) const {
  const auto i = floor(field);
  if (i < 0) return 0;
  const Entry& e = entries_[static_cast<std::size_t>(i)];
  return e.field == field ? e.start : e.end;
}

std::int64_t FieldOffsets::end(int field) const {
  const auto i = floor(field);
  return i < 0 ? 0 : entries_[static_cast<std::size_t>(i)].end;
}

}  // namespace trelvo
