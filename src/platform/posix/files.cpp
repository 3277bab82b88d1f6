#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace trelvo::platform {

namespace {

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes all of `data` to `fd`; false on any failure.
bool writeAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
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
    if (::mkdir(folder.c_str(), 0777) != 0 && !isDirectory(folder)) return WriteOutcome::BadFolder;
  }
  std::string temporary = folder + ".trelvo-XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return WriteOutcome::CreateFailed;
  struct stat st {};
  mode_t mode = 0;
  if (::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  (void)::fchmod(fd, mode);
  const bool written = writeAll(fd, data, size) && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !written) {
    ::unlink(temporary.c_str());
    return WriteOutcome::WriteFailed;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return WriteOutcome::CreateFailed;
  }
  return WriteOutcome::Written;
}

}  // namespace trelvo::platform
