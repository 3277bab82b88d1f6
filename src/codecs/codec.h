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
};

struct Decoded {
  int code = 0;          // 0 on success, else the decoder's result code
  std::string message;   // the failure's message ("" on success)
  Bitmap image;          // 1-bit, 8-bit gray palette or 24-bit BGR; empty on failure
  int ppi = -1;          // resolution the stream itself states, -1 when none
  bool ok() const { return code == 0; }
};

}  // namespace trelvo::codecs
