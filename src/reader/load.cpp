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

HeapBytes readFileBytes(NistFile& f, const std::string& path, std::size_t& size) {
  HeapBytes bytes;
  const platform::FileRead outcome = platform::readWholeFile(
      path,
      [&](std::size_t n) {
        bytes = f.allocateBytes(n);
        return bytes.get();
      },
      size);
  switch (outcome) {
    case platform::FileRead::Ok:
      return bytes;
    case platform::FileRead::NotFound:
      f.reportError("Error: file not found. Unable to read file:\n" + path);
      break;
    case platform::FileRead::BadLength:
      f.reportError("Error: filelength < 0");
      break;
    case platform::FileRead::OpenFailed:
      f.reportError("Error: open file failed");
      break;
    case platform::FileRead::NoMemory:
      f.reportError("Error: malloc for buffer failed");
      break;
    case platform::FileRead::ShortRead:
      f.reportError("Error: reading file failed");
      break;
  }
  return HeapBytes();
}

int loadFromFile(NistFile& f, const char* path) {
  const std::string file = path ? path : "";
  // The file is read straight into the buffer the library keeps: one
  // allocation of the file's size and no second copy. A truncated load is
  // not a load: the current file stays as it is.
  std::size_t size = 0;
  HeapBytes fresh = readFileBytes(f, file, size);
  if (!fresh) return 0;
  f.ensureInitialized();
  f.setAllRebuildFlags(1);
  install(f, std::move(fresh), static_cast<int>(size));
  return 1;
}

}  // namespace trelvo
