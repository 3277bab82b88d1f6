#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/platform.h"

namespace trelvo::platform {

namespace {
constexpr std::uintptr_t kPage = 4096;

// Whether the page holding address a is backed by the system already.
bool resident(std::uintptr_t a) {
  unsigned char state = 0;
  return mincore(reinterpret_cast<void*>(a / kPage * kPage), kPage, &state) == 0 &&
         (state & 1) != 0;
}

// Blocks of 64 KiB and more have their first `used` bytes written right
// after they are had.
// - Where the system keeps large pages for the blocks that ask for them, the
//   2 MiB pages within a block of megabytes take one page fault each
//   instead of 512.
// - A block whose pages are new to the process (the first and last page of
//   the used part not yet backed) has the used part backed in one call
//   instead of a page fault per page, which costs about twice as much per
//   page. A block the heap hands out again is left as it is: asking would
//   only walk its pages. The rest of the block is backed page by page if it
//   is ever touched.
void* prepareLargeBlock(void* p, std::size_t bytes, std::size_t used) {
  if (p == nullptr) return p;
  const auto start = reinterpret_cast<std::uintptr_t>(p);
#if defined(MADV_HUGEPAGE)
  if (bytes >= kLargePageBytes) {
    const auto first = start / kPage * kPage;
    madvise(reinterpret_cast<void*>(first), start + bytes - first, MADV_HUGEPAGE);
  }
#endif
#if defined(MADV_POPULATE_WRITE)
  if (used >= (std::size_t{64} << 10)) {
    const auto first = (start + kPage - 1) / kPage * kPage;
    const auto last = (start + used) / kPage * kPage;
    if (last > first && !(resident(first) && resident(last - 1)))
      madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
  }
#endif
  return p;
}
}  // namespace

void* allocateLarge(std::size_t bytes) {
  return prepareLargeBlock(std::malloc(bytes), bytes, bytes);
}

// calloc does not write the pages it has fresh from the system; backing
// them leaves them zeros.
void* allocateLargeZeroed(std::size_t bytes, std::size_t used) {
  return prepareLargeBlock(std::calloc(bytes, 1), bytes, std::min(bytes, used));
}

bool threadLocalObjectsOk() noexcept { return true; }

}  // namespace trelvo::platform
