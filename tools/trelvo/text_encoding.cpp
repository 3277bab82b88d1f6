/*
 * Checks whether bytes are well-formed UTF-8 by decoding each sequence in turn, and otherwise
 * widens each byte into a two-byte UTF-8 character as Latin-1. asUtf8 picks between the two and
 * reports which one it used.
 */
#include "text_encoding.h"

namespace trelvo_cli {

bool isValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t extra = 0;
    char32_t code = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, code = lead & 0x1Fu, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, code = lead & 0x0Fu, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, code = lead & 0x07u, minimum = 0x10000;
    } else {
      // Continuation bytes (0x80 to 0xBF) and bytes from 0xF8 up cannot start a sequence.
      return false;
    }
    // Fewer than extra + 1 bytes remain, so the sequence is cut short. For a two-byte lead as the
    // last byte, size - i is 1, which is not above extra 1.
    if (bytes.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    // Overlong forms, UTF-16 surrogates and code points past U+10FFFF are not UTF-8.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

std::string latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      // Bytes 0x80 to 0xFF take two UTF-8 bytes: 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 |
      // 0x29).
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

std::string asUtf8(std::string_view bytes, bool& latin1) {
  // One invalid sequence anywhere sends the whole value through Latin-1, not just the bad bytes.
  latin1 = !isValidUtf8(bytes);
  return latin1 ? latin1ToUtf8(bytes) : std::string(bytes);
}

}  // namespace trelvo_cli
