#include "layout/dictionary.h"

#include <algorithm>

#include "platform/text.h"

namespace trelvo {

Dictionary::Dictionary(int rows)
    : code_(static_cast<std::size_t>(std::max(rows, 0))),
      text_of_(static_cast<std::size_t>(std::max(rows, 0)), 0),
      numbered_(static_cast<std::size_t>(std::max(rows, 0)), false) {
  texts_.emplace_back();  // text 0: the empty Description of every row not set
  if (rows > 0) {
    code_[0] = "Code";
    texts_.emplace_back("Description");
    text_of_[0] = 1;
  }
}

void Dictionary::set(int row, std::string code, std::string description) {
  const auto r = static_cast<std::size_t>(row);
  code_[r] = std::move(code);
  texts_.push_back(std::move(description));
  text_of_[r] = static_cast<std::uint32_t>(texts_.size() - 1);
  numbered_[r] = false;
  index_.clear();
  indexed_ = false;
}

void Dictionary::setNumbered(int first, int last, const std::string& description) {
  if (first > last || first >= rows()) return;
  texts_.push_back(description);
  const auto text = static_cast<std::uint32_t>(texts_.size() - 1);
  for (int row = std::max(first, 0); row <= last && row < rows(); ++row) {
    const auto r = static_cast<std::size_t>(row);
    code_[r] = decimal(row);
    text_of_[r] = text;
    numbered_[r] = true;
  }
  index_.clear();
  indexed_ = false;
}

void Dictionary::buildIndex() {
  index_.clear();
  // The keys view the Code texts, which stay where they are until the next
  // set(), which drops the index.
  for (int row = rows() - 1; row >= 0; --row)
    if (!numbered_[static_cast<std::size_t>(row)]) index_[code_[static_cast<std::size_t>(row)]] = row;
  indexed_ = true;
}

namespace {
// The number that `name` writes as decimal() would (digits, no sign, no
// leading zero), or -1.
long canonical_number(std::string_view name) {
  if (name.empty() || name.size() > 9 || (name[0] == '0' && name.size() > 1)) return -1;
  long n = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}
}  // namespace

int Dictionary::findCode(std::string_view name) const {
  if (indexed_) {
    const auto it = index_.find(name);
    int row = it == index_.end() ? -1 : it->second;
    const long n = canonical_number(name);
    if (n >= 0 && n < rows() && numbered_[static_cast<std::size_t>(n)] && (row < 0 || n < row))
      row = static_cast<int>(n);
    return row;
  }
  for (int row = 0; row < rows(); ++row)
    if (code_[static_cast<std::size_t>(row)] == name) return row;
  return -1;
}

}  // namespace trelvo
