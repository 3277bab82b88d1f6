// Reads arbitrary bytes as a TIFF container of Group 4 data and decodes
// every strip it finds: every strip must lie inside the bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/codec.h"
#include "codecs/tiff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace c = trelvo::codecs;
  const c::Bytes bytes{data, size};
  c::is_tiff(bytes);
  const auto tiff = c::read_tiff_group4(bytes);
  if (!tiff) return 0;
  for (std::size_t i = 0; i < tiff->strips.size(); ++i) {
    const c::Bytes strip = tiff->strips[i];
    if (strip.data() < data || strip.data() + strip.size() > data + size) __builtin_trap();
    const std::vector<std::uint8_t> ordered = c::msb_first(strip, tiff->fill_order);
    c::ImageHint hint;
    hint.width = tiff->width;
    hint.height = tiff->strip_rows(i);
    c::decode_group4(ordered, hint, trelvo::discardSink());
  }
  return 0;
}
