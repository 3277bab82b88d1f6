// Exported image functions: the decoded picture of a record and the pixels
// behind its handle.
#include "api/export.h"
#include "image/render.h"
#include "platform/host_bitmap.h"

using namespace trelvo;

extern "C" {

// Diagnostics from recordBitmapHandle go to standard error only while diagnostics_to_stderr is set
// (see SetTrelvoDiagnosticsOutput), and are dropped otherwise. The handle value that call returns
// is cast to HBITMAP as it stands, and nullptr is the fallback handed to guarded.
HBITMAP CreateHBITMAPfromRecordBinaryField(int recordType, int idc) {
  return guarded<HBITMAP>(nullptr, [&]() -> HBITMAP {
    return reinterpret_cast<HBITMAP>(
        recordBitmapHandle(moduleFile(), recordType, idc,
                           moduleFile().diagnostics_to_stderr ? standardErrorSink()
                                                              : discardSink()));
  });
}

int ReadTrelvoBitmap(HBITMAP bitmap, int* width, int* height, int* bitsPerPixel, int* stride,
                     const unsigned char** bits) {
  return guarded<int>(0, [&]() -> int {
    // The handle is looked up by its numeric value in the module file's bitmap_handles table, so
    // only handles held in that table resolve.
    const Bitmap* b = moduleFile().bitmap_handles.find(reinterpret_cast<std::uintptr_t>(bitmap));
    // An unknown handle, an empty bitmap and any format other than 24-bit all give 0, and no
    // output is written in those cases.
    if (!b || b->empty() || b->pixel_format() != PixelFormat::Bit24) return 0;
    // Each output pointer may be null and is then skipped. The bits pointer is what pixels()
    // returns, and rows are stride bytes apart.
    if (width) *width = b->width();
    if (height) *height = b->height();
    if (bitsPerPixel) *bitsPerPixel = 24;
    if (stride) *stride = static_cast<int>(b->stride());
    if (bits) *bits = b->pixels();
    return 1;
  });
}

}  // extern "C"

TRELVO_ALIAS(HBITMAP, CreateHBITMAPfromRecordBinaryField, (int, int))
TRELVO_ALIAS(int, ReadTrelvoBitmap, (HBITMAP, int*, int*, int*, int*, const unsigned char**))
