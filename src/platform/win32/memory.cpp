#include <cstdlib>

#include "platform/platform.h"

namespace trelvo::platform {

void* allocateLarge(std::size_t bytes) { return std::malloc(bytes); }

bool threadLocalObjectsOk() noexcept { return false; }

}  // namespace trelvo::platform
