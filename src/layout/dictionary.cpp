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
constexpr int kNumberTexts = 1024 * kBlockRows;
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

Dictionary::Dictionary(int rows) : rows_(std::max(rows, 0)) {
  codes_.emplace_back();  // code 0: the empty Code of every row not set
  texts_.emplace_back();  // text 0: the empty Description of every row not set
  if (rows_ > 0) {
    codes_.emplace_back("Code");
    texts_.emplace_back("Description");
    named_.push_back(Named{0, 1, 1});
  }
}

namespace {
// The first of a list of named rows (sorted by row) at or past `row`.
template <class List>
auto firstFrom(List& list, int row) {
  return std::lower_bound(list.begin(), list.end(), row,
                          [](const auto& n, int r) { return n.row < r; });
}
}  // namespace

const Dictionary::Named* Dictionary::named(int row) const {
  const auto it = firstFrom(named_, row);
  return it != named_.end() && it->row == row ? &*it : nullptr;
}

const Dictionary::Numbered* Dictionary::numbered(int row) const {
  for (auto it = numbered_.rbegin(); it != numbered_.rend(); ++it)
    if (row >= it->first && row <= it->last) return &*it;
  return nullptr;
}

// A named row is set after any range that holds it (setNumbered drops the
// named rows it covers), so it comes first.
const std::string& Dictionary::code(int row) const {
  if (const Named* n = named(row)) return codes_[n->code];
  if (numbered(row) != nullptr) return numberText(row);
  return codes_[0];
}

const std::string& Dictionary::description(int row) const {
  if (const Named* n = named(row)) return texts_[n->text];
  if (const Numbered* r = numbered(row)) return texts_[r->text];
  return texts_[0];
}

void Dictionary::set(int row, std::string code, std::string description) {
  codes_.push_back(std::move(code));
  texts_.push_back(std::move(description));
  const Named entry{row, static_cast<std::uint32_t>(codes_.size() - 1),
                    static_cast<std::uint32_t>(texts_.size() - 1)};
  const auto it = firstFrom(named_, row);
  if (it != named_.end() && it->row == row) {
    *it = entry;
  } else {
    named_.insert(it, entry);
  }
  index_.clear();
  indexed_ = false;
}

void Dictionary::setNumbered(int first, int last, const std::string& description) {
  first = std::max(first, 0);
  last = std::min({last, rows_ - 1, kNumberTexts - 1});
  if (first > last) return;
  texts_.push_back(description);
  numbered_.push_back(Numbered{first, last, static_cast<std::uint32_t>(texts_.size() - 1)});
  // The rows of the range are numbered now, whatever set() gave them.
  named_.erase(std::remove_if(named_.begin(), named_.end(),
                              [&](const Named& n) { return n.row >= first && n.row <= last; }),
               named_.end());
  index_.clear();
  indexed_ = false;
}

void Dictionary::buildIndex() {
  index_.clear();
  // The keys view the Code texts, which stay where they are until the next
  // set(), which drops the index. The lowest row of a Code wins.
  for (auto it = named_.rbegin(); it != named_.rend(); ++it) index_[codes_[it->code]] = it->row;
  // The empty Code of the rows neither named nor numbered: the first such
  // row is row 0 or the row after a named row or a range.
  int empty = -1;
  const auto unset = [&](int row) {
    return row < rows_ && named(row) == nullptr && numbered(row) == nullptr;
  };
  const auto consider = [&](int row) {
    if ((empty < 0 || row < empty) && unset(row)) empty = row;
  };
  consider(0);
  for (const Named& n : named_) consider(n.row + 1);
  for (const Numbered& r : numbered_) consider(r.last + 1);
  if (empty >= 0) {
    const auto it = index_.find(codes_[0]);
    if (it == index_.end() || empty < it->second) index_[codes_[0]] = empty;
  }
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
    if (n >= 0 && n < rows() && (row < 0 || n < row) && named(static_cast<int>(n)) == nullptr &&
        numbered(static_cast<int>(n)) != nullptr)
      row = static_cast<int>(n);
    return row;
  }
  for (int row = 0; row < rows(); ++row)
    if (code(row) == name) return row;
  return -1;
}

}  // namespace trelvo
