// The services the library takes from its operating system. Everything that
// differs between platforms goes through these few functions: their POSIX
// implementation lives in posix/, the Win32 one in win32/, and CMake builds
// one of the two. No file outside src/platform/ knows which.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
// same folder, which replaces the file only once every byte is written and
// flushed to the disk: a failure leaves the file that was there untouched.
// A symbolic link is followed to the file it names. One missing folder
// level is created (its parent must exist). What is there already must be
// a regular file, and one that is read-only is replaced only when
// `replaceReadOnly`; the file written keeps the permissions of the one it
// replaces, a new one gets the default ones.
enum class WriteOutcome {
  Written,
  LinkToNothing,  // `path` is a link to nothing; reason: the system's text
  BadFolder,      // `path` names no folder, or its folder cannot be made
  NotRegular,     // the target is a folder, device ...; reason: which ("a folder")
  ReadOnly,       // the target is read-only
  CreateFailed,   // the temporary file cannot be made or cannot replace the target
  WriteFailed,    // writing or flushing the bytes failed
};
struct WriteResult {
  WriteOutcome outcome;
  std::string path;    // the file written or refused (the target of a link)
  std::string reason;  // what the system said, as text
};
WriteResult writeFileReplacing(const std::string& path, const unsigned char* data,
                               std::size_t size, bool replaceReadOnly);

// The size of the system's large pages, asked for behind blocks of at
// least this size.
inline constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;
// A block of `bytes` for the decoders' large work arrays, from the C heap
// (release with std::free); the platform may ask for large pages behind it.
void* allocateLarge(std::size_t bytes);
// Work memory that a thread keeps from one call to the next: whole pages
// of the system, all zeros, of at least `bytes` (`bytes` in the result says
// how many), of which the first `used` bytes are backed at once. A block of
// kLargePageBytes / 4 and more whose size rounded up to whole large pages is
// at most `most` is made of large pages, aligned, and asked for as such:
// where the system gives them, backing it takes one page fault per 2 MiB
// instead of 512. Release with releasePages; data is null when there is no
// memory.
struct PageBlock {
  void* data = nullptr;
  std::size_t bytes = 0;
};
PageBlock allocatePages(std::size_t bytes, std::size_t used, std::size_t most);
void releasePages(PageBlock block) noexcept;

// A bitmap's pixels: a block of `bytes` that its owner writes whole before
// reading it. Blocks of less than kLargePageBytes come from the C heap. Larger
// ones are pages of their own, starting on a large page's edge so that the
// whole large pages within them are had in one page fault each, backed at
// once; released, a few of them are kept (kKeptPixelBlocks, kKeptPixelBytes
// at most in all) and handed out again for a block of about their size, as
// the heap does with its own blocks. `mapped` is 0 for a block of the C heap.
// Release with releasePixels; data is null when there is no memory.
struct PixelBlock {
  void* data = nullptr;
  std::size_t mapped = 0;
};
inline constexpr int kKeptPixelBlocks = 4;
inline constexpr std::size_t kKeptPixelBytes = std::size_t{64} << 20;
PixelBlock allocatePixels(std::size_t bytes);
void releasePixels(PixelBlock block) noexcept;

// Whether a thread may keep memory between calls in a thread-local object
// with a destructor. Not on Windows: MinGW releases thread-local storage
// before the destructors of the objects in it run.
bool threadLocalObjectsOk() noexcept;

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
