#include "platform/host_bitmap.h"

namespace trelvo {

// Here a handle is a number of the table's own.

std::uintptr_t BitmapHandleTable::issue(const Bitmap& bitmap) {
  const std::uintptr_t id = next_;
  bitmaps_.emplace(id, &bitmap);
  next_ += 2;
  return id;
}

void BitmapHandleTable::withdraw(std::uintptr_t handle) noexcept { bitmaps_.erase(handle); }

}  // namespace trelvo
