// A small drawing canvas over a 24-bit Bitmap: pen, brush, ellipses,
// rectangles, lines and stretched copies of other bitmaps.
//
// The pixel rules are those of the Windows graphics interface that the
// overlay's coordinates were written for, made exact:
//
// - A pixel (x, y) is the unit square whose top-left corner is (x, y).
// - Boxes (left, top, right, bottom) include their left column and top row
//   and exclude their right column and bottom row: a box 0, 0, 8, 8 covers
//   the pixels 0 ... 7 both ways. A box with right < left or bottom < top is
//   taken with its edges swapped; a box of zero width or height draws
//   nothing.
// - A figure is filled first with the brush (when the brush is solid), then
//   outlined with the pen. The filled pixels of a rectangle are the pixels
//   of its box; those of an ellipse are the pixels of its box whose centre
//   lies inside or on the ellipse inscribed in the box. The one-pixel outline
//   is every filled pixel with a left, right, upper or lower neighbour that
//   is not filled: an 8-connected closed curve on the edge of the figure.
// - A line from (x0, y0) to (x1, y1) covers one pixel per step along its
//   longer axis, starting at (x0, y0) and excluding (x1, y1); the pixel of
//   step i is offset along the shorter axis by i * dminor / dmajor rounded to
//   the nearest whole pixel, halves away from the start. lineTo moves the pen
//   position to the end point, so joined lines share their corners.
// - A pen of width w > 1 draws, centred on each pixel of the one-pixel path
//   (outline or line), a square nib of w x w pixels with offsets
//   -floor(w / 2) ... floor((w - 1) / 2). Widths below 1 draw as 1; widths
//   above kMaxPenWidth draw as kMaxPenWidth.
// - Everything is clipped to the bitmap; coordinates far outside it cost no
//   more than coordinates at its edge. No anti-aliasing, no blending: every
//   drawn pixel takes the pen or brush colour as it stands.
#pragma once

#include <cstdint>

#include "platform/bitmap.h"

namespace trelvo {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;

  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Point {
  int x = 0;
  int y = 0;

  friend bool operator==(const Point&, const Point&) = default;
};

class Canvas {
 public:
  static constexpr int kMaxPenWidth = 64;

  // Draws on `target`. The target must be a 24-bit bitmap or empty (an
  // empty target takes every call and draws nothing); any other format
  // throws std::invalid_argument. The target must outlive the canvas, and
  // its format and size must not change while the canvas draws on it.
  explicit Canvas(Bitmap& target);

  // The initial pen is black, width 1, at position (0, 0); the initial
  // brush is solid white.
  void setPenColor(Rgb color) { pen_color_ = color; }
  void setPenWidth(int width);
  void setBrushSolid(Rgb color) {
    brush_solid_ = true;
    brush_color_ = color;
  }
  void setBrushHollow() { brush_solid_ = false; }

  Rgb penColor() const { return pen_color_; }
  int penWidth() const { return pen_width_; }
  bool brushSolid() const { return brush_solid_; }
  Point penPosition() const { return position_; }

  void ellipse(int left, int top, int right, int bottom);
  void rectangle(int left, int top, int right, int bottom);

  void moveTo(int x, int y) { position_ = Point{x, y}; }
  void lineTo(int x, int y);

  // Copies `source` (1, 8 or 24 bits per pixel) onto the box, scaled to its
  // size by nearest neighbour: box pixel i of n takes source pixel
  // floor((2i + 1) * size / (2n)) of the source's size along that axis.
  // An empty source or an empty or inverted box draws nothing; the source
  // may be the target itself.
  void stretchDraw(int left, int top, int right, int bottom, const Bitmap& source);

 private:
  struct Box {
    std::int64_t left, top, right, bottom;
  };
  enum class Shape { Rectangle, Ellipse };

  void figure(Shape shape, int left, int top, int right, int bottom);
  void plot(std::int64_t x, std::int64_t y, Rgb color);
  void stamp(std::int64_t x, std::int64_t y);

  Bitmap& target_;
  Rgb pen_color_{0, 0, 0};
  int pen_width_ = 1;
  bool brush_solid_ = true;
  Rgb brush_color_{255, 255, 255};
  Point position_{};
};

}  // namespace trelvo
