// WSQ in the codec convention: the decoder of src/wsq/ into an 8-bit gray
// bitmap, and its frame-header probe.
#include <algorithm>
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
  limits.threads = std::max(1u, hint.threads);
  // The pixels go straight into the result's rows.
  class BitmapOutput final : public wsq::WsqOutput {
   public:
    BitmapOutput(Bitmap& bitmap, bool bgr, std::uint8_t* into, std::size_t into_size)
        : bitmap_(bitmap), bgr_(bgr), into_(into), into_size_(into_size) {}
    std::uint8_t* rows(int width, int height, std::size_t& stride, bool& bgr) override {
      // Gray rows straight into the caller's pixels when they fit there.
      if (into_ != nullptr && !bgr_ &&
          static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= into_size_) {
        stride = static_cast<std::size_t>(width);
        bgr = false;
        written_into = true;
        return into_;
      }
      try {
        // Every row is written by the decode; the padding comes zero.
        bitmap_.create_for_overwrite(bgr_ ? PixelFormat::Bit24 : PixelFormat::Bit8, width,
                                     height);
      } catch (const std::exception&) {
        bitmap_.clear();
        return nullptr;
      }
      stride = bitmap_.stride();
      bgr = bgr_;
      return bitmap_.row(0);
    }

    bool written_into = false;

   private:
    Bitmap& bitmap_;
    bool bgr_;
    std::uint8_t* into_;
    std::size_t into_size_;
  } output(result.image, hint.gray_as_bgr, hint.gray_into, hint.gray_into_size);
  wsq::WsqImage image = wsq::wsq_decode_to(bytes.data(), bytes.size(), sink, output, limits);
  if (!image.ok()) {
    result.image.clear();
    result.code = image.code;
    result.message = std::move(image.message);
    return result;
  }
  result.ppi = image.ppi;
  if (output.written_into) {
    result.written_into = true;
    result.width = image.width;
    result.height = image.height;
  }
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
