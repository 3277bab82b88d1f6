// Decodes arbitrary bytes as a WSQ stream, probes their size, and reads
// their NIST_COM resolution. The decoder's messages are dropped.
//
//   fuzz_wsq -max_len=65536 -rss_limit_mb=2048 CORPUS_DIR
//
// Every frame is decoded, large ones too, under a ceiling of 4 Mi pixels
// (the decode holds 8 bytes per pixel, 32 MiB here) instead of the library's
// 2^27: a larger frame is refused by the decoder's own size check, which is
// then exercised as well.
//
// A seed corpus: any .wsq file, or the WSQ fields of a transaction file.
#include <cstddef>
#include <cstdint>

#include "wsq/wsq.h"

namespace {
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 22;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace w = trelvo::wsq;
  trelvo::DiagnosticSink& sink = trelvo::discardSink();
  int width = 0, height = 0;
  const int probed = w::probe_frame_wsq(data, size, &width, &height, sink);
  const w::WsqImage image = w::wsq_decode_mem(data, size, sink, w::WsqLimits{kMaxPixels});
  if (image.ok()) {
    // The frame is within the ceiling, and the probe (when it passes the
    // tables by their lengths as the decoder reads them) agrees on its size.
    if (std::int64_t{image.width} * image.height > kMaxPixels) __builtin_trap();
    if (probed == 0 && (width != image.width || height != image.height)) __builtin_trap();
    // Every pixel is readable.
    unsigned sum = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(image.width) * image.height; ++i)
      sum += image.pixels[i];
    volatile unsigned kept = sum;
    (void)kept;
  } else if (image.pixels != nullptr || image.width != 0) {
    __builtin_trap();
  }
  int resolution = 0;
  w::ppi_from_nistcom(&resolution, data, size, sink);
  return 0;
}
