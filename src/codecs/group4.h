// CCITT Group 4 (ITU-T T.6) decoder for bilevel images held in memory.
//
// codecs::decode_group4 (declared in codecs/codec.h, defined in group4.cpp)
// is the decoder of the common convention: it returns a 1-bit Bitmap of
// hint.width x hint.height pixels in which a set bit is a black pixel, rows
// padded to the Bitmap's stride with zero bits, and a palette whose entry 0
// is white and entry 1 black, so that Bitmap::to_24bit() gives black
// (0, 0, 0) and white (255, 255, 255) directly. A stream whose end-of-block
// code comes before the last row leaves the rows after it white. On failure
// the image is empty and the code is one of Group4Result below.
//
// decompress_group4 is the engine underneath: it writes the unpadded bit
// stream that the decoder is known for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/diagnostics.h"

namespace trelvo {

// Result codes of decompress_group4 and decode_group4. Every failure also
// hands one fixed text to the caller's diagnostic sink (kGroup4NoImageMemory
// excepted, see there).
enum Group4Result : int {
  kGroup4Ok = 0,
  kGroup4NullInput = -1,       // input pointer is null
  kGroup4NullOutput = -2,      // output pointer is null
  kGroup4BadGeometry = -3,     // width or height not positive, or too large
  kGroup4OutputTooSmall = -4,  // output capacity below the bytes the image needs
  kGroup4NoMemory = -5,        // work lists could not be allocated
  kGroup4Truncated = -6,       // input ended before the last row was complete
  kGroup4InvalidCode = -7,     // bit pattern that is no mode or run-length code
  kGroup4BadRun = -8,          // a run moving backwards or beyond the row's end
  kGroup4LineOverflow = -9,    // more changing elements on a row than room for them
  // decode_group4 only: no memory for the image itself. Nothing goes to the
  // sink: the caller reports this one in its own words (the bitmap path
  // names the record type in its message).
  kGroup4NoImageMemory = -10,
};

// Bytes of output needed for an image of width x height pixels:
// ceil(width * height / 8). 0 for a non-positive width or height.
std::size_t group4_output_bytes(int width, int height) noexcept;

// Decodes a Group 4 stream of input_length bytes into a packed bit image of
// width x height pixels: rows are not padded (row y starts at bit y * width),
// the most significant bit of a byte comes first, 1 is black and 0 white.
//
// Decoding ends at the end-of-facsimile-block code or after `height` rows,
// whichever comes first. Every bit of every decoded row is written; bits after
// the last decoded row are left as they were. Nothing is read beyond
// input_length bytes and nothing is written beyond output_capacity bytes,
// which must hold group4_output_bytes(width, height).
//
// On failure the rows decoded before the fault stay in the output, and the
// bits of the faulty row written so far as well.
//
// *output_size (if not null) receives the number of output bytes that hold
// the decoded rows, ceil(width * rows decoded / 8), on success and failure.
//
// Nothing is printed: the text of a failure goes to `sink`, exactly as the
// decoder has always written it ("\nNo memory allocated for input data!\n"
// and "\nNo memory allocated for decompressed data!\n" for null pointers,
// one "ERROR : decompress_group4 : ...\n" line for the other failures).
int decompress_group4(const std::uint8_t* input, std::size_t input_length, int width, int height,
                      std::uint8_t* output, std::size_t output_capacity, std::size_t* output_size,
                      DiagnosticSink& sink) noexcept;

// The text decompress_group4 hands to the sink for a result code ("" for
// kGroup4Ok and kGroup4NoImageMemory).
const char* group4_failure_text(int code) noexcept;

}  // namespace trelvo
