// Decodes arbitrary bytes with the JPEG 2000 bridge and checks that a
// decoded bitmap is whole.
#include <cstddef>
#include <cstdint>

#include "codecs/jpeg2000.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  trelvo::Bitmap bitmap;
  if (trelvo::Jpeg2000ToBitmap(data, size, bitmap, "jp2") == 0) {
    unsigned sum = 0;
    for (int y = 0; y < bitmap.height(); ++y) {
      const std::uint8_t* row = bitmap.row(y);
      for (std::size_t x = 0; x < bitmap.stride(); ++x) sum += row[x];
    }
    volatile unsigned keep = sum;
    (void)keep;
  }
  return 0;
}
