/*
 * Gives the local date, tests and measures files with stat, and reads a whole file into
 * caller-provided memory; readWholeFile builds on the other two file calls, so a path must name a
 * regular file whose length stat can tell.
 */
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <limits>

#include "platform/platform.h"

namespace trelvo::platform {

Date localDate() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  // tm_year counts from 1900 and tm_mon from zero, hence the additions.
  return Date{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::int64_t> fileLength(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_size);
}

FileRead readWholeFile(const std::string& path,
                       const std::function<unsigned char*(std::size_t)>& allocate,
                       std::size_t& size) {
  if (!fileExists(path)) return FileRead::NotFound;
  const auto length = fileLength(path);
  if (!length || *length < 0 || *length > std::numeric_limits<int>::max())
    return FileRead::BadLength;
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return FileRead::OpenFailed;
  size = static_cast<std::size_t>(*length);
  unsigned char* out = allocate(size);
  if (!out) {
    std::fclose(in);
    return FileRead::NoMemory;
  }
  // A zero-length file skips fread and counts as read; fewer bytes than stat reported, as when the
  // file shrank in between, gives ShortRead.
  const std::size_t got = size > 0 ? std::fread(out, 1, size, in) : 0;
  std::fclose(in);
  return got == size ? FileRead::Ok : FileRead::ShortRead;
}

}  // namespace trelvo::platform
