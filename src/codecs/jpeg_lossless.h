// Lossless JPEG (ITU-T T.81, the lossless process: Huffman-coded frames of
// type SOF3), decoded to the samples the stream codes and to pictures.
//
// What is read: precision 2 to 16 bits, 1 to 4 components (each sampled once
// per pixel), predictors 1 to 7, the point transform, restart intervals, one
// or several scans per frame. The frame must state its height (no DNL).
// Huffman tables are found by their identifier alone, whatever class the
// DHT segment gives them: streams from the field often declare a table as
// class 1 and use it as the DC table of the scan.
//
// Size limits as for the other codecs: at most 65,536 pixels wide and high
// and 2^27 pixels. A sample costs at least one bit of coded data, so a
// stream shorter than an eighth of its samples in bytes is refused before
// anything is allocated.
//
// A stream that ends, or breaks, inside its coded data keeps the rows decoded
// before the fault; the rows after it are white (the largest sample value),
// and the message goes to the caller's sink.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/codec.h"

namespace trelvo::codecs {

// Result codes of the lossless JPEG decoder and probe.
enum JpegLosslessResult : int {
  kJpegLosslessOk = 0,
  kJpegLosslessNotLossless = -1,  // no SOI, or a frame of another process
  kJpegLosslessBadHeader = -2,    // a segment that breaks its own rules
  kJpegLosslessTooLarge = -3,     // beyond the size limits
  kJpegLosslessTooShort = -4,     // fewer bytes than the samples need
  kJpegLosslessNoMemory = kOutOfMemory,
  kJpegLosslessCutShort = -6,     // coded data ended or broke before the last row
  kJpegLosslessOverBudget = kOverBudget,  // more pixels than the caller's budget
};

// The samples of a lossless stream: component c of pixel (x, y) at
// samples[(y * width + x) * components + c], with the point transform
// undone (shifted back up), in 0 .. 2^precision - 1.
struct LosslessSamples {
  int code = kJpegLosslessOk;
  std::string message;  // "" when the stream decoded to its end
  int width = 0;
  int height = 0;
  int components = 0;
  int precision = 0;
  int rows_decoded = 0;  // rows complete before a fault; height on success
  std::vector<std::uint16_t> samples;
  bool ok() const { return code == kJpegLosslessOk; }
};

// Decodes every sample. Rows after a fault hold 2^precision - 1. A frame of
// more pixels than `hint.max_pixels` (when above 0) is refused before
// anything in proportion to it is allocated.
LosslessSamples decode_jpeg_lossless_samples(Bytes bytes, DiagnosticSink& sink,
                                             const ImageHint& hint = {});

}  // namespace trelvo::codecs
