// The one allocator of the library's file buffers (the file bytes, the
// staging copy of a load, every rebuilt buffer). Tests make it fail at a
// chosen call to check that a failed allocation changes nothing.
#pragma once

#include <cstddef>

namespace trelvo::platform {

// `size` bytes from the C heap (at least one byte is asked for, so a
// zero-length buffer is still a buffer); null when the heap refuses or a
// failure was asked for. Release with std::free.
unsigned char* allocateBuffer(std::size_t size);

// Test seam: the `n`-th call of allocateBuffer from now on fails (1: the
// next call); 0 turns failures off. Either way the call count restarts.
void failBufferAllocationAt(long n);

// Calls of allocateBuffer since the last failBufferAllocationAt.
long bufferAllocationCalls();

}  // namespace trelvo::platform
