// Bitmaps handed to the host. A host receives a handle (HBITMAP in
// Trelvo.h), never a pointer into the library: a table maps the handle to the
// Bitmap it stands for, so that a stale or made-up handle is recognised as
// such instead of being followed. On POSIX the handle is a number of the
// table's own; on Windows it is a GDI bitmap (a DIB section with the
// picture's pixels) that the host can select into a device context.
//
// A HostBitmapHandle belongs to the object that owns the Bitmap. It issues
// the handle at the first request and withdraws it when it is released or
// destroyed; a handle number is never issued twice.
#pragma once

#include <cstdint>

#include "platform/bitmap.h"

namespace trelvo {

class HostBitmapHandle {
 public:
  HostBitmapHandle() noexcept = default;
  ~HostBitmapHandle() { release(); }
  HostBitmapHandle(const HostBitmapHandle&) = delete;
  HostBitmapHandle& operator=(const HostBitmapHandle&) = delete;

  // The handle of `bitmap`, issued at the first call and the same on every
  // later call until release(); 0 for an empty bitmap (nothing is issued).
  // Throws std::bad_alloc when the system has no room for it.
  // `bitmap` must stay at its address while the handle is out.
  std::uintptr_t handleFor(const Bitmap& bitmap);

  // Withdraws the handle: from now on it is unknown to bitmapForHandle (and
  // on Windows its GDI bitmap is deleted).
  void release() noexcept;

  std::uintptr_t value() const noexcept { return id_; }

 private:
  std::uintptr_t id_ = 0;
};

// The bitmap a handle stands for, or null for a handle that was never issued
// or has been withdrawn.
const Bitmap* bitmapForHandle(std::uintptr_t handle) noexcept;

}  // namespace trelvo
