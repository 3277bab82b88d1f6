// The services the library takes from its operating system. Everything that
// differs between platforms goes through these few functions; a Win32 build
// replaces their implementation files and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace trelvo::platform {

// Full path of the library's own module file (the loaded shared object).
std::string moduleFileName();

// Folder part of a path, with its trailing separator ("" when it has none).
std::string folderOf(const std::string& path);

// Shows `text` to the user under `caption`. On this platform the host's
// console stands in for the modal message box: the caption, ": ", the text
// and a newline go to standard error; nothing blocks.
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

// Reads the whole file at `path` into the memory `allocate(size)` gives (a
// null result: no memory), in one read of the file's size; `size` receives
// the number of bytes. Files of more than 2^31 - 1 bytes are refused.
enum class FileRead { Ok, NotFound, BadLength, OpenFailed, NoMemory, ShortRead };
FileRead readWholeFile(const std::string& path,
                       const std::function<unsigned char*(std::size_t)>& allocate,
                       std::size_t& size);

// Reads integer keys of an INI file the way the platform's INI reader does:
// section and key names are compared without regard to case, a value that
// is not an integer (or a missing file, section or key) gives the default.
// The number of threads the machine runs at once (at least 1).
unsigned hardwareThreads();

// Calls `work(i)` for every i below `count`, on up to `threads` threads (the
// calling thread is one of them), each taking the next index as it becomes
// free; returns when every call has returned. `work` must not throw.
void runOnThreads(std::size_t count, unsigned threads,
                  const std::function<void(std::size_t)>& work);

class IniFile {
 public:
  explicit IniFile(std::string path) : path_(std::move(path)) {}
  std::int32_t readInteger(const std::string& section, const std::string& key,
                           std::int32_t fallback) const;

 private:
  std::string path_;
};

}  // namespace trelvo::platform
