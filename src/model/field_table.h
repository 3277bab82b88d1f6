// FieldTable: the three-column table (Code, Value, Description) that holds
// the fields of one record, row n being field n and row 0 the header.
//
// Code and Description come from the type's shared Dictionary: creating a
// record's table costs one reference count, whatever the number of rows.
// Values are kept sparsely, sorted by row; an absent row reads as the empty
// string. A field whose number lies beyond the dictionary's rows is kept
// too: its Code is its number in decimal, its Description empty.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "layout/dictionary.h"

namespace trelvo {

class FieldTable {
 public:
  struct Entry {
    int row;
    std::string value;
    std::string code;  // beyond the dictionary's rows only: the row in decimal
  };

  FieldTable() = default;
  explicit FieldTable(DictionaryPtr dictionary) : dictionary_(std::move(dictionary)) {}

  int rows() const { return dictionary_ ? dictionary_->rows() : 0; }
  const Dictionary& dictionary() const { return *dictionary_; }

  // Column 0 (Code), 1 (Value) or 2 (Description) of a row in range, or of
  // a row beyond the dictionary's that holds a value.
  const std::string& cell(int column, int row) const;
  const std::string& value(int row) const;
  void setValue(int row, std::string_view value);
  // A row beyond the dictionary's rows holds a value.
  bool hasRowBeyond(int row) const;
  // The first row after `row` that holds a non-empty value, or -1.
  int nextValueRow(int row) const;

  // The rows that hold a value (rows >= 1), by increasing row.
  const std::vector<Entry>& presentValues() const { return values_; }

  // Empties every Value; `keepHeader` keeps the header's "Value" text.
  void clearValues(bool keepHeader);

 private:
  DictionaryPtr dictionary_;
  std::string header_value_ = "Value";
  std::vector<Entry> values_;  // sorted by row, rows >= 1
};

}  // namespace trelvo
