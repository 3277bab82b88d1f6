#include <windows.h>

#include <cstring>
#include <new>

#include "platform/host_bitmap.h"

namespace trelvo {

// On Windows a handle is a GDI bitmap: a 24-bit top-down DIB section holding
// a copy of the record's picture, made when the handle is issued and deleted
// when it is withdrawn. The table maps the GDI handle back to the picture
// for ReadTrelvoBitmap.

namespace {

// A DIB section with the pixels of `bitmap` (converted to 24 bits per
// pixel when it has another format), or null when GDI refuses it.
HBITMAP makeSection(const Bitmap& bitmap) {
  Bitmap converted;
  const Bitmap* source = &bitmap;
  if (bitmap.pixel_format() != PixelFormat::Bit24) {
    converted = bitmap;
    converted.to_24bit();
    source = &converted;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = source->width();
  info.bmiHeader.biHeight = -source->height();  // top-down: row 0 first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (section == nullptr || bits == nullptr) {
    if (section != nullptr) DeleteObject(section);
    return nullptr;
  }
  // Rows of both are padded to 4 bytes, so the stores have the same layout.
  std::memcpy(bits, source->pixels(), source->stride() * static_cast<std::size_t>(source->height()));
  GdiFlush();
  return section;
}

}  // namespace

std::uintptr_t BitmapHandleTable::issue(const Bitmap& bitmap) {
  HBITMAP section = makeSection(bitmap);
  if (section == nullptr) throw std::bad_alloc();  // GDI is out of memory
  const auto id = reinterpret_cast<std::uintptr_t>(section);
  try {
    bitmaps_[id] = &bitmap;
  } catch (...) {
    DeleteObject(section);
    throw;
  }
  return id;
}

void BitmapHandleTable::withdraw(std::uintptr_t handle) noexcept {
  bitmaps_.erase(handle);
  DeleteObject(reinterpret_cast<HBITMAP>(handle));
}

}  // namespace trelvo
