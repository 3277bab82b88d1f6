// The one calling convention of the image decoders.
//
// Every decoder takes the bytes of an image field, what the record says of
// the image (ImageHint) and the caller's diagnostic sink, and returns a
// Decoded: on success an image and code 0; on failure an empty image, the
// decoder's own result code (negative) and the message that goes with it.
// A decoder never writes to a console: the messages that it reports (the
// texts the WSQ and Group 4 decoders are known by) go to the sink, whole and
// exactly as they would have been printed. Decoders never read outside
// `bytes` and never throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/bitmap.h"
#include "platform/diagnostics.h"

namespace trelvo::codecs {

using Bytes = std::span<const std::uint8_t>;

// What the record states about its image; 0 where it states nothing. The
// decoders of formats without their own header (raw pixels, Group 4) need
// width and height from here; the others ignore it.
struct ImageHint {
  int width = 0;
  int height = 0;
  // The most pixels the caller lets a picture have (0: only the decoder's
  // own ceiling). A stream or record stating more is refused with
  // kOverBudget as soon as its size is known, before its image or any
  // buffer in proportion to it is allocated.
  std::int64_t max_pixels = 0;
  // Threads one decode may use (the WSQ decoder splits the rebuilding of
  // frames of over 2 Mpixels); 1: the calling thread only.
  unsigned threads = 1;
  // The caller keeps gray pictures at 24 bits (blue, green, red): a decoder
  // that can write those at once (WSQ) gives them so, the others 8-bit gray.
  bool gray_as_bgr = false;
  // Where the caller wants an 8-bit gray picture: rows of `width` bytes one
  // after the other, in at most gray_into_size bytes. A decoder that writes
  // its gray pixels itself (WSQ) writes them there when they fit, and says
  // so in Decoded::written_into; the others ignore it. What a failed decode
  // leaves there is undefined.
  std::uint8_t* gray_into = nullptr;
  std::size_t gray_into_size = 0;
  bool allows(std::int64_t width_, std::int64_t height_) const {
    return max_pixels <= 0 || width_ * height_ <= max_pixels;
  }
};

// Result codes every decoder shares: a picture larger than the caller's
// budget, and a picture the heap could not hold.
inline constexpr int kOverBudget = -100;
inline constexpr int kOutOfMemory = -101;

struct Decoded {
  int code = 0;         // 0 on success, else the decoder's result code
  std::string message;  // the failure's message ("" on success)
  // 1-bit, 8-bit gray palette or 24-bit BGR; empty on failure, except after
  // a fault inside a Group 4 stream: then the rows decoded before the fault
  // (the rest white), which the record's picture shows.
  Bitmap image;
  int ppi = -1;         // resolution the stream itself states, -1 when none
  // The pixels went to ImageHint::gray_into instead of `image`: 8-bit gray,
  // width by height, rows of width bytes.
  bool written_into = false;
  int width = 0, height = 0;
  bool ok() const { return code == 0; }
};

}  // namespace trelvo::codecs

namespace trelvo::codecs {

// The decoders, one per compression method. Each is defined in the file of
// its format (wsq.cpp, group4.cpp, jpeg2000.cpp, jpeg.cpp, png.cpp, raw.cpp).
//
// decode_wsq: 8-bit gray; ppi from the NIST_COM comment.
// decode_group4: T.6 data of hint.width x hint.height pixels; 1-bit image,
//   1 = black.
// decode_jpeg2000: JP2 file format only; 8-bit gray or 24-bit.
// decode_jpeg: baseline and progressive JPEG, gray, colour or CMYK; 24-bit.
// decode_jpeg_lossless: lossless JPEG (T.81 SOF3, jpeg_lossless.h); 8-bit
//   gray for one or two components, 24-bit from the first three of three or
//   four; more than 8 bits scaled to 8. A stream cut inside its coded data
//   gives the rows decoded before the fault, the rest white, with a code
//   and message (as Group 4 does).
// decode_png: every colour type and depth, alpha over white; 24-bit.
// decode_raw8 / decode_raw1: uncompressed pixels of hint.width x
//   hint.height; missing trailing pixels are white.
// decode_raw24: uncompressed red, green, blue pixels of hint.width x
//   hint.height; 24-bit, missing trailing pixels white.
Decoded decode_wsq(Bytes bytes, const ImageHint& hint, DiagnosticSink& sink);
Decoded decode_group4(Bytes bytes, const ImageHint& hint, DiagnosticSink& sink);
Decoded decode_jpeg2000(Bytes bytes, const ImageHint& hint, DiagnosticSink& sink);
Decoded decode_jpeg(Bytes bytes, const ImageHint& hint, DiagnosticSink& sink);
Decoded decode_jpeg_lossless(Bytes bytes, const ImageHint& hint, DiagnosticSink& sink);
Decoded decode_png(Bytes bytes, const ImageHint& hint, DiagnosticSink& sink);
Decoded decode_raw8(Bytes bytes, const ImageHint& hint, DiagnosticSink& sink);
Decoded decode_raw1(Bytes bytes, const ImageHint& hint, DiagnosticSink& sink);
Decoded decode_raw24(Bytes bytes, const ImageHint& hint, DiagnosticSink& sink);

// Width and height of a stream, accepting and refusing exactly the streams
// the matching decoder accepts and refuses, without building its image:
// the JPEG and PNG probes read all of the image data (a stream cut or
// damaged after its header is refused, as the decoder refuses it) into one
// scratch row; the WSQ probe reads the frame header; the JPEG 2000 probe
// reads the header and decodes one pixel, so that colour space, component
// and truncation rules apply as in a full decode. ok() is false when the
// stream is refused.
struct ImageSize {
  int code = 0;
  int width = 0;
  int height = 0;
  bool ok() const { return code == 0; }
};
ImageSize probe_wsq(Bytes bytes);
ImageSize probe_jpeg(Bytes bytes);
ImageSize probe_png(Bytes bytes);
ImageSize probe_jpeg2000(Bytes bytes);
// The frame header of a lossless JPEG stream, with the decoder's size rules.
ImageSize probe_jpeg_lossless(Bytes bytes);

}  // namespace trelvo::codecs
