// Probes and decodes arbitrary bytes as a PNG stream: a decoded bitmap must be
// whole, 24-bit and of the size the probe read from the header.
#include <cstddef>
#include <cstdint>

#include "../codec_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace c = trelvo::codecs;
  return fuzz_codec::probeAndDecode(
      data, size, [](c::Bytes bytes) { return c::probe_png(bytes); },
      [](c::Bytes bytes) { return c::decode_png(bytes, {}, trelvo::discardSink()); }, true);
}
