// Bitmaps written as PNG files with libpng, for the image commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace trelvo_cli {

// Pixels to write: `height` rows of `stride` bytes, the top row first, as
// the library's bitmap accessor hands them out.
//   24 bits per pixel: blue, green, red;
//    8 bits per pixel: gray levels;
//    1 bit per pixel:  most significant bit first, 1 white and 0 black.
struct PngPixels {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
  std::size_t stride = 0;
  const std::uint8_t* bits = nullptr;
};

// Encodes the pixels as a PNG (RGB for 24 bits, gray of depth 8 or 1
// otherwise). False, with a one-line reason in `error`, for pixels that do
// not describe an image or when libpng fails; `out` is then left empty.
// `level` is zlib's compression level (0 to 9; up to 3 with one filter for
// speed), or -1 for libpng's defaults.
bool encodePng(const PngPixels& pixels, std::vector<std::uint8_t>& out, std::string& error,
               int level = -1);

// Encodes the pixels and writes them to the file at `path`, replacing it.
// False, with a one-line reason in `error`, when encoding or writing fails;
// a file that could not be written completely is removed.
bool writePngFile(const PngPixels& pixels, const std::string& path, std::string& error);

}  // namespace trelvo_cli
