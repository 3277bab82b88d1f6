// WSQ decoder with NIST_COM: the interface used by the rest of the library.
//
// The module depends on the C and C++ standard libraries and on the
// diagnostic sink of the platform layer. It never prints: every operation
// that can fail takes the caller's DiagnosticSink and hands it, on failure,
// its fixed message (the texts this decoder is known by, exactly as a console
// would show them), but for the few quiet failures noted at the functions.
// Every operation returns 0 on success or a negative code (the codes below);
// outputs are written only on success.
//
// Ownership: the pixels of wsq_decode_mem belong to its result; the text of
// getc_comment and the values of the feature lists are allocated on the C
// heap and released by the receiver with std::free.
//
// Threads: every decode keeps its tables and bit reader to itself, so
// decodes may run on any number of threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/diagnostics.h"

namespace trelvo::wsq {

// ---------------------------------------------------------------- markers
inline constexpr std::uint16_t SOI_WSQ = 0xFFA0;
inline constexpr std::uint16_t EOI_WSQ = 0xFFA1;
inline constexpr std::uint16_t SOF_WSQ = 0xFFA2;
inline constexpr std::uint16_t SOB_WSQ = 0xFFA3;
inline constexpr std::uint16_t DTT_WSQ = 0xFFA4;
inline constexpr std::uint16_t DQT_WSQ = 0xFFA5;
inline constexpr std::uint16_t DHT_WSQ = 0xFFA6;
inline constexpr std::uint16_t DRT_WSQ = 0xFFA7;
inline constexpr std::uint16_t COM_WSQ = 0xFFA8;

// Marker classes of getc_marker_wsq (the SOI value 0xFFA0 is the fourth).
inline constexpr std::uint16_t TBLS_N_SOF = 2;    // tables_or_sof
inline constexpr std::uint16_t TBLS_N_SOB = 4;    // tables_or_sob
inline constexpr std::uint16_t ANY_WSQ = 0xFFFF;  // any_marker

// ------------------------------------------------------------ error codes
// Several numbers are shared by different causes; the message tells them
// apart.
enum WsqError : int {
  WSQ_OK = 0,
  WSQ_ERR_GENERIC = -2,  // comment malloc, segment skip, huffman table, fet, ...
  WSQ_ERR_HUFFBITS = -3,
  WSQ_ERR_HUFFCOUNT = -4,
  WSQ_ERR_HUFFVALUES = -5,
  WSQ_ERR_MALLOC_QDATA = -20,
  WSQ_ERR_MALLOC_CDATA = -21,  // no memory for the output (see WsqOutput)
  WSQ_ERR_BYTE_EOB = -39,      // getc_byte: premature end of buffer
  WSQ_ERR_BYTES_EOB = -40,     // getc_bytes: premature end of buffer
  WSQ_ERR_NO_STUFFED_ZEROS = -41,
  WSQ_ERR_DECODE = -51,        // undefined huffman table, or data past the image
  WSQ_ERR_INVALID_CODE = -52,  // symbol 0 or 255
  WSQ_ERR_NO_SOI = -88,
  WSQ_ERR_NO_SOF = -89,
  WSQ_ERR_NO_SOB = -90,
  WSQ_ERR_NO_MARKER = -91,       // also: unquantize calloc
  WSQ_ERR_BAD_MARKER = -92,      // also: unquantize without quantization table
  WSQ_ERR_INVALID_MARKER = -93,  // unknown class, or a marker without reader
  WSQ_ERR_TRANSFORM_94 = -94,
  WSQ_ERR_TRANSFORM_95 = -95,
  WSQ_ERR_TRANSFORM_96 = -96,
  WSQ_ERR_TRANSFORM_97 = -97,

  // Codes of this implementation's own checks (see wsq_internal.h).
  WSQ_ERR_NO_HUFFMAN_CODE = -53,    // no code matches within 16 bits
  WSQ_ERR_FRAME_SIZE = -98,         // width or height 0 or too small
  WSQ_ERR_COMMENT_LENGTH = -99,     // comment segment length below 2
  WSQ_ERR_HUFFMAN_TABLE_ID = -100,  // DHT table id of 8 or more
  WSQ_ERR_FILTER_LENGTH = -101,     // even (or zero) filter length
};

// Smallest width and height that wsq_decode_mem accepts: the smallest size
// for which every one of the 20 split-tree rectangles is at least 2 samples
// wide and high, so that each of the five decomposition levels splits every
// line into a non-empty low and high band (all 60 coded subbands are then
// non-empty). Smaller frames are rejected with WSQ_ERR_FRAME_SIZE.
inline constexpr int WSQ_MIN_DIMENSION = 17;

// Largest number of pixels that wsq_decode_mem accepts (16384 x 8192, far
// beyond a 1000 ppi palm print). The decode needs 4 bytes per pixel of work
// memory, and a stream may legally stop before its last coefficient, so a
// damaged frame header of a few bytes could otherwise claim 17 GB.
inline constexpr std::int64_t WSQ_MAX_PIXELS = std::int64_t{1} << 27;

// ---------------------------------------------------------------- decoder
// Releases C heap blocks: the owner of the buffers this module allocates.
struct CFree {
  void operator()(void* p) const noexcept { std::free(p); }
};
template <typename T>
using CArray = std::unique_ptr<T[], CFree>;

// What a decode gives. On success (code 0) `pixels` holds width x height
// 8-bit pixels, row by row, top row first; depth is 8, lossy 1, ppi the
// NIST_COM PPI value or -1. On failure `code` is the negative result code,
// `message` the text that the failing step reported ("" for a quiet
// failure), and every other member keeps its default.
struct WsqImage {
  int code = 0;
  std::string message;
  CArray<std::uint8_t> pixels;
  int width = 0;
  int height = 0;
  int depth = 0;
  int ppi = -1;
  int lossy = 0;
  int wsq_encoder = 0;
  int software = 0;
  bool ok() const { return code == 0; }
};

// Limits of one decode. The library decodes with the default size limit;
// a caller that must stay within less memory (the fuzz target) may lower
// max_pixels, and frames above it are refused like those above
// WSQ_MAX_PIXELS, with the same message naming the lower maximum.
struct WsqLimits {
  std::int64_t max_pixels = WSQ_MAX_PIXELS;
  // Threads the inverse transform of a frame of more than WSQ_SPLIT_PIXELS
  // may use (the calling thread among them); smaller frames use the
  // calling thread only. The pixels do not depend on it.
  unsigned threads = 1;
};

// Frames above this many pixels (palms) are rebuilt on several threads when
// the limits allow.
inline constexpr std::int64_t WSQ_SPLIT_PIXELS = 2'000'000;

// Decodes a WSQ stream held in memory; the input is only read. Messages go
// to `sink`.
WsqImage wsq_decode_mem(const std::uint8_t* idata, std::size_t ilen, DiagnosticSink& sink,
                        const WsqLimits& limits = {});

// Where a decode writes its pixels: `rows(width, height, stride, bgr)` is
// asked once, after the stream's data is read and before the image is
// rebuilt, and gives the first of `height` rows that lie `stride` bytes
// apart: `width` gray bytes each, or, when it sets `bgr` (false on entry),
// `width` times blue, green, red (the gray level three times). Null when it
// has no memory: the decode then fails with WSQ_ERR_MALLOC_CDATA and the
// message "ERROR: wsq_decode_mem : malloc : cdata\n".
class WsqOutput {
 public:
  virtual std::uint8_t* rows(int width, int height, std::size_t& stride, bool& bgr) = 0;

 protected:
  ~WsqOutput() = default;
};

// wsq_decode_mem into the caller's rows: the result holds everything but
// the pixels (null). Nothing is written to the rows of a failed decode but
// for a failure of the output itself.
WsqImage wsq_decode_to(const std::uint8_t* idata, std::size_t ilen, DiagnosticSink& sink,
                       WsqOutput& output, const WsqLimits& limits = {});

// Work memory. A decode works in two blocks on top of its output: the
// 16-bit coefficients (2 bytes per pixel) and the rings of rows that the
// image is rebuilt through (about 1 byte per pixel for fingers and slaps;
// a frame rebuilt in parts on several threads has rings for each part).
// The blocks stay with the thread for its next decode as long as each is
// at most WSQ_KEPT_WORK_BYTES (the coefficients of frames up to 8
// Mpixels); larger ones are released when the decode ends, and all of them
// when the thread ends or calls wsq_release_work_memory. (On Windows each
// decode has its own.)
inline constexpr std::size_t WSQ_KEPT_WORK_BYTES = std::size_t{16} << 20;
void wsq_release_work_memory();

// Width and height from the frame header without decoding: reads the
// markers and table segments up to SOF and touches no decoder state. A
// marker that is neither a table, a comment nor SOF ends it quietly with
// WSQ_ERR_NO_SOF.
int probe_frame_wsq(const std::uint8_t* idata, std::size_t ilen, int* owidth, int* oheight,
                    DiagnosticSink& sink);

// ------------------------------------------- byte reader and marker layer
// The cursor is the caller's: the address of the next unread byte,
// advanced by every read; end is one past the last byte. No read touches end
// or beyond.
int getc_byte(std::uint8_t* ochar, const std::uint8_t*& cur, const std::uint8_t* end,
              DiagnosticSink& sink);
int getc_bytes(std::uint8_t* dest, std::size_t n, const std::uint8_t*& cur, const std::uint8_t* end,
               DiagnosticSink& sink);
int getc_u16(std::uint16_t* oval, const std::uint8_t*& cur, const std::uint8_t* end,
             DiagnosticSink& sink);
int getc_u32(std::uint32_t* oval, const std::uint8_t*& cur, const std::uint8_t* end,
             DiagnosticSink& sink);
int getc_marker_wsq(std::uint16_t* omarker, std::uint16_t type, const std::uint8_t*& cur,
                    const std::uint8_t* end, DiagnosticSink& sink);
// The content of the comment segment at the cursor (cursor just past the
// marker), as a new zero-terminated text; release with std::free.
int getc_comment(char** ocomment, const std::uint8_t*& cur, const std::uint8_t* end,
                 DiagnosticSink& sink);
int getc_skip_marker_segment(std::uint16_t marker, const std::uint8_t*& cur,
                             const std::uint8_t* end, DiagnosticSink& sink);

// A decoder's table set (defined in wsq_internal.h).
struct WsqTableSet;

// Reads the table or comment segment that follows a marker already read
// into the given table set; a comment is read and dropped.
int getc_table_wsq(std::uint16_t marker, WsqTableSet* tables, const std::uint8_t*& cur,
                   const std::uint8_t* end, DiagnosticSink& sink);
// The same into a table set of its own that is dropped afterwards: the
// checks and messages of reading the segment, for a walk over the markers.
int read_table_wsq(std::uint16_t marker, const std::uint8_t*& cur, const std::uint8_t* end,
                   DiagnosticSink& sink);

// Resolution from the NIST_COM comment of a WSQ stream: the PPI
// value, or -1 when there is no NIST_COM comment or its PPI value is empty.
int ppi_from_nistcom(int* oppi, const std::uint8_t* idata, std::size_t ilen, DiagnosticSink& sink);

}  // namespace trelvo::wsq
