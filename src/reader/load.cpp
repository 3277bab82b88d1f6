// Loading a NIST file from disk or from the host's memory.
#include "reader/load.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/allocator.h"
#include "platform/platform.h"
#include "reader/parsers.h"

namespace trelvo {

namespace {

// The new bytes become the file and are parsed.
void install(NistFile& f, HeapBytes bytes, int size) {
  f.buffer = std::move(bytes);
  f.length = size;
  parseNistBuffer(f);
}

}  // namespace

int loadFromMemory(NistFile& f, const char* data, int size) {
  f.ensureInitialized();
  // The new buffer is filled before the old one goes, so that the host may
  // pass bytes of the current file (ReadNISTByteArray) back in.
  if (size > 0 && data == nullptr) {
    f.buffer.reset();
    f.length = 0;
    f.reportError("Error: no NIST data supplied (null pointer)");
    return 0;
  }
  if (size < 0) {
    f.buffer.reset();
    f.length = 0;
    f.reportError("Error: malloc for buffer failed");
    return 0;
  }
  HeapBytes fresh = f.allocateBytes(static_cast<std::size_t>(size));
  if (!fresh) {
    // The file loaded before stays as it was, bytes and records.
    f.reportError("Error: malloc for buffer failed");
    return 0;
  }
  f.setAllRebuildFlags(1);
  if (size > 0) std::memcpy(fresh.get(), data, static_cast<std::size_t>(size));
  install(f, std::move(fresh), size);
  return 1;
}

int loadFromFile(NistFile& f, const char* path) {
  const std::string file = path ? path : "";
  if (!platform::fileExists(file)) {
    f.reportError("Error: file not found. Unable to read file:\n" + file);
    return 0;
  }
  const auto length = platform::fileLength(file);
  if (!length || *length < 0 || *length > std::numeric_limits<int>::max()) {
    f.reportError("Error: filelength < 0");
    return 0;
  }
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (!in) {
    f.reportError("Error: open file failed");
    return 0;
  }
  // The file is read straight into the buffer the library keeps: one
  // allocation of the file's size and no second copy.
  const auto size = static_cast<std::size_t>(*length);
  HeapBytes fresh = f.allocateBytes(size);
  if (!fresh) {
    std::fclose(in);
    f.reportError("Error: malloc for buffer failed");
    return 0;
  }
  const std::size_t got = size > 0 ? std::fread(fresh.get(), 1, size, in) : 0;
  std::fclose(in);
  if (got != size) {
    // A truncated load is not a load: the current file stays as it is.
    f.reportError("Error: reading file failed");
    return 0;
  }
  f.ensureInitialized();
  f.setAllRebuildFlags(1);
  install(f, std::move(fresh), static_cast<int>(size));
  return 1;
}

}  // namespace trelvo
