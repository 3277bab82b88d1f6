#include "platform/host_bitmap.h"

namespace trelvo {

// What the handle is (a number of the table's own, or a GDI bitmap) is up to
// the operating system's BitmapHandleTable::issue and withdraw.

const Bitmap* BitmapHandleTable::find(std::uintptr_t handle) const noexcept {
  if (handle == 0) return nullptr;
  const auto it = bitmaps_.find(handle);
  return it == bitmaps_.end() ? nullptr : it->second;
}

std::uintptr_t HostBitmapHandle::handleFor(BitmapHandleTable& table, const Bitmap& bitmap) {
  if (bitmap.empty()) return 0;
  if (id_ == 0) {
    id_ = table.issue(bitmap);
    table_ = &table;
  }
  return id_;
}

void HostBitmapHandle::release() noexcept {
  if (id_ != 0 && table_ != nullptr) table_->withdraw(id_);
  id_ = 0;
  table_ = nullptr;
}

}  // namespace trelvo
