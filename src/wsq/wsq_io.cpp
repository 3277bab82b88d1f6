// Byte-buffer reader and WSQ marker segments.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "wsq/wsq_internal.h"

namespace trelvo::wsq {

void* wsq_large_alloc(std::size_t bytes) { return platform::allocateLarge(bytes); }

// Formats into a 256-byte stack buffer first. Only when vsnprintf reports a longer result (n of
// 256 or more) does it format a second time into a heap string sized from n. A negative n, meaning
// a formatting failure, sends nothing to the sink.
void report(DiagnosticSink& sink, const char* format, ...) {
  char text[256];
  std::va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof text) {
    sink.message(std::string_view(text, static_cast<std::size_t>(n)));
    return;
  }
  std::string long_text(static_cast<std::size_t>(n) + 1, '\0');
  // The first vsnprintf consumed args, so the list must be started again before the second pass.
  va_start(args, format);
  std::vsnprintf(long_text.data(), long_text.size(), format, args);
  va_end(args);
  // Drops the terminating NUL that vsnprintf wrote into the extra byte, so the message carries
  // exactly n characters.
  long_text.pop_back();
  sink.message(long_text);
}

namespace {
std::size_t remaining(const std::uint8_t* cur, const std::uint8_t* end) {
  // Yields 0 rather than a wrapped-around size when cur has moved past end, so the length checks
  // below fail instead of passing.
  return cur < end ? static_cast<std::size_t>(end - cur) : 0;
}
}  // namespace

int getc_byte(std::uint8_t* ochar, const std::uint8_t*& cur, const std::uint8_t* end,
              DiagnosticSink& sink) {
  // The cursor advances only on success; on failure it stays where it was.
  if (cur == nullptr || remaining(cur, end) < 1) {
    report(sink, "ERROR : getc_byte : premature End Of Buffer\n");
    return WSQ_ERR_BYTE_EOB;
  }
  *ochar = *cur++;
  return 0;
}

int getc_bytes(std::uint8_t* dest, std::size_t n, const std::uint8_t*& cur, const std::uint8_t* end,
               DiagnosticSink& sink) {
  // A zero-length read succeeds before the null check, so even a null cursor passes when n is 0.
  if (n == 0) return 0;
  if (cur == nullptr || remaining(cur, end) < n) {
    report(sink, "ERROR : getc_bytes : premature End Of Buffer\n");
    return WSQ_ERR_BYTES_EOB;
  }
  std::memcpy(dest, cur, n);
  cur += n;
  return 0;
}

int getc_u16(std::uint16_t* oval, const std::uint8_t*& cur, const std::uint8_t* end,
             DiagnosticSink& sink) {
  std::uint8_t b[2];
  if (int ret = getc_bytes(b, 2, cur, end, sink)) return ret;
  *oval = static_cast<std::uint16_t>((b[0] << 8) | b[1]);
  return 0;
}

int getc_u32(std::uint32_t* oval, const std::uint8_t*& cur, const std::uint8_t* end,
             DiagnosticSink& sink) {
  std::uint8_t b[4];
  if (int ret = getc_bytes(b, 4, cur, end, sink)) return ret;
  *oval = (static_cast<std::uint32_t>(b[0]) << 24) | (static_cast<std::uint32_t>(b[1]) << 16) |
          (static_cast<std::uint32_t>(b[2]) << 8) | b[3];
  return 0;
}

int getc_marker_wsq(std::uint16_t* omarker, std::uint16_t type, const std::uint8_t*& cur,
                    const std::uint8_t* end, DiagnosticSink& sink) {
  std::uint16_t marker;
  // The two bytes stay consumed even when the marker is then rejected; the cursor is not moved
  // back.
  if (int ret = getc_u16(&marker, cur, end, sink)) return ret;
  // type names the set of markers acceptable at this point in the stream, not a marker to match,
  // except for SOI_WSQ.
  switch (type) {
    case SOI_WSQ:
      if (marker != SOI_WSQ) {
        report(sink, "ERROR : getc_marker_wsq : No SOI marker. {%04X}\n", marker);
        return WSQ_ERR_NO_SOI;
      }
      break;
    case TBLS_N_SOF:
      if (marker != DTT_WSQ && marker != DQT_WSQ && marker != DHT_WSQ && marker != SOF_WSQ &&
          marker != COM_WSQ) {
        report(sink, "ERROR : getc_marker_wsq : No SOF, Table, or comment markers.\n");
        return WSQ_ERR_NO_SOF;
      }
      break;
    case TBLS_N_SOB:
      if (marker != DTT_WSQ && marker != DQT_WSQ && marker != DHT_WSQ && marker != SOB_WSQ &&
          marker != COM_WSQ) {
        report(sink, "ERROR : getc_marker_wsq : No SOB, Table, or comment markers.{%04X}\n",
               marker);
        return WSQ_ERR_NO_SOB;
      }
      break;
    case ANY_WSQ:
      // The high byte must be 0xFF before the value is checked against the range of known markers.
      if ((marker & 0xFF00) != 0xFF00) {
        report(sink, "ERROR : getc_marker_wsq : no marker found {%04X}\n", marker);
        return WSQ_ERR_NO_MARKER;
      }
      if (marker < SOI_WSQ || marker > COM_WSQ) {
        report(sink, "ERROR : getc_marker_wsq : {%04X} not a valid marker\n", marker);
        return WSQ_ERR_BAD_MARKER;
      }
      break;
    // An unknown type is an error even though the two marker bytes were already read.
    default:
      report(sink, "ERROR : getc_marker_wsq : Invalid marker -> {%4X}\n", marker);
      return WSQ_ERR_INVALID_MARKER;
  }
  *omarker = marker;
  return 0;
}

int getc_comment(char** ocomment, const std::uint8_t*& cur, const std::uint8_t* end,
                 DiagnosticSink& sink) {
  std::uint16_t hdr_size;
  if (int ret = getc_u16(&hdr_size, cur, end, sink)) return ret;
  if (hdr_size < 2) {
    report(sink, "ERROR : getc_comment : segment length %u is below 2\n",
           static_cast<unsigned>(hdr_size));
    return WSQ_ERR_COMMENT_LENGTH;
  }
  // The length counts its own two bytes: a length of 7 leaves 5 comment bytes.
  const std::size_t cs = static_cast<std::size_t>(hdr_size) - 2;
  // One extra zeroed byte keeps the text NUL-terminated. On success the caller owns the buffer and
  // must free it; on a short read it is freed here and *ocomment is left untouched.
  char* comment = static_cast<char*>(std::calloc(cs + 1, 1));
  if (comment == nullptr) {
    report(sink, "ERROR : getc_comment : malloc : comment\n");
    return WSQ_ERR_GENERIC;
  }
  if (int ret = getc_bytes(reinterpret_cast<std::uint8_t*>(comment), cs, cur, end, sink)) {
    std::free(comment);
    return ret;
  }
  *ocomment = comment;
  return 0;
}

int getc_skip_marker_segment(std::uint16_t marker, const std::uint8_t*& cur,
                             const std::uint8_t* end, DiagnosticSink& sink) {
  std::uint16_t length;
  if (int ret = getc_u16(&length, cur, end, sink)) return ret;
  // As in getc_comment, the two length bytes are already read: a length of 10 skips 8 more bytes.
  const std::uint16_t distance = static_cast<std::uint16_t>(length - 2);
  if (static_cast<std::size_t>(distance) < remaining(cur, end)) {
    cur += distance;
    return 0;
  }
  report(sink,
         "ERROR : getc_skip_marker_segment : unexpected end of buffer when parsing "
         "marker %d segment of length %d\n",
         static_cast<int>(marker), static_cast<int>(distance));
  return WSQ_ERR_GENERIC;
}

}  // namespace trelvo::wsq
