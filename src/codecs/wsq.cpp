// WSQ in the codec convention: the decoder of src/wsq/ into an 8-bit gray
// bitmap, and its frame-header probe.
#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "codecs/codec.h"
#include "wsq/wsq_internal.h"

namespace trelvo::codecs {

Decoded decode_wsq(Bytes bytes, const ImageHint& hint, DiagnosticSink& sink) {
  Decoded result;
  // A frame over the caller's budget is refused on its header; the decoder
  // itself refuses one over the budget that the probe could not read.
  int stated_width = 0, stated_height = 0;
  if (wsq::probe_frame_wsq(bytes.data(), bytes.size(), &stated_width, &stated_height,
                           discardSink()) == 0 &&
      wsq::wsq_frame_size_ok(stated_width, stated_height) &&
      !hint.allows(stated_width, stated_height)) {
    result.code = kOverBudget;
    return result;
  }
  wsq::WsqLimits limits;
  if (hint.max_pixels > 0) limits.max_pixels = std::min(limits.max_pixels, hint.max_pixels);
  wsq::WsqImage image = wsq::wsq_decode_mem(bytes.data(), bytes.size(), sink, limits);
  if (!image.ok()) {
    result.code = image.code;
    result.message = std::move(image.message);
    return result;
  }
  try {
    result.image.create(PixelFormat::Bit8, image.width, image.height);
  } catch (const std::exception&) {
    // The pixel buffer of the result could not be had.
    result.image.clear();
    result.code = wsq::WSQ_ERR_MALLOC_CDATA;
    result.message = "ERROR: wsq_decode_mem : malloc : cdata\n";
    sink.message(result.message);
    return result;
  }
  const auto width = static_cast<std::size_t>(image.width);
  for (int y = 0; y < image.height; ++y)
    std::memcpy(result.image.row(y), image.pixels.get() + static_cast<std::size_t>(y) * width,
                width);
  result.ppi = image.ppi;
  return result;
}

// The library's probe has no sink of its own: its messages (a damaged
// Huffman table before the frame header, a marker without reader) go to
// standard error as the library's other calls send them. Frames that the
// decoder refuses for their size are refused here too, quietly.
ImageSize probe_wsq(Bytes bytes) {
  ImageSize size;
  int width = 0, height = 0;
  size.code =
      wsq::probe_frame_wsq(bytes.data(), bytes.size(), &width, &height, standardErrorSink());
  if (size.code != 0) return size;
  if (!wsq::wsq_frame_size_ok(width, height) ||
      std::int64_t{width} * height > wsq::WSQ_MAX_PIXELS) {
    size.code = wsq::WSQ_ERR_FRAME_SIZE;
    return size;
  }
  size.width = width;
  size.height = height;
  return size;
}

}  // namespace trelvo::codecs
