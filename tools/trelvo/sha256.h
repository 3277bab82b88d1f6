// SHA-256 (FIPS 180-4) of a text, for the hashes a Content-Security-Policy
// names its inline script and style by.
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
