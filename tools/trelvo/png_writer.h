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
  // Resolution in pixels per metre, written as the pHYs chunk when both
  // are above 0.
  std::uint32_t pixelsPerMetreX = 0;
  std::uint32_t pixelsPerMetreY = 0;
  // 24-bit pixels in red, green, blue order instead.
  bool rgbOrder = false;
};

// zlib levels: 0 (stored) to 9 (smallest). The tool writes at level 1 by
// default: a gray finger takes about a tenth of the time of the default
// level 6 for a file a few percent larger. Up to level 3 rows are filtered
// with one filter (up) rather than chosen per row, which saves most of the
// remaining time.
inline constexpr int kFastPngLevel = 1;
inline constexpr int kMinPngLevel = 0;
inline constexpr int kMaxPngLevel = 9;

// Encodes the pixels as a PNG at zlib level `level`: 24-bit pixels whose
// blue, green and red are equal everywhere as 8-bit gray, other 24-bit
// pixels as RGB, 8 and 1 bits as gray of that depth. False, with a one-line
// reason in `error`, for pixels that do not describe an image, a level out
// of range or when libpng fails; `out` is then left empty.
bool encodePng(const PngPixels& pixels, std::vector<std::uint8_t>& out, std::string& error,
               int level = kFastPngLevel);

// Encodes the pixels and writes them to the file at `path`, replacing it.
// False, with a one-line reason in `error`, when encoding or writing fails;
// a file that could not be written completely is removed.
bool writePngFile(const PngPixels& pixels, const std::string& path, std::string& error,
                  int level = kFastPngLevel);

// Whether every 24-bit pixel has equal blue, green and red (padding bytes
// not read).
bool isGray24(const PngPixels& pixels);

}  // namespace trelvo_cli
