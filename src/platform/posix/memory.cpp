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

// Blocks of 64 KiB and more are written whole right after they are had.
// - Where the system keeps large pages for the blocks that ask for them, the
//   2 MiB pages within a block of megabytes take one page fault each
//   instead of 512.
// - A block whose pages are new to the process (its first and last page not
//   yet backed) is backed in one call instead of a page fault per page,
//   which costs about twice as much per page. A block the heap hands out
//   again is left as it is: asking would only walk its pages.
void* prepareLargeBlock(void* p, std::size_t bytes) {
  if (p == nullptr) return p;
  const auto start = reinterpret_cast<std::uintptr_t>(p);
#if defined(MADV_HUGEPAGE)
  if (bytes >= kLargePageBytes) {
    const auto first = start / kPage * kPage;
    madvise(reinterpret_cast<void*>(first), start + bytes - first, MADV_HUGEPAGE);
  }
#endif
#if defined(MADV_POPULATE_WRITE)
  if (bytes >= (std::size_t{64} << 10)) {
    const auto first = (start + kPage - 1) / kPage * kPage;
    const auto last = (start + bytes) / kPage * kPage;
    if (last > first && !(resident(first) && resident(last - 1)))
      madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
  }
#endif
  return p;
}
}  // namespace

void* allocateLarge(std::size_t bytes) {
  return prepareLargeBlock(std::malloc(bytes), bytes);
}

PageBlock allocatePages(std::size_t bytes, std::size_t used, std::size_t most) {
  PageBlock block;
  if (bytes == 0 || bytes > SIZE_MAX / 2 - kLargePageBytes) return block;
  const std::size_t large_size = (bytes + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
  const bool large = bytes >= kLargePageBytes / 4 && large_size <= most;
  const std::size_t size = large ? large_size : (bytes + kPage - 1) / kPage * kPage;
  void* m = MAP_FAILED;
  if (large) {
    // Large pages need the block to start on a large page's edge: a span
    // one large page longer is reserved (no access, nothing backed), the
    // block mapped over its first edge, and the rest of the span let go.
    void* span = mmap(nullptr, size + kLargePageBytes, PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (span == MAP_FAILED) return block;
    const auto first = reinterpret_cast<std::uintptr_t>(span);
    const std::uintptr_t edge = (first + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
    m = mmap(reinterpret_cast<void*>(edge), size, PROT_READ | PROT_WRITE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (edge > first) munmap(span, edge - first);
    const std::uintptr_t tail = edge + size;
    if (first + size + kLargePageBytes > tail)
      munmap(reinterpret_cast<void*>(tail), first + size + kLargePageBytes - tail);
    if (m == MAP_FAILED) {
      munmap(reinterpret_cast<void*>(edge), size);
      return block;
    }
  } else {
    m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return block;
  }
  const auto start = reinterpret_cast<std::uintptr_t>(m);
#if defined(MADV_HUGEPAGE)
  // The system may give large pages to the whole ones within the block.
  if (size >= kLargePageBytes) madvise(m, size, MADV_HUGEPAGE);
#endif
#if defined(MADV_POPULATE_WRITE)
  const std::size_t backed = std::min(size, (std::min(used, bytes) + kPage - 1) / kPage * kPage);
  if (backed > 0) madvise(reinterpret_cast<void*>(start), backed, MADV_POPULATE_WRITE);
#endif
  block.data = reinterpret_cast<void*>(start);
  block.bytes = size;
  return block;
}

void releasePages(PageBlock block) noexcept {
  if (block.data != nullptr) munmap(block.data, block.bytes);
}

bool threadLocalObjectsOk() noexcept { return true; }

}  // namespace trelvo::platform
