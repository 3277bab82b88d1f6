// The reader's cursor over the bytes of a file, and the two readers every
// tagged-record parser is built on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "layout/layout.h"
#include "model/nist_file.h"

namespace trelvo {

using layout::FS;
using layout::GS;
using layout::RS;
using layout::US;

// Where the reader stands in the file it fills. The reader owns it: the file
// holds the bytes and the records, never a parse position.
struct Cursor {
  explicit Cursor(NistFile& f) : file(f) {}
  NistFile& file;
  std::int64_t position = 0;
  // Start of the word nextWord read last.
  std::int64_t word_start = 0;

  std::int64_t length() const { return file.length; }
  const unsigned char* data() const { return file.data(); }
  bool atEnd() const { return position >= file.length; }
};

// Value delimiters: a value ends at GS or FS (only the first and the last
// character of a delimiter text are stop bytes).
inline constexpr char kValueDelimiters[] = {GS, ',', FS, 0};

// Reads at most `maxCount` bytes from the cursor up to (not including) a
// byte equal to the first or last character of `delimiters` or the end of
// the buffer. Sets the word start; the delimiter is not consumed.
std::string_view nextWord(Cursor& c, std::string_view delimiters, std::int64_t maxCount);

struct TagInfo {
  int record_type;
  int field_number;
};

// Reads a tag "type.field:" and steps over its ":". (-1, -1) without moving
// when fewer than three bytes are left; a part that is not a number is -1.
TagInfo getTagInfo(Cursor& c);

// Maximum length of a value read by the tagged-record parsers.
inline constexpr std::int64_t kMaxValueLength = 0x3FFF;

// Steps over the separator at the cursor, if any is left.
inline void skipSeparator(Cursor& c) {
  if (c.position < c.length()) ++c.position;
}

inline bool atFieldSeparator(const Cursor& c, char separator) {
  return c.position < c.length() &&
         static_cast<char>(c.data()[static_cast<std::size_t>(c.position)]) == separator;
}

}  // namespace trelvo
