/*
 * Reads the text of tagged records. nextWord scans from the cursor to a stop byte or a byte cap,
 * and getTagInfo uses it for a "type.field:" tag: up to two bytes for the type, then up to ten for
 * the field.
 */
#include "reader/tag_reader.h"

#include <algorithm>

#include "platform/text.h"

namespace trelvo {

std::string_view nextWord(Cursor& c, std::string_view delimiters, std::int64_t maxCount) {
  c.word_start = c.position;
  // A position outside the buffer gives an empty word, with word_start still set.
  if (c.position >= c.length() || c.position < 0) return {};
  const char first = delimiters.front();
  const char last = delimiters.back();
  const char* base = reinterpret_cast<const char*>(c.data());
  // The scan never passes this limit; for example, position 10, maxCount 2 and length 11 allow one
  // byte.
  const std::int64_t limit =
      std::min<std::int64_t>(c.length(), c.position + std::max<std::int64_t>(maxCount, 0));
  std::int64_t pos = c.position;
  while (pos < limit && base[pos] != first && base[pos] != last) ++pos;
  std::string_view word(base + c.position, static_cast<std::size_t>(pos - c.position));
  c.position = pos;
  return word;
}

TagInfo getTagInfo(Cursor& c) {
  // With fewer than three bytes left, nothing is read and the cursor stays where it is.
  if (c.position + 2 >= c.length()) return {-1, -1};
  TagInfo tag{-1, -1};
  tag.record_type = toIntOr(nextWord(c, ".", 2), -1);
  if (tag.record_type == -1) return tag;
  skipSeparator(c);  // over the ".", whatever the byte is
  tag.field_number = toIntOr(nextWord(c, ":", 10), -1);
  skipSeparator(c);  // over the ":"; a tag cut by the end stops there
  return tag;
}

}  // namespace trelvo
