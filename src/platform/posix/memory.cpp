#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "platform/platform.h"

namespace trelvo::platform {

namespace {
// Blocks of megabytes are touched whole right after they are had: where
// the system keeps large pages for the blocks that ask for them, the 2 MiB
// pages within the block take one page fault each instead of 512.
void* offerLargePages(void* p, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kPage = 4096;
  if (p != nullptr && bytes >= (std::size_t{2} << 20)) {
    const auto first = reinterpret_cast<std::uintptr_t>(p) / kPage * kPage;
    const auto last = reinterpret_cast<std::uintptr_t>(p) + bytes;
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
#endif
  return p;
}
}  // namespace

void* allocateLarge(std::size_t bytes) { return offerLargePages(std::malloc(bytes), bytes); }

// calloc does not write the pages it has fresh from the system.
void* allocateLargeZeroed(std::size_t bytes) {
  return offerLargePages(std::calloc(bytes, 1), bytes);
}

bool threadLocalObjectsOk() noexcept { return true; }

}  // namespace trelvo::platform
