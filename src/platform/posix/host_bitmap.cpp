#include "platform/host_bitmap.h"

#include <unordered_map>

namespace trelvo {

namespace {

struct HandleTable {
  std::unordered_map<std::uintptr_t, const Bitmap*> bitmaps;
  // Handles count up from an odd start that no small integer or aligned
  // pointer a host might pass by mistake is likely to equal.
  std::uintptr_t next = 0x7E1F0001;
};

// Never destroyed: record objects that release their handles may outlive
// any static object at the end of the process.
HandleTable& table() {
  static HandleTable* const t = new HandleTable;
  return *t;
}

}  // namespace

std::uintptr_t HostBitmapHandle::handleFor(const Bitmap& bitmap) {
  if (bitmap.empty()) return 0;
  if (id_ == 0) {
    HandleTable& t = table();
    t.bitmaps.emplace(t.next, &bitmap);
    id_ = t.next;
    t.next += 2;
  }
  return id_;
}

void HostBitmapHandle::release() noexcept {
  if (id_ != 0) table().bitmaps.erase(id_);
  id_ = 0;
}

const Bitmap* bitmapForHandle(std::uintptr_t handle) noexcept {
  if (handle == 0) return nullptr;
  const HandleTable& t = table();
  const auto it = t.bitmaps.find(handle);
  return it == t.bitmaps.end() ? nullptr : it->second;
}

}  // namespace trelvo
