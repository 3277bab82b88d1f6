#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/platform.h"

namespace trelvo::platform {

namespace {

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes all of `data` to `fd`; false on any failure.
bool writeAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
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
  struct stat link {};
  if (!path.empty() && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    std::error_code ec;
    const auto target = std::filesystem::canonical(path, ec);
    if (ec) return {WriteOutcome::LinkToNothing, path, ec.message()};
    path = target.string();
  }
  const std::string folder = folderOf(path);
  if (folder.empty()) return {WriteOutcome::BadFolder, path, {}};
  // What is already there must be a regular file the host may replace.
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return {WriteOutcome::NotRegular, path, kindOf(st.st_mode)};
  if (exists && (st.st_mode & 0222) == 0 && !replaceReadOnly)
    return {WriteOutcome::ReadOnly, path, {}};
  if (!isDirectory(folder)) {
    // One missing level is created; its parent must exist.
    if (::mkdir(folder.c_str(), 0777) != 0 && !isDirectory(folder))
      return {WriteOutcome::BadFolder, path, {}};
  }
  // The bytes go to a temporary file next to the target, created with mode
  // 0666 so that the process's umask applies to a new file as it would to
  // any other.
  std::string temporary;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, ".trelvo-%ld-%u-%lx", static_cast<long>(::getpid()),
                  attempt, static_cast<unsigned long>(std::random_device{}()));
    temporary = folder + name;
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return {WriteOutcome::CreateFailed, path, std::strerror(errno)};
  // A file replaced keeps its mode (and, where the process may, its owner).
  if (exists) {
    (void)::fchown(fd, st.st_uid, st.st_gid);
    (void)::fchmod(fd, st.st_mode & 07777);
  }
  bool written = writeAll(fd, data, size) && ::fsync(fd) == 0;
  int reason = written ? 0 : errno;
  if (::close(fd) != 0 && written) {
    written = false;
    reason = errno;
  }
  if (!written) {
    ::unlink(temporary.c_str());
    return {WriteOutcome::WriteFailed, path, std::strerror(reason)};
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    reason = errno;
    ::unlink(temporary.c_str());
    return {WriteOutcome::CreateFailed, path, std::strerror(reason)};
  }
  return r;
}

}  // namespace trelvo::platform
