// SHA-256 of a text, for the hash of the report's inline script in its
// Content-Security-Policy.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace trelvo_cli {

std::array<std::uint8_t, 32> sha256(std::string_view bytes);

// The digest in base64, as a policy's 'sha256-...' source takes it.
std::string sha256Base64(std::string_view bytes);

}  // namespace trelvo_cli
