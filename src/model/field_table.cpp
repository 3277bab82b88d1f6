/*
 * Answers the cells of a record's table from two sources: the shared dictionary for Code and
 * Description of rows in range, and a sparse vector of entries sorted by row for values and for
 * rows beyond the dictionary. Row 0's value is kept apart.
 */
#include "model/field_table.h"

#include <algorithm>

namespace trelvo {

namespace {
const std::string kEmpty;
}

const std::string& FieldTable::cell(int column, int row) const {
  if (column == 1) return value(row);
  // A row beyond the dictionary has no description, and its code is the decimal row stored when
  // its value was first set.
  if (row >= rows()) {
    if (column == 2) return kEmpty;
    auto it = std::lower_bound(values_.begin(), values_.end(), row,
                               [](const Entry& entry, int r) { return entry.row < r; });
    return it != values_.end() && it->row == row ? it->code : kEmpty;
  }
  return column == 0 ? dictionary_->code(row) : dictionary_->description(row);
}

const std::string& FieldTable::value(int row) const {
  if (row == 0) return header_value_;
  auto it = std::lower_bound(values_.begin(), values_.end(), row,
                             [](const Entry& entry, int r) { return entry.row < r; });
  return it != values_.end() && it->row == row ? it->value : kEmpty;
}

void FieldTable::setValue(int row, std::string_view text) {
  if (row == 0) {
    header_value_.assign(text);
    return;
  }
  auto it = std::lower_bound(values_.begin(), values_.end(), row,
                             [](const Entry& entry, int r) { return entry.row < r; });
  if (it != values_.end() && it->row == row) {
    it->value.assign(text);
  } else if (!text.empty()) {
    values_.insert(it, Entry{row, std::string(text), row >= rows() ? std::to_string(row) : ""});
  }
}

bool FieldTable::hasRowBeyond(int row) const { return row >= rows() && !value(row).empty(); }

int FieldTable::nextValueRow(int row) const {
  auto it = std::upper_bound(values_.begin(), values_.end(), row,
                             [](int r, const Entry& entry) { return r < entry.row; });
  for (; it != values_.end(); ++it)
    if (!it->value.empty()) return it->row;
  return -1;
}

void FieldTable::clearValues(bool keepHeader) {
  values_.clear();
  if (!keepHeader) header_value_.clear();
}

}  // namespace trelvo
