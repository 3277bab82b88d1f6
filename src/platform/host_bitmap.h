// Bitmaps handed to the host. A host receives a handle (HBITMAP in
// Trelvo.h), never a pointer into the library: a table maps the handle to the
// Bitmap it stands for, so that a stale or made-up handle is recognised as
// such instead of being followed. On POSIX the handle is a number of the
// table's own; on Windows it is a GDI bitmap (a DIB section with the
// picture's pixels) that the host can select into a device context.
//
// Each file owns its table (BitmapHandleTable); a HostBitmapHandle belongs
// to the object that owns the Bitmap and to the table it was issued from. It
// issues the handle at the first request and withdraws it when it is
// released or destroyed; a table never issues a handle number twice. The
// table must outlive the handles issued from it.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "platform/bitmap.h"

namespace trelvo {

class BitmapHandleTable {
 public:
  BitmapHandleTable() = default;
  BitmapHandleTable(const BitmapHandleTable&) = delete;
  BitmapHandleTable& operator=(const BitmapHandleTable&) = delete;

  // The bitmap a handle stands for, or null for a handle that was never
  // issued or has been withdrawn.
  const Bitmap* find(std::uintptr_t handle) const noexcept;

 private:
  friend class HostBitmapHandle;
  std::uintptr_t issue(const Bitmap& bitmap);
  void withdraw(std::uintptr_t handle) noexcept;

  std::unordered_map<std::uintptr_t, const Bitmap*> bitmaps_;
  // On POSIX, handles count up from an odd start that no small integer or aligned
  // pointer a host might pass by mistake is likely to equal.
  std::uintptr_t next_ = 0x7E1F0001;
};

class HostBitmapHandle {
 public:
  HostBitmapHandle() noexcept = default;
  ~HostBitmapHandle() { release(); }
  HostBitmapHandle(const HostBitmapHandle&) = delete;
  HostBitmapHandle& operator=(const HostBitmapHandle&) = delete;

  // The handle of `bitmap` in `table`, issued at the first call and the same
  // on every later call until release(); 0 for an empty bitmap (nothing is
  // issued). Throws std::bad_alloc when the system has no room for it.
  // `bitmap` must stay at its address while the handle is out.
  std::uintptr_t handleFor(BitmapHandleTable& table, const Bitmap& bitmap);

  // Withdraws the handle: from now on its table does not know it (and on
  // Windows its GDI bitmap is deleted).
  void release() noexcept;

  std::uintptr_t value() const noexcept { return id_; }

 private:
  BitmapHandleTable* table_ = nullptr;
  std::uintptr_t id_ = 0;
};

}  // namespace trelvo
