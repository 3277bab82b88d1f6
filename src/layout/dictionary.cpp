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
  indexed_ = false;
}

void Dictionary::setNumbered(int first, int last, const std::string& description) {
  for (int row = first; row <= last && row < rows(); ++row) set(row, decimal(row), description);
}

int Dictionary::findCode(std::string_view name) const {
  if (!indexed_) {
    index_.clear();
    for (int row = rows() - 1; row >= 0; --row) index_[code_[static_cast<std::size_t>(row)]] = row;
    indexed_ = true;
  }
  auto it = index_.find(std::string(name));
  return it == index_.end() ? -1 : it->second;
}

}  // namespace trelvo
