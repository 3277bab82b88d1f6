// Pixels of 24-bit test bitmaps as rows of letters, so that expected shapes
// can be written down as pictures: '.' the background (black), 'R' red,
// 'Y' yellow, 'G' green (0, 128, 0), 'W' white, '?' any other colour.
#pragma once

#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/canvas.h"

namespace overlay_test {

inline trelvo::Rgb pixelAt(const trelvo::Bitmap& b, int x, int y) {
  const std::uint8_t* p = b.row(y) + 3 * static_cast<std::size_t>(x);
  return trelvo::Rgb{p[2], p[1], p[0]};
}

inline char letter(trelvo::Rgb c) {
  if (c == trelvo::Rgb{0, 0, 0}) return '.';
  if (c == trelvo::Rgb{255, 0, 0}) return 'R';
  if (c == trelvo::Rgb{255, 255, 0}) return 'Y';
  if (c == trelvo::Rgb{0, 128, 0}) return 'G';
  if (c == trelvo::Rgb{255, 255, 255}) return 'W';
  return '?';
}

// Rows y0 .. y0 + h - 1, columns x0 .. x0 + w - 1 (clipped to the bitmap).
inline std::vector<std::string> picture(const trelvo::Bitmap& b, int x0, int y0, int w, int h) {
  std::vector<std::string> rows;
  for (int y = y0; y < y0 + h && y < b.height(); ++y) {
    std::string row;
    for (int x = x0; x < x0 + w && x < b.width(); ++x) row += letter(pixelAt(b, x, y));
    rows.push_back(row);
  }
  return rows;
}

inline std::vector<std::string> picture(const trelvo::Bitmap& b) {
  return picture(b, 0, 0, b.width(), b.height());
}

inline trelvo::Bitmap blank(int width, int height) {
  trelvo::Bitmap b;
  b.create(trelvo::PixelFormat::Bit24, width, height);
  return b;
}

}  // namespace overlay_test
