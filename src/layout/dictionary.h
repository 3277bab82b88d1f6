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
  // Rows first..last (inclusive) get their number as Code and `description`.
  void setNumbered(int first, int last, const std::string& description);

  int rows() const { return static_cast<int>(code_of_.size()); }
  const std::string& code(int row) const;
  const std::string& description(int row) const {
    return texts_[text_of_[static_cast<std::size_t>(row)]];
  }

  // Builds the index of findCode; the last step of setting a dictionary up
  // (a later set() drops it again).
  void buildIndex();

  // First row (from row 0 upward) whose Code equals `name` exactly, or -1.
  // Reads the index when it is built, the rows otherwise; never writes.
  int findCode(std::string_view name) const;

 private:
  // The Code of each row: a text of codes_ (code 0 is the empty one), or
  // kNumbered for a row whose Code is its own number, set by setNumbered
  // (those texts are shared by every dictionary; findCode finds those rows
  // by the number, the index holds the others). Most rows of a type are
  // numbered, so a dictionary stores few texts of its own.
  static constexpr std::uint32_t kNumbered = UINT32_MAX;
  std::deque<std::string> codes_;
  std::vector<std::uint32_t> code_of_;
  // The Description texts (a range of numbered rows shares one; text 0 is
  // the empty one) and the text of each row.
  std::deque<std::string> texts_;
  std::vector<std::uint32_t> text_of_;
  std::unordered_map<std::string_view, int> index_;
  bool indexed_ = false;
};

using DictionaryPtr = std::shared_ptr<const Dictionary>;

}  // namespace trelvo
