#include "model/field_table.h"

#include <algorithm>

namespace trelvo {

namespace {
const std::string kEmpty;
}

const std::string& FieldTable::cell(int column, int row) const {
  if (column == 1) return value(row);
  return column == 0 ? dictionary_->code(row) : dictionary_->description(row);
}

const std::string& FieldTable::value(int row) const {
  if (row == 0) return header_value_;
  auto it = std::lower_bound(values_.begin(), values_.end(), row,
                             [](const auto& entry, int r) { return entry.first < r; });
  return it != values_.end() && it->first == row ? it->second : kEmpty;
}

void FieldTable::setValue(int row, std::string_view text) {
  if (row == 0) {
    header_value_.assign(text);
    return;
  }
  auto it = std::lower_bound(values_.begin(), values_.end(), row,
                             [](const auto& entry, int r) { return entry.first < r; });
  if (it != values_.end() && it->first == row) {
    it->second.assign(text);
  } else if (!text.empty()) {
    values_.emplace(it, row, std::string(text));
  }
}

void FieldTable::clearValues(bool keepHeader) {
  values_.clear();
  if (!keepHeader) header_value_.clear();
}

}  // namespace trelvo
