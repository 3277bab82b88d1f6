/*
 * Serves every block from the C heap: no large pages, no mapping and no kept pixel blocks, and
 * used and most are ignored.
 */
#include <cstdlib>

#include "platform/platform.h"

namespace trelvo::platform {

void* allocateLarge(std::size_t bytes) { return std::malloc(bytes); }

PageBlock allocatePages(std::size_t bytes, std::size_t /*used*/, std::size_t /*most*/) {
  PageBlock block;
  block.data = std::calloc(bytes, 1);
  if (block.data != nullptr) block.bytes = bytes;
  return block;
}

void releasePages(PageBlock block) noexcept { std::free(block.data); }

PixelBlock allocatePixels(std::size_t bytes) {
  PixelBlock block;
  // A zero request asks for one byte so that a success still gives a non-null pointer.
  block.data = allocateLarge(bytes > 0 ? bytes : 1);
  return block;
}

void releasePixels(PixelBlock block) noexcept { std::free(block.data); }

bool threadLocalObjectsOk() noexcept { return false; }

}  // namespace trelvo::platform
