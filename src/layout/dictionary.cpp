#include "layout/dictionary.h"

#include <algorithm>
#include <atomic>

#include "platform/text.h"

namespace trelvo {

namespace {
// The decimal texts of the row numbers, shared by the Codes of the numbered
// rows of every dictionary: made a block of kBlockRows at a time, at the
// first request for a row of the block (most numbered rows are never asked
// for), and kept for the life of the process.
constexpr int kBlockRows = 1024;
constexpr int kNumberTexts = 64 * kBlockRows;
std::atomic<const std::string*> number_blocks[kNumberTexts / kBlockRows];

const std::string& numberText(int row) {
  std::atomic<const std::string*>& slot = number_blocks[row / kBlockRows];
  const std::string* block = slot.load(std::memory_order_acquire);
  if (block == nullptr) {
    auto* made = new std::string[kBlockRows];
    const int first = row / kBlockRows * kBlockRows;
    for (int i = 0; i < kBlockRows; ++i) made[i] = decimal(first + i);
    // Another thread may have made the block meanwhile: its block stays.
    if (slot.compare_exchange_strong(block, made, std::memory_order_acq_rel)) {
      block = made;
    } else {
      delete[] made;
    }
  }
  return block[row % kBlockRows];
}
}  // namespace

Dictionary::Dictionary(int rows)
    : code_of_(static_cast<std::size_t>(std::max(rows, 0)), 0),
      text_of_(static_cast<std::size_t>(std::max(rows, 0)), 0) {
  codes_.emplace_back();  // code 0: the empty Code of every row not set
  texts_.emplace_back();  // text 0: the empty Description of every row not set
  if (rows > 0) {
    codes_.emplace_back("Code");
    code_of_[0] = 1;
    texts_.emplace_back("Description");
    text_of_[0] = 1;
  }
}

const std::string& Dictionary::code(int row) const {
  const std::uint32_t c = code_of_[static_cast<std::size_t>(row)];
  return c == kNumbered ? numberText(row) : codes_[c];
}

void Dictionary::set(int row, std::string code, std::string description) {
  const auto r = static_cast<std::size_t>(row);
  codes_.push_back(std::move(code));
  code_of_[r] = static_cast<std::uint32_t>(codes_.size() - 1);
  texts_.push_back(std::move(description));
  text_of_[r] = static_cast<std::uint32_t>(texts_.size() - 1);
  index_.clear();
  indexed_ = false;
}

void Dictionary::setNumbered(int first, int last, const std::string& description) {
  if (first > last || first >= rows()) return;
  texts_.push_back(description);
  const auto text = static_cast<std::uint32_t>(texts_.size() - 1);
  for (int row = std::max(first, 0); row <= last && row < rows(); ++row) {
    const auto r = static_cast<std::size_t>(row);
    if (row < kNumberTexts) {
      code_of_[r] = kNumbered;
    } else {
      // Past the shared texts: a text of its own, found by the index.
      codes_.push_back(decimal(row));
      code_of_[r] = static_cast<std::uint32_t>(codes_.size() - 1);
    }
    text_of_[r] = text;
  }
  index_.clear();
  indexed_ = false;
}

void Dictionary::buildIndex() {
  index_.clear();
  // The keys view the Code texts, which stay where they are until the next
  // set(), which drops the index.
  for (int row = rows() - 1; row >= 0; --row)
    if (code_of_[static_cast<std::size_t>(row)] != kNumbered) index_[code(row)] = row;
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
    if (n >= 0 && n < rows() && code_of_[static_cast<std::size_t>(n)] == kNumbered &&
        (row < 0 || n < row))
      row = static_cast<int>(n);
    return row;
  }
  for (int row = 0; row < rows(); ++row)
    if (code(row) == name) return row;
  return -1;
}

}  // namespace trelvo
