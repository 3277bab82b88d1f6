/*
 * Hashes text with the validation library's SHA-256 and renders the 32-byte digest as standard
 * padded base64, the form a Content-Security-Policy hash source takes.
 */
#include "sha256.h"

#include "validate/image_header.h"

namespace trelvo_cli {

std::array<std::uint8_t, 32> sha256(std::string_view bytes) {
  return trelvo::validate::sha256({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

std::string sha256Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto digest = sha256(bytes);
  std::string out;
  // Each step packs up to three digest bytes into a 24-bit number and emits four characters. The
  // 32 bytes make ten full groups and one group of two, so the result is 44 characters ending in
  // one '='.
  for (std::size_t i = 0; i < digest.size(); i += 3) {
    const std::uint32_t n = std::uint32_t{digest[i]} << 16 |
                            (i + 1 < digest.size() ? std::uint32_t{digest[i + 1]} << 8 : 0) |
                            (i + 2 < digest.size() ? std::uint32_t{digest[i + 2]} : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < digest.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < digest.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

}  // namespace trelvo_cli
