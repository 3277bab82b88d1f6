#include "layout/dictionary.h"

#include "platform/text.h"

namespace trelvo {

Dictionary::Dictionary(int rows)
    : code_(static_cast<std::size_t>(rows)), description_(static_cast<std::size_t>(rows)) {
  if (rows > 0) {
    code_[0] = "Code";
    description_[0] = "Description";
  }
}

void Dictionary::set(int row, std::string code, std::string description) {
  code_[static_cast<std::size_t>(row)] = std::move(code);
  description_[static_cast<std::size_t>(row)] = std::move(description);
  index_.clear();
  indexed_ = false;
}

void Dictionary::setNumbered(int first, int last, const std::string& description) {
  for (int row = first; row <= last && row < rows(); ++row) set(row, decimal(row), description);
}

void Dictionary::buildIndex() {
  index_.clear();
  // The keys view the Code texts, which stay where they are until the next
  // set(), which drops the index.
  for (int row = rows() - 1; row >= 0; --row) index_[code_[static_cast<std::size_t>(row)]] = row;
  indexed_ = true;
}

int Dictionary::findCode(std::string_view name) const {
  if (indexed_) {
    const auto it = index_.find(name);
    return it == index_.end() ? -1 : it->second;
  }
  for (int row = 0; row < rows(); ++row)
    if (code_[static_cast<std::size_t>(row)] == name) return row;
  return -1;
}

}  // namespace trelvo
