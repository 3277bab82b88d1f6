#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "platform/platform.h"

namespace trelvo::platform {

void* allocateLarge(std::size_t bytes) {
  void* p = std::malloc(bytes);
#if defined(MADV_HUGEPAGE)
  // Blocks of megabytes are touched whole right after they are had: where
  // the system keeps large pages for the blocks that ask for them, the 2 MiB
  // pages within the block take one page fault each instead of 512.
  constexpr std::uintptr_t kPage = 4096;
  if (p != nullptr && bytes >= (std::size_t{2} << 20)) {
    const auto first = reinterpret_cast<std::uintptr_t>(p) / kPage * kPage;
    const auto last = reinterpret_cast<std::uintptr_t>(p) + bytes;
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
#endif
  return p;
}

bool threadLocalObjectsOk() noexcept { return true; }

}  // namespace trelvo::platform
