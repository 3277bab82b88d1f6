// Loads arbitrary bytes as a transaction and asks for the picture of every
// Type-9 record: the finger image of the Type-4, -13 or -14 record with the
// same IDC, with the record's minutiae, cores and deltas drawn over it.
//
// Checked: a handle reads as a 24-bit image of at least one row whose rows
// hold their pixels (width * 3 <= stride); a second request gives the same
// handle; for a Type-9 record with a numeric IDC the picture has the size
// of the finger image it is drawn on (that of the last of Types 4, 13, 14
// with a record of that IDC), and there is none when that image is empty;
// no handle is valid once the file is loaded again.
//
// Files whose finger images, or their copies under every Type-9 record,
// would exceed a few mebipixels are left out (image_budget.h).
#include <Trelvo.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../image_budget.h"
#include "../picture.h"

namespace {

const int kFingerTypes[] = {4, 13, 14};

using fuzz_picture::check;
using fuzz_picture::Picture;
using fuzz_picture::readAll;

bool isNumber(const char* text) {
  if (!text || !*text) return false;
  for (const char* p = text; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  return std::strlen(text) < 9;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool quiet = SetTrelvoErrorReportMode(0) == 1;
  (void)quiet;
  const char* bytes = reinterpret_cast<const char*>(data);
  ReadNISTFromMemory(bytes, static_cast<int>(size));
  if (!CheckIfRecordTypeExists(9) || !fuzz_budget::minutiaeFit()) return 0;
  std::vector<HBITMAP> handles;
  const int count = ReadNumberOfRecords(9);
  for (int i = 1; i <= count; ++i) {
    const int idc = ReadIDCofRecord(9, i);
    const HBITMAP handle = CreateHBITMAPfromRecordBinaryField(9, idc);
    check(CreateHBITMAPfromRecordBinaryField(9, idc) == handle);
    const Picture picture = readAll(handle);
    if (handle) handles.push_back(handle);
    if (!isNumber(ReadRecordTxtField(9, idc, 2, nullptr))) continue;
    Picture finger;
    bool found = false;
    for (int type : kFingerTypes) {
      if (!CheckIfRecordTypeExists(type)) continue;
      // The record lookup of the text queries is the one the picture uses.
      if (!ReadRecordTxtField(type, idc, 1, nullptr)) continue;
      found = true;
      const HBITMAP image = CreateHBITMAPfromRecordBinaryField(type, idc);
      finger = readAll(image);
      if (image) handles.push_back(image);
    }
    if (!found) check(handle == nullptr);
    check(picture.width == finger.width && picture.height == finger.height);
  }
  ReadNISTFromMemory(bytes, static_cast<int>(size));
  for (HBITMAP h : handles)
    check(ReadTrelvoBitmap(h, nullptr, nullptr, nullptr, nullptr, nullptr) == 0);
  return 0;
}
