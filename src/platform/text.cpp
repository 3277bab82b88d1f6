/*
 * Converts between 32-bit decimal text and numbers: parseInt checks the whole text digit by digit,
 * and decimal writes a number with to_chars.
 */
#include "platform/text.h"

#include <charconv>
#include <limits>

namespace trelvo {

std::optional<std::int32_t> parseInt(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // The bound is max+1 so that "-2147483648" survives the loop and is negated to the minimum,
    // while "2147483648" passes here but fails the range check below; stopping early also keeps a
    // long digit run from overflowing the int64.
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max() ||
      value < std::numeric_limits<std::int32_t>::min())
    return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::string decimal(std::int64_t value) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  return std::string(buf, end);
}

}  // namespace trelvo
