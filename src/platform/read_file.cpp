/*
 * Reads a whole file into a buffer the caller's allocate returns, after checking that a regular
 * file is there and its length fits an int.
 */
#include <cstdio>
#include <limits>

#include "platform/platform.h"

namespace trelvo::platform {

FileRead readWholeFile(const std::string& path,
                       const std::function<unsigned char*(std::size_t)>& allocate,
                       std::size_t& size) {
  if (!fileExists(path)) return FileRead::NotFound;
  const auto length = fileLength(path);
  if (!length || *length < 0 || *length > std::numeric_limits<int>::max())
    return FileRead::BadLength;
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return FileRead::OpenFailed;
  // size is set before allocate is called, so it holds the length on NoMemory and ShortRead too;
  // on earlier failures it is left untouched.
  size = static_cast<std::size_t>(*length);
  unsigned char* out = allocate(size);
  if (!out) {
    std::fclose(in);
    return FileRead::NoMemory;
  }
  const std::size_t got = size > 0 ? std::fread(out, 1, size, in) : 0;
  std::fclose(in);
  return got == size ? FileRead::Ok : FileRead::ShortRead;
}

}  // namespace trelvo::platform
