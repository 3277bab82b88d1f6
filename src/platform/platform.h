// The services the library takes from its operating system. Everything that
// differs between platforms goes through these few functions: their POSIX
// implementation lives in posix/, the Win32 one in win32/, and CMake builds
// one of the two. No file outside src/platform/ knows which.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace trelvo::platform {

// Full path of the library's own module file (the loaded shared object).
std::string moduleFileName();

// True for a character that separates folders in a path: '/' everywhere,
// '\\' too on Windows.
bool isFolderSeparator(char c) noexcept;

// Position of the last folder separator of `path`, or npos.
std::size_t lastFolderSeparator(std::string_view path) noexcept;

// Folder part of a path, with its trailing separator ("" when it has none).
std::string folderOf(const std::string& path);

// Shows `text` to the user under `caption`. On Windows a modal message box
// (OK button) owned by the application's active window, waiting for the
// user. Where no box can be shown (POSIX, or Windows without a display) the
// caption, ": ", the text and a newline go to standard error and nothing
// blocks.
void showMessageBox(const std::string& caption, const std::string& text);

// Today's local calendar date.
struct Date {
  int year;
  int month;  // 1-12
  int day;    // 1-31
};
Date localDate();

bool fileExists(const std::string& path);

// Length of the file in bytes, or nullopt when it cannot be determined.
std::optional<std::int64_t> fileLength(const std::string& path);

// Writes `size` bytes to the file `path` through a temporary file in the
// same folder, which replaces `path` only once every byte is written and
// flushed to the disk: a failure leaves the file that was there untouched.
// One missing folder level is created (its parent must exist). A file that
// is replaced keeps its permissions; a new one gets the default ones.
enum class WriteOutcome {
  Written,
  BadFolder,     // `path` names no folder, or its folder cannot be made
  CreateFailed,  // the temporary file cannot be created, or cannot replace `path`
  WriteFailed,   // writing or flushing the bytes failed
};
WriteOutcome writeFileReplacing(const std::string& path, const unsigned char* data,
                                std::size_t size);

// A block of `bytes` for the decoders' large work arrays, from the C heap
// (release with std::free); the platform may ask for large pages behind it.
void* allocateLarge(std::size_t bytes);

// Reads integer keys of an INI file the way the platform's INI reader does:
// section and key names are compared without regard to case, a value that
// is not an integer (or a missing file, section or key) gives the default.
class IniFile {
 public:
  explicit IniFile(std::string path) : path_(std::move(path)) {}
  std::int32_t readInteger(const std::string& section, const std::string& key,
                           std::int32_t fallback) const;

 private:
  std::string path_;
};

}  // namespace trelvo::platform
