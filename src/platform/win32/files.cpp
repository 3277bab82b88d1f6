#include <windows.h>

#include <algorithm>
#include <filesystem>

#include "platform/platform.h"

namespace trelvo::platform {

namespace {

bool isDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The system's text for an error code, without its line break.
std::string reasonOf(DWORD code) {
  char text[256] = {};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, text, sizeof text, nullptr);
  std::string out(text, n);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
    out.pop_back();
  return out.empty() ? "error " + std::to_string(code) : out;
}

// Writes all of `data` to `file`; false on any failure.
bool writeAll(HANDLE file, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr)) return false;
    if (written == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

}  // namespace

WriteResult writeFileReplacing(const std::string& pathText, const unsigned char* data,
                               std::size_t size, bool replaceReadOnly) {
  WriteResult r{WriteOutcome::Written, pathText, {}};
  std::string& path = r.path;
  // A link is followed: the file it names is the one replaced. A link to
  // nothing is refused rather than replaced by a file.
  std::error_code ec;
  if (!path.empty() && std::filesystem::is_symlink(path, ec)) {
    const auto target = std::filesystem::canonical(path, ec);
    if (ec) return {WriteOutcome::LinkToNothing, path, ec.message()};
    path = target.string();
  }
  const std::string folder = folderOf(path);
  if (folder.empty()) return {WriteOutcome::BadFolder, path, {}};
  // What is already there must be a regular file the host may replace.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return {WriteOutcome::NotRegular, path, "a folder"};
  if (exists && (attributes & FILE_ATTRIBUTE_DEVICE) != 0)
    return {WriteOutcome::NotRegular, path, "a device"};
  const bool readOnly = exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly && !replaceReadOnly) return {WriteOutcome::ReadOnly, path, {}};
  if (!isDirectory(folder)) {
    // One missing level is created; its parent must exist.
    if (!CreateDirectoryA(folder.c_str(), nullptr) && !isDirectory(folder))
      return {WriteOutcome::BadFolder, path, {}};
  }
  // A new, uniquely named empty file in the target's folder.
  char temporary[MAX_PATH + 16] = {};
  if (folder.size() > MAX_PATH - 14)
    return {WriteOutcome::CreateFailed, path, reasonOf(ERROR_FILENAME_EXCED_RANGE)};
  if (GetTempFileNameA(folder.c_str(), "trv", 0, temporary) == 0)
    return {WriteOutcome::CreateFailed, path, reasonOf(GetLastError())};
  const HANDLE file = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD reason = GetLastError();
    DeleteFileA(temporary);
    return {WriteOutcome::CreateFailed, path, reasonOf(reason)};
  }
  bool written = writeAll(file, data, size) && FlushFileBuffers(file);
  DWORD reason = written ? 0 : GetLastError();
  if (!CloseHandle(file) && written) {
    written = false;
    reason = GetLastError();
  }
  if (!written) {
    DeleteFileA(temporary);
    return {WriteOutcome::WriteFailed, path, reasonOf(reason)};
  }
  // A read-only file the host allowed to replace is replaced by one that is
  // read-only too, as it keeps its mode on POSIX.
  if (readOnly) SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (!MoveFileExA(temporary, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    reason = GetLastError();
    DeleteFileA(temporary);
    if (readOnly) SetFileAttributesA(path.c_str(), attributes);
    return {WriteOutcome::CreateFailed, path, reasonOf(reason)};
  }
  if (readOnly) SetFileAttributesA(path.c_str(), attributes);
  return r;
}

}  // namespace trelvo::platform
