#include "platform/allocator.h"

#include <cstdlib>

namespace trelvo::platform {

namespace {
long calls = 0;
long fail_at = 0;
}  // namespace

unsigned char* allocateBuffer(std::size_t size) {
  ++calls;
  if (fail_at > 0 && calls == fail_at) return nullptr;
  return static_cast<unsigned char*>(std::malloc(size > 0 ? size : 1));
}

void failBufferAllocationAt(long n) {
  fail_at = n;
  calls = 0;
}

long bufferAllocationCalls() { return calls; }

}  // namespace trelvo::platform
