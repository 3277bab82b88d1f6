// Probes and decodes arbitrary bytes with the JPEG 2000 bridge: a decoded
// bitmap must be whole and of the size the probe read from the header.
#include <cstddef>
#include <cstdint>

#include "../codec_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace c = trelvo::codecs;
  return fuzz_codec::probeAndDecode(
      data, size, [](c::Bytes bytes) { return c::probe_jpeg2000(bytes); },
      [](c::Bytes bytes) { return c::decode_jpeg2000(bytes, {}, trelvo::discardSink()); }, false);
}
