#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>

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

// The blocks of 64 KiB and more this thread was given lately, as page
// ranges, the newest at `next - 1`: the heap hands the same blocks out
// again, and asking the system whether their pages are backed costs two
// calls. (A range whose pages the heap gave back to the system in the
// meantime is only backed page by page, as without the call.)
constexpr int kSeenRanges = 4;
thread_local std::uintptr_t seen_from[kSeenRanges], seen_to[kSeenRanges];
thread_local int seen_next = 0;

bool seenLately(std::uintptr_t first, std::uintptr_t last) {
  for (int i = 0; i < kSeenRanges; ++i)
    if (first >= seen_from[i] && last <= seen_to[i]) return true;
  seen_from[seen_next] = first;
  seen_to[seen_next] = last;
  seen_next = (seen_next + 1) % kSeenRanges;
  return false;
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
    if (last > first && !seenLately(first, last) && !(resident(first) && resident(last - 1)))
      madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
  }
#endif
  return p;
}
}  // namespace

void* allocateLarge(std::size_t bytes) {
  return prepareLargeBlock(std::malloc(bytes), bytes);
}

namespace {
// `size` bytes (whole pages) mapped from a large page's edge, or null. Large
// pages need the block to start on an edge: a span one large page longer is
// reserved (no access, nothing backed), the block mapped over its first
// edge, and the rest of the span let go.
void* mapOnLargeEdge(std::size_t size) {
  void* span = mmap(nullptr, size + kLargePageBytes, PROT_NONE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (span == MAP_FAILED) return nullptr;
  const auto first = reinterpret_cast<std::uintptr_t>(span);
  const std::uintptr_t edge = (first + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
  void* m = mmap(reinterpret_cast<void*>(edge), size, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  if (edge > first) munmap(span, edge - first);
  const std::uintptr_t tail = edge + size;
  if (first + size + kLargePageBytes > tail)
    munmap(reinterpret_cast<void*>(tail), first + size + kLargePageBytes - tail);
  if (m == MAP_FAILED) {
    munmap(reinterpret_cast<void*>(edge), size);
    return nullptr;
  }
  return m;
}

// A fresh mapping of `size` bytes: the system may give large pages to the
// whole ones within it, and its first `bytes` are backed at once (one call
// instead of a page fault per page).
void backPages(void* m, std::size_t size, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
  if (size >= kLargePageBytes) madvise(m, size, MADV_HUGEPAGE);
#else
  (void)size;
#endif
#if defined(MADV_POPULATE_WRITE)
  if (bytes > 0) madvise(m, bytes, MADV_POPULATE_WRITE);
#else
  (void)m;
  (void)bytes;
#endif
}

// The pixel blocks released and kept for the next ones, the oldest first.
// Their lock is only ever tried: a thread that finds it taken goes to the
// system instead, and a process forked while another thread held it (the
// lock then stays taken in the child) keeps no blocks, but never waits.
struct KeptPixels {
  std::mutex lock;
  PixelBlock blocks[kKeptPixelBlocks];
  int count = 0;
  std::size_t bytes = 0;
};
constinit KeptPixels kept_pixels;
}  // namespace

PageBlock allocatePages(std::size_t bytes, std::size_t used, std::size_t most) {
  PageBlock block;
  if (bytes == 0 || bytes > SIZE_MAX / 2 - kLargePageBytes) return block;
  const std::size_t large_size = (bytes + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
  const bool large = bytes >= kLargePageBytes / 4 && large_size <= most;
  const std::size_t size = large ? large_size : (bytes + kPage - 1) / kPage * kPage;
  void* m = nullptr;
  if (large) {
    m = mapOnLargeEdge(size);
  } else {
    m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) m = nullptr;
  }
  if (m == nullptr) return block;
  backPages(m, size, std::min(size, (std::min(used, bytes) + kPage - 1) / kPage * kPage));
  block.data = m;
  block.bytes = size;
  return block;
}

void releasePages(PageBlock block) noexcept {
  if (block.data != nullptr) munmap(block.data, block.bytes);
}

PixelBlock allocatePixels(std::size_t bytes) {
  PixelBlock block;
  if (bytes < kLargePageBytes || bytes > SIZE_MAX / 2 - kLargePageBytes) {
    block.data = allocateLarge(bytes > 0 ? bytes : 1);
    return block;
  }
  const std::size_t size = (bytes + kPage - 1) / kPage * kPage;
  {
    // The smallest kept block that holds this one and is at most a quarter
    // larger (a bigger one would hold pages the bitmap never uses).
    std::unique_lock<std::mutex> hold(kept_pixels.lock, std::try_to_lock);
    int best = -1;
    for (int i = 0; hold.owns_lock() && i < kept_pixels.count; ++i) {
      const std::size_t m = kept_pixels.blocks[i].mapped;
      if (m >= size && m - size <= size / 4 &&
          (best < 0 || m < kept_pixels.blocks[best].mapped))
        best = i;
    }
    if (best >= 0) {
      block = kept_pixels.blocks[best];
      kept_pixels.bytes -= block.mapped;
      std::copy(kept_pixels.blocks + best + 1, kept_pixels.blocks + kept_pixels.count,
                kept_pixels.blocks + best);
      --kept_pixels.count;
      return block;
    }
  }
  void* m = mapOnLargeEdge(size);
  if (m == nullptr) {
    block.data = allocateLarge(bytes);
    return block;
  }
  backPages(m, size, size);
  block.data = m;
  block.mapped = size;
  return block;
}

void releasePixels(PixelBlock block) noexcept {
  if (block.data == nullptr) return;
  if (block.mapped == 0) {
    std::free(block.data);
    return;
  }
  // Kept, the oldest let go to make room; a block larger than all the room
  // is let go at once.
  PixelBlock gone[kKeptPixelBlocks + 1];
  int ngone = 0;
  {
    std::unique_lock<std::mutex> hold(kept_pixels.lock, std::try_to_lock);
    if (!hold.owns_lock() || block.mapped > kKeptPixelBytes) {
      gone[ngone++] = block;
    } else {
      int drop = 0;
      while (drop < kept_pixels.count &&
             (kept_pixels.count - drop == kKeptPixelBlocks ||
              kept_pixels.bytes + block.mapped > kKeptPixelBytes)) {
        kept_pixels.bytes -= kept_pixels.blocks[drop].mapped;
        gone[ngone++] = kept_pixels.blocks[drop++];
      }
      std::copy(kept_pixels.blocks + drop, kept_pixels.blocks + kept_pixels.count,
                kept_pixels.blocks);
      kept_pixels.count -= drop;
      kept_pixels.blocks[kept_pixels.count++] = block;
      kept_pixels.bytes += block.mapped;
    }
  }
  for (int i = 0; i < ngone; ++i) munmap(gone[i].data, gone[i].mapped);
}

bool threadLocalObjectsOk() noexcept { return true; }

}  // namespace trelvo::platform
