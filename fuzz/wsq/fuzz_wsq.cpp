// Decodes arbitrary bytes as a WSQ stream, probes their size, and reads
// their NIST_COM resolution. The decoder's messages are dropped.
//
//   fuzz_wsq -max_len=65536 CORPUS_DIR
//
// A seed corpus: any .wsq file, or the WSQ fields of a transaction file.
#include <cstddef>
#include <cstdint>

#include "wsq/wsq.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace w = trelvo::wsq;
  trelvo::DiagnosticSink& sink = trelvo::discardSink();
  int width = 0, height = 0;
  const int probed = w::probe_frame_wsq(data, size, &width, &height, sink);
  // A frame header may announce up to 65535 x 65535 pixels (8 bytes each
  // while decoding): decode only frames the probe finds and that keep the
  // run within the fuzzer's memory limit.
  if (probed != 0 ||
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > (std::size_t{4} << 20)) {
    int resolution = 0;
    w::ppi_from_nistcom(&resolution, data, size, sink);
    return 0;
  }
  const w::WsqImage image = w::wsq_decode_mem(data, size, sink);
  if (image.ok()) {
    // Every pixel is readable.
    unsigned sum = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(image.width) * image.height; ++i)
      sum += image.pixels[i];
    volatile unsigned kept = sum;
    (void)kept;
  }
  int resolution = 0;
  w::ppi_from_nistcom(&resolution, data, size, sink);
  return 0;
}
