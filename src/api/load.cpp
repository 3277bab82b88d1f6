// Exported loading functions.
#include "reader/load.h"

#include "api/export.h"

using namespace trelvo;

extern "C" {

// Loads size bytes at data into the module-wide file and returns loadFromMemory's result, with 0
// as guarded's fallback.
int ReadNISTFromMemory(const char* data, int size) {
  return guarded<int>(0, [&]() -> int { return loadFromMemory(moduleFile(), data, size); });
}

// Same as ReadNISTFromMemory, but it reads from the file at path.
int ReadNISTFromFile(const char* path) {
  return guarded<int>(0, [&]() -> int { return loadFromFile(moduleFile(), path); });
}

}  // extern "C"

TRELVO_ALIAS(int, ReadNISTFromMemory, (const char*, int))
TRELVO_ALIAS(int, ReadNISTFromFile, (const char*))
