#include <windows.h>

#include <algorithm>

#include "platform/platform.h"

namespace trelvo::platform {

namespace {

bool isDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Writes all of `data` to `file`; false on any failure.
bool writeAll(HANDLE file, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

}  // namespace

WriteOutcome writeFileReplacing(const std::string& path, const unsigned char* data,
                                std::size_t size) {
  const std::string folder = folderOf(path);
  if (folder.empty()) return WriteOutcome::BadFolder;
  if (!isDirectory(folder)) {
    // One missing level is created; its parent must exist.
    if (!CreateDirectoryA(folder.c_str(), nullptr) && !isDirectory(folder))
      return WriteOutcome::BadFolder;
  }
  // A new, uniquely named empty file in the target's folder.
  char temporary[MAX_PATH + 16] = {};
  if (folder.size() > MAX_PATH - 14 || GetTempFileNameA(folder.c_str(), "trv", 0, temporary) == 0)
    return WriteOutcome::CreateFailed;
  const HANDLE file = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DeleteFileA(temporary);
    return WriteOutcome::CreateFailed;
  }
  const bool written = writeAll(file, data, size) && FlushFileBuffers(file);
  if (!CloseHandle(file) || !written) {
    DeleteFileA(temporary);
    return WriteOutcome::WriteFailed;
  }
  if (!MoveFileExA(temporary, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileA(temporary);
    return WriteOutcome::CreateFailed;
  }
  return WriteOutcome::Written;
}

}  // namespace trelvo::platform
