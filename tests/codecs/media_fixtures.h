// Test-only encoders and reference decoders for the JPEG, PNG and TIFF tests:
// libjpeg, libpng and libtiff used directly, in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// After <cstdio>: jpeglib.h needs FILE and size_t.
#include <jpeglib.h>

namespace trelvo::testing {

using ByteVector = std::vector<std::uint8_t>;

// ---- JPEG ----

struct JpegParams {
  int width = 0;
  int height = 0;
  int components = 3;                // of `samples`
  J_COLOR_SPACE input = JCS_RGB;     // what `samples` hold
  J_COLOR_SPACE stored = JCS_YCbCr;  // colour space written to the file
  bool adobe_marker = false;         // write an Adobe marker (set for CMYK streams)
  bool progressive = false;
  bool arithmetic = false;
  bool full_chroma = false;  // 4:4:4 instead of libjpeg's default 4:2:0
  int quality = 90;
  int restart_rows = 0;
  int density_unit = 0;  // JFIF density: 0 none, 1 per inch, 2 per cm
  int density = 1;
  std::vector<std::uint8_t> samples;  // width x height x components, row-major
};

ByteVector jpeg_encode(const JpegParams& params);

// A stream of tables only (the abbreviated, tables-only form), no image.
ByteVector jpeg_tables_only();

// Decodes with libjpeg alone into the given output colour space (gray, RGB
// or CMYK), default settings. Empty on failure.
struct JpegReference {
  int width = 0;
  int height = 0;
  int components = 0;
  bool adobe = false;
  std::vector<std::uint8_t> samples;
};
JpegReference jpeg_reference(const ByteVector& stream, J_COLOR_SPACE output);

// ---- PNG ----

struct PngParams {
  int width = 0;
  int height = 0;
  int colour_type = 0;  // PNG_COLOR_TYPE_...
  int depth = 8;
  bool interlaced = false;
  // Samples per pixel (1 gray or index, 2 gray+alpha, 3 RGB, 4 RGBA), each
  // at `depth` bits, row-major, one value per element.
  std::vector<std::uint16_t> samples;
  std::vector<std::uint8_t> palette;        // red, green, blue per entry
  std::vector<std::uint8_t> palette_alpha;  // tRNS of a palette image
  bool has_trns_colour = false;             // tRNS of a gray or RGB image
  std::uint16_t trns[3] = {0, 0, 0};        // gray in [0]; or red, green, blue
  int ppm = 0;                              // pHYs in pixels per metre, 0: none
};

ByteVector png_encode(const PngParams& params);

// The chunk of `type` with `data` and its CRC.
ByteVector png_chunk(const char* type, const ByteVector& data);

// ---- TIFF ----

// libtiff reading a TIFF file held in memory.
struct LibtiffFacts {
  bool opened = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t fill_order = 0;
  std::uint16_t photometric = 0;
  std::uint16_t compression = 0;
  std::vector<ByteVector> raw_strips;  // TIFFReadRawStrip of every strip
  std::vector<std::uint8_t> decoded;   // libtiff's own decode, rows of ceil(w / 8) bytes
};
LibtiffFacts libtiff_read(const ByteVector& file);

struct TiffParams {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // one byte per pixel, 1 = set bit
  bool big_endian = false;
  int fill_order = 1;
  int photometric = 0;
  int rows_per_strip = 0;  // 0: one strip
};

// A Group 4 TIFF written by libtiff into memory.
ByteVector libtiff_write_group4(const TiffParams& params);

}  // namespace trelvo::testing
