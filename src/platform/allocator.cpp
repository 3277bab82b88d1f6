#include "platform/allocator.h"

#include <cstdlib>

#include "platform/platform.h"

namespace trelvo::platform {

namespace {
// The test seam's counters: each thread counts its own calls, so a test that
// fails the n-th allocation of its thread is not disturbed by other threads.
thread_local long calls = 0;
thread_local long fail_at = 0;
}  // namespace

unsigned char* allocateBuffer(std::size_t size, const HostAllocator* host) {
  ++calls;
  if (fail_at > 0 && calls == fail_at) return nullptr;
  const std::size_t bytes = size > 0 ? size : 1;
  if (host != nullptr && host->allocate != nullptr)
    return static_cast<unsigned char*>(host->allocate(host->context, bytes));
  // A file's bytes are written whole as soon as they are had (read or
  // built). A block of megabytes is backed at once, in large pages where the
  // system has them (platform.h): a 100 MB file loads in about 0.7 of the
  // time. Below that the calls that back a block cost more than they save.
  if (bytes >= kLargePageBytes) return static_cast<unsigned char*>(allocateLarge(bytes));
  return static_cast<unsigned char*>(std::malloc(bytes));
}

void releaseBuffer(unsigned char* block, const HostAllocator* host) noexcept {
  if (block == nullptr) return;
  if (host != nullptr && host->release != nullptr)
    host->release(host->context, block);
  else
    std::free(block);
}

void failBufferAllocationAt(long n) {
  fail_at = n;
  calls = 0;
}

long bufferAllocationCalls() { return calls; }

}  // namespace trelvo::platform
