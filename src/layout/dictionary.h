// Dictionary: the Code and Description columns of a record type's field
// table, row n being field n and row 0 the header. They never change once a
// type is set up, so every record of the type shares one immutable object:
// it is filled, then indexed once (buildIndex), and only read after that.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace trelvo {

class Dictionary {
 public:
  // A dictionary of `rows` rows (row 0 included); every row starts with an
  // empty Code and Description, row 0 holds the header texts.
  explicit Dictionary(int rows);

  void set(int row, std::string code, std::string description);
  // Rows first..last (inclusive) get their number as Code and `description`
  // (rows up to 2^20; any past that keep what they had).
  void setNumbered(int first, int last, const std::string& description);

  int rows() const { return rows_; }
  const std::string& code(int row) const;
  const std::string& description(int row) const;

  // Builds the index of findCode; the last step of setting a dictionary up
  // (a later set() drops it again).
  void buildIndex();

  // First row (from row 0 upward) whose Code equals `name` exactly, or -1.
  // Reads the index when it is built, the rows otherwise; never writes.
  int findCode(std::string_view name) const;

 private:
  // What a row holds: a row set by set() has an entry of its own (its
  // Code and Description among codes_ and texts_); a row in a numbered
  // range has its number as Code (a text shared by every dictionary) and the
  // range's Description; any other row is empty. Most rows of a type are
  // numbered, so a dictionary stores nothing per row.
  struct Named {
    int row;
    std::uint32_t code, text;
  };
  struct Numbered {
    int first, last;
    std::uint32_t text;
  };
  // The named row `row`, or null.
  const Named* named(int row) const;
  // The numbered range that gives row `row` (the latest set), or null.
  const Numbered* numbered(int row) const;

  int rows_ = 0;
  std::vector<Named> named_;        // by row
  std::vector<Numbered> numbered_;  // in the order set
  // The texts (code 0 and text 0 are the empty ones).
  std::deque<std::string> codes_;
  std::deque<std::string> texts_;
  std::unordered_map<std::string_view, int> index_;
  bool indexed_ = false;
};

using DictionaryPtr = std::shared_ptr<const Dictionary>;

}  // namespace trelvo
