/*
 * Answers the local date and a file's presence and length from the system clock and file
 * attributes.
 */
#include <windows.h>

#include "platform/platform.h"

namespace trelvo::platform {

Date localDate() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return Date{now.wYear, now.wMonth, now.wDay};
}

namespace {
bool attributesOf(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  // An empty path is refused before the system is asked.
  return !path.empty() && GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) != 0;
}
}  // namespace

bool fileExists(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  return attributesOf(path, data) &&
         (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

std::optional<std::int64_t> fileLength(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!attributesOf(path, data)) return std::nullopt;
  // The two 32-bit halves form the length: high 1 and low 0 give 4294967296.
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                   data.nFileSizeLow);
}

}  // namespace trelvo::platform
