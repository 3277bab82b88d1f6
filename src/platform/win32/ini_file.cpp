#include <windows.h>

#include <charconv>

#include "platform/platform.h"

namespace trelvo::platform {

// The system's INI reader compares section and key names without regard to
// case and takes the first entry of a key, like the POSIX reader.
std::int32_t IniFile::readInteger(const std::string& section, const std::string& key,
                                  std::int32_t fallback) const {
  // A value that does not come back whole is not an integer anyway.
  char value[64] = {};
  const char* const missing = "\x01";
  const DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), missing, value,
                                           sizeof value, path_.c_str());
  if (n == 0 || n >= sizeof value - 1 || (n == 1 && value[0] == missing[0])) return fallback;
  std::int32_t number = 0;
  const char* first = value;
  const char* last = value + n;
  if (first != last && *first == '+') ++first;
  auto [end, ec] = std::from_chars(first, last, number);
  return ec == std::errc() && end == last && first != last ? number : fallback;
}

}  // namespace trelvo::platform
