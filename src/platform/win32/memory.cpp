#include <cstdlib>

#include "platform/platform.h"

namespace trelvo::platform {

void* allocateLarge(std::size_t bytes) { return std::malloc(bytes); }

void* allocateLargeZeroed(std::size_t bytes, std::size_t /*used*/) {
  return std::calloc(bytes, 1);
}

bool threadLocalObjectsOk() noexcept { return false; }

}  // namespace trelvo::platform
