// The TIFF container around Group 4 data: some bilevel image fields hold a
// small TIFF file whose strips are T.6 coded, instead of the bare T.6 data.
//
// Only what such a file needs is read: the first image file directory of a
// classic TIFF (either byte order), one 1-bit sample per pixel, compression
// 4 (T.6), in strips. Every offset and count is checked against the bytes
// given; nothing outside them is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "codecs/codec.h"

namespace trelvo::codecs {

// True when the bytes start with a classic TIFF header: "II" 42 or "MM" 42
// (BigTIFF, 43, is not recognized).
bool is_tiff(Bytes bytes) noexcept;

struct TiffGroup4 {
  int width = 0;
  int height = 0;
  // 1: the first pixel is the most significant bit of a byte; 2: the least
  // significant bit (the bits of every byte then come in reverse order).
  int fill_order = 1;
  // 0: white is zero (a T.6 black run is black); 1: black is zero (a T.6
  // black run is a run of white pixels, the image is shown inverted).
  int photometric = 0;
  // The T6Options field (bit 1: uncompressed mode may occur); 0 when absent.
  std::uint32_t t6_options = 0;
  // Rows in each strip; the last strip has the rest (height - (n-1) * rows).
  int rows_per_strip = 0;
  // The T.6 data of each strip, in order, as views into the bytes given.
  // Each strip is coded on its own (its first row is coded against a white
  // line and it may end with its own end-of-block code), so the strips are
  // decoded one by one, not as one stream.
  std::vector<Bytes> strips;

  // Rows of strip i.
  int strip_rows(std::size_t i) const noexcept;
};

// The Group 4 image of a TIFF file, or nothing when the bytes are no TIFF,
// not a 1-bit T.6 image in strips, or any part of what is needed lies
// outside the bytes. Width and height are 1 .. Bitmap::kMaxDimension.
std::optional<TiffGroup4> read_tiff_group4(Bytes bytes) noexcept;

// A copy of the strip with its bits in the order the Group 4 decoder reads
// (most significant first): reversed in every byte for fill order 2.
// Throws std::bad_alloc.
std::vector<std::uint8_t> msb_first(Bytes strip, int fill_order);

}  // namespace trelvo::codecs
