#include "alloc_counter.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t n, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void __libc_free(void* p);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {
std::atomic<std::size_t> g_current{0};
std::atomic<std::size_t> g_peak{0};

// The writable mappings counted (a decode has two work blocks a thread).
struct Range {
  std::uintptr_t start = 0;
  std::size_t len = 0;
};
std::mutex g_mapped_lock;
Range g_mapped[64];

void added(void* p) {
  if (p == nullptr) return;
  const std::size_t now = g_current.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t old = g_peak.load();
  while (now > old && !g_peak.compare_exchange_weak(old, now)) {
  }
}

void removed(void* p) {
  if (p != nullptr) g_current.fetch_sub(malloc_usable_size(p));
}
}  // namespace

namespace wsqtest::alloc {
std::size_t current() { return g_current.load(); }
std::size_t reset_peak() {
  g_peak.store(g_current.load());
  return g_peak.load();
}
std::size_t peak() { return g_peak.load(); }
}  // namespace wsqtest::alloc

extern "C" {
void* malloc(std::size_t size) {
  void* p = __libc_malloc(size);
  added(p);
  return p;
}
void* calloc(std::size_t n, std::size_t size) {
  void* p = __libc_calloc(n, size);
  added(p);
  return p;
}
void* realloc(void* old, std::size_t size) {
  const std::size_t before = old != nullptr ? malloc_usable_size(old) : 0;
  void* p = __libc_realloc(old, size);
  if (p == nullptr) return nullptr;  // the old block stays
  g_current.fetch_sub(before);
  added(p);
  return p;
}
void free(void* p) {
  removed(p);
  __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t size) {
  void* p = __libc_memalign(alignment, size);
  added(p);
  return p;
}
void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  void* p = memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

// Pages mapped for the decoder's work blocks count as heap use too: the
// writable anonymous mappings, as long as they stay mapped (a span reserved
// without access and let go again counts nothing). The C library's own
// mappings (those behind its large blocks) do not come through here, and
// are counted as the blocks they hold.
void* mmap(void* addr, std::size_t len, int prot, int flags, int fd, off_t offset) noexcept {
  const long r = syscall(SYS_mmap, addr, len, prot, flags, fd, offset);
  if (r == -1) return MAP_FAILED;
  if ((flags & MAP_ANONYMOUS) != 0 && (prot & PROT_WRITE) != 0) {
    const std::lock_guard<std::mutex> lock(g_mapped_lock);
    for (Range& range : g_mapped) {
      if (range.len == 0) {
        range = {static_cast<std::uintptr_t>(r), len};
        const std::size_t now = g_current.fetch_add(len) + len;
        std::size_t old = g_peak.load();
        while (now > old && !g_peak.compare_exchange_weak(old, now)) {
        }
        break;
      }
    }
  }
  return reinterpret_cast<void*>(r);
}
int munmap(void* addr, std::size_t len) noexcept {
  const long r = syscall(SYS_munmap, addr, len);
  if (r == 0) {
    // Whole mappings are let go, or the ends of a reserved span.
    const auto start = reinterpret_cast<std::uintptr_t>(addr);
    const std::lock_guard<std::mutex> lock(g_mapped_lock);
    for (Range& range : g_mapped) {
      if (range.len != 0 && range.start == start && range.len == len) {
        g_current.fetch_sub(len);
        range = {};
      }
    }
  }
  return static_cast<int>(r);
}
}
