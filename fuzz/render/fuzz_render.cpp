// Loads arbitrary bytes as a transaction and asks for the picture of every
// record of every image type, reading every pixel behind each handle.
//
// Checked: a handle reads as a 24-bit image of at least one row whose rows
// hold their pixels (width * 3 <= stride); a second request for a record
// gives the same handle; every handle stays valid while other types are
// decoded, and none is valid once the file is loaded again.
//
// The library's decoding limit is set to a few mebipixels a picture, and
// types whose pictures together would exceed that are left out
// (image_budget.h), so that the run stays within the fuzzer's memory limit.
#include <Trelvo.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "../image_budget.h"
#include "../picture.h"

namespace {

const int kImageTypes[] = {3, 4, 5, 6, 7, 8, 10, 13, 14, 15, 16, 17, 99};

using fuzz_picture::check;
using fuzz_picture::Picture;
using fuzz_picture::readAll;

struct Seen {
  HBITMAP handle;
  Picture picture;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool quiet = SetTrelvoErrorReportMode(0) == 1;
  (void)quiet;
  // Pictures over the budget are refused by the library itself, from the
  // size their record or stream states.
  static const long long limit = SetTrelvoImageMemoryLimit(3 * fuzz_budget::kTypePixels);
  (void)limit;
  const char* bytes = reinterpret_cast<const char*>(data);
  ReadNISTFromMemory(bytes, static_cast<int>(size));
  std::vector<Seen> seen;
  for (int type : kImageTypes) {
    if (!CheckIfRecordTypeExists(type) || !fuzz_budget::typeFits(type)) continue;
    const int count = ReadNumberOfRecords(type);
    for (int i = 1; i <= count; ++i) {
      const int idc = ReadIDCofRecord(type, i);
      const HBITMAP handle = CreateHBITMAPfromRecordBinaryField(type, idc);
      check(CreateHBITMAPfromRecordBinaryField(type, idc) == handle);
      if (handle) seen.push_back({handle, readAll(handle)});
    }
    CreateHBITMAPfromRecordBinaryField(type, -1);
  }
  for (const Seen& s : seen) {
    const Picture now = readAll(s.handle);
    check(now.width == s.picture.width && now.height == s.picture.height &&
          now.stride == s.picture.stride);
  }
  ReadNISTFromMemory(bytes, static_cast<int>(size));
  for (const Seen& s : seen)
    check(ReadTrelvoBitmap(s.handle, nullptr, nullptr, nullptr, nullptr, nullptr) == 0);
  return 0;
}
