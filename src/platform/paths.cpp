/*
 * Locates the last folder separator of a path and keeps the folder part up to and including it.
 */
#include "platform/platform.h"

namespace trelvo::platform {

std::size_t lastFolderSeparator(std::string_view path) noexcept {
  // Counting down from the size avoids underflow; an empty path returns npos.
  for (std::size_t i = path.size(); i > 0; --i)
    if (isFolderSeparator(path[i - 1])) return i - 1;
  return std::string_view::npos;
}

std::string folderOf(const std::string& path) {
  const auto separator = lastFolderSeparator(path);
  // "a/b.txt" gives "a/", "b.txt" gives "".
  return separator == std::string_view::npos ? std::string() : path.substr(0, separator + 1);
}

}  // namespace trelvo::platform
