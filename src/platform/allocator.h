// The one allocator of the library's file buffers (the file bytes, the
// staging copy of a load, every rebuilt buffer): the C heap, or the
// functions a host gave for its file. Tests make it fail at a chosen call
// to check that a failed allocation changes nothing.
#pragma once

#include <cstddef>

namespace trelvo::platform {

// A host's allocator: `allocate` returns a block of at least `size` bytes
// (or null), `release` takes back a block `allocate` gave. Both get
// `context` as it was given.
struct HostAllocator {
  void* (*allocate)(void* context, std::size_t size) = nullptr;
  void (*release)(void* context, void* block) = nullptr;
  void* context = nullptr;
};

// `size` bytes from `host` (the C heap when null; at least one byte is asked
// for, so a zero-length buffer is still a buffer); null when the allocator
// refuses or a failure was asked for. Release with releaseBuffer and the
// same `host`.
unsigned char* allocateBuffer(std::size_t size, const HostAllocator* host = nullptr);
void releaseBuffer(unsigned char* block, const HostAllocator* host = nullptr) noexcept;

// Test seam, for the calling thread: the `n`-th call of allocateBuffer on
// this thread from now on fails (1: the next call); 0 turns failures off.
// Either way the call count restarts.
void failBufferAllocationAt(long n);

// Calls of allocateBuffer on this thread since the last failBufferAllocationAt.
long bufferAllocationCalls();

}  // namespace trelvo::platform
