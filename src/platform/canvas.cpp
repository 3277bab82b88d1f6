/*
 * Draws onto a 24-bit Bitmap using the pen and brush state set through the header's setters.
 * Rectangles and ellipses go through figure, which fills with the brush via plot and outlines by
 * stamping the pen's square nib on each edge pixel. lineTo walks the longer axis of a line and
 * stamps each step. stretchDraw samples another bitmap by nearest neighbour. Every pixel write
 * ends in plot, which clips to the target, so the loops narrow their ranges only to save work.
 * Wide gives exact 128-bit unsigned arithmetic for the ellipse test and the line rounding.
 */
#include "platform/canvas.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace trelvo {

namespace {

// Products of two coordinate differences (each below 2^33) need 128 bits.
#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 Wide;
#else
// Targets without a 128-bit integer (32-bit x86): the few unsigned
// operations used below, exact modulo 2^128 like the native type.
class Wide {
 public:
  constexpr Wide(std::uint64_t value = 0) noexcept : low_(value) {}  // NOLINT: converts like an integer
  explicit constexpr operator std::int64_t() const noexcept {
    return static_cast<std::int64_t>(low_);
  }

  friend Wide operator+(Wide a, Wide b) noexcept {
    Wide r;
    r.low_ = a.low_ + b.low_;
    // A wrapped low sum is smaller than either addend, which signals the carry: 2^64 - 1 plus 1
    // gives low 0, below a.low_, so high gains 1.
    r.high_ = a.high_ + b.high_ + (r.low_ < a.low_ ? 1u : 0u);
    return r;
  }
  friend Wide operator-(Wide a, Wide b) noexcept {
    Wide r;
    r.low_ = a.low_ - b.low_;
    // A borrow is taken exactly when the low word of a is below that of b.
    r.high_ = a.high_ - b.high_ - (a.low_ < b.low_ ? 1u : 0u);
    return r;
  }
  friend Wide operator*(Wide a, Wide b) noexcept {
    Wide r = product(a.low_, b.low_);
    // The cross terms only reach the high word, and their bits above 2^64 fall outside 128 bits;
    // high_ times high_ lies wholly beyond 2^128 and is dropped.
    r.high_ += a.high_ * b.low_ + a.low_ * b.high_;
    return r;
  }
  // Long division, one quotient bit at a time.
  friend Wide operator/(Wide a, Wide b) noexcept {
    Wide quotient, remainder;
    // Restoring division from the top bit down: after each step the remainder stays below b, so at
    // most one subtraction per bit is needed.
    for (int bit = 127; bit >= 0; --bit) {
      remainder = remainder.shiftedLeft();
      remainder.low_ |= a.bitAt(bit);
      if (b <= remainder) {
        remainder = remainder - b;
        quotient.setBit(bit);
      }
    }
    return quotient;
  }
  friend bool operator<=(Wide a, Wide b) noexcept {
    // High words decide unless they are equal.
    return a.high_ != b.high_ ? a.high_ < b.high_ : a.low_ <= b.low_;
  }

 private:
  // The full 128-bit product of two 64-bit numbers, from 32-bit halves.
  static Wide product(std::uint64_t a, std::uint64_t b) noexcept {
    const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    // Each of the three terms is below 2^32, so middle stays below 3 * 2^32 and cannot overflow;
    // its upper part carries into the high word.
    const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    Wide r;
    r.low_ = (middle << 32) | (p00 & 0xFFFFFFFFu);
    r.high_ = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
    return r;
  }
  Wide shiftedLeft() const noexcept {
    Wide r;
    // The top bit of the low word moves into the high word.
    r.high_ = (high_ << 1) | (low_ >> 63);
    r.low_ = low_ << 1;
    return r;
  }
  std::uint64_t bitAt(int bit) const noexcept {
    return bit >= 64 ? (high_ >> (bit - 64)) & 1u : (low_ >> bit) & 1u;
  }
  void setBit(int bit) noexcept {
    if (bit >= 64)
      high_ |= std::uint64_t{1} << (bit - 64);
    else
      low_ |= std::uint64_t{1} << bit;
  }

  std::uint64_t high_ = 0;
  std::uint64_t low_ = 0;
};
#endif

std::int64_t magnitude(std::int64_t v) { return v < 0 ? -v : v; }
int sign(std::int64_t v) { return (v > 0) - (v < 0); }

// Nib offsets of a pen: -lowReach ... highReach.
int lowReach(int width) { return width / 2; }
// Width 4 gives low 2 and high 1, offsets -2 ... 1; width 1 gives the single offset 0.
int highReach(int width) { return (width - 1) / 2; }

// x and y must lie inside the source. 24-bit rows store blue, green, red. 1-bit rows hold the
// leftmost pixel in the most significant bit: x = 10 reads byte 1 shifted right by 5. The None
// format yields black.
Rgb sourceColor(const Bitmap& source, int x, int y) {
  const std::uint8_t* row = source.row(y);
  switch (source.pixel_format()) {
    case PixelFormat::Bit24: {
      const std::uint8_t* p = row + 3 * static_cast<std::size_t>(x);
      return Rgb{p[2], p[1], p[0]};
    }
    case PixelFormat::Bit8: {
      const PaletteEntry& e = source.palette()[row[x]];
      return Rgb{e.red, e.green, e.blue};
    }
    case PixelFormat::Bit1: {
      const std::size_t index = (row[x >> 3] >> (7 - (x & 7))) & 1u;
      const PaletteEntry& e = source.palette()[index];
      return Rgb{e.red, e.green, e.blue};
    }
    case PixelFormat::None:
      break;
  }
  return Rgb{};
}

}  // namespace

Canvas::Canvas(Bitmap& target) : target_(target) {
  // An empty target is accepted whatever its format, so every drawing call checks empty() before
  // touching rows.
  if (!target.empty() && target.pixel_format() != PixelFormat::Bit24)
    throw std::invalid_argument("the canvas draws on 24-bit bitmaps only");
}

void Canvas::setPenWidth(int width) { pen_width_ = std::clamp(width, 1, kMaxPenWidth); }

void Canvas::plot(std::int64_t x, std::int64_t y, Rgb color) {
  // Clipping here lets every caller pass coordinates outside the bitmap.
  if (x < 0 || y < 0 || x >= target_.width() || y >= target_.height()) return;
  std::uint8_t* p = target_.row(static_cast<int>(y)) + 3 * static_cast<std::size_t>(x);
  p[0] = color.blue;
  p[1] = color.green;
  p[2] = color.red;
}

// Draws a pen_width_ by pen_width_ square around (x, y), with plot clipping each pixel.
void Canvas::stamp(std::int64_t x, std::int64_t y) {
  const int low = lowReach(pen_width_);
  const int high = highReach(pen_width_);
  for (int oy = -low; oy <= high; ++oy)
    for (int ox = -low; ox <= high; ++ox) plot(x + ox, y + oy, pen_color_);
}

void Canvas::ellipse(int left, int top, int right, int bottom) {
  figure(Shape::Ellipse, left, top, right, bottom);
}

void Canvas::rectangle(int left, int top, int right, int bottom) {
  figure(Shape::Rectangle, left, top, right, bottom);
}

void Canvas::figure(Shape shape, int left, int top, int right, int bottom) {
  if (target_.empty()) return;
  const Box box{std::min(left, right), std::min(top, bottom), std::max(left, right),
                std::max(top, bottom)};
  // A zero-width or zero-height box draws nothing, neither fill nor outline.
  if (box.left == box.right || box.top == box.bottom) return;

  // Ellipse test on doubled coordinates, so that pixel centres and the
  // centre of the box are whole numbers: pixel (x, y) is inside when
  // (u / a)^2 + (v / b)^2 <= 1, u = 2x + 1 - (left + right), a = right - left.
  const std::int64_t a = box.right - box.left;
  const std::int64_t b = box.bottom - box.top;
  // Pixels outside the box are never filled, so the outline test below treats the box edge as a
  // border. Example for a = 4 starting at 0: x = 0 gives u = 3 and x = 1 gives u = 1, symmetric
  // about the centre.
  auto filled = [&](std::int64_t x, std::int64_t y) {
    if (x < box.left || x >= box.right || y < box.top || y >= box.bottom) return false;
    if (shape == Shape::Rectangle) return true;
    const auto u = static_cast<Wide>(magnitude(2 * x + 1 - (box.left + box.right)));
    const auto v = static_cast<Wide>(magnitude(2 * y + 1 - (box.top + box.bottom)));
    const auto aa = static_cast<Wide>(a) * static_cast<Wide>(a);
    const auto bb = static_cast<Wide>(b) * static_cast<Wide>(b);
    // u^2 b^2 + v^2 a^2 <= a^2 b^2, written so that no side exceeds 128 bits
    // (|u| < a and |v| < b inside the box).
    return u * u * bb <= aa * (bb - v * v);
  };

  const std::int64_t width = target_.width();
  const std::int64_t height = target_.height();
  // The fill is clipped to the bitmap before looping.
  if (brush_solid_) {
    const std::int64_t x0 = std::max<std::int64_t>(box.left, 0);
    const std::int64_t x1 = std::min(box.right, width);
    const std::int64_t y0 = std::max<std::int64_t>(box.top, 0);
    const std::int64_t y1 = std::min(box.bottom, height);
    for (std::int64_t y = y0; y < y1; ++y)
      for (std::int64_t x = x0; x < x1; ++x)
        if (filled(x, y)) plot(x, y, brush_color_);
  }

  // The outline, over the pixels whose nib can reach the bitmap.
  const int low = lowReach(pen_width_);
  const int high = highReach(pen_width_);
  // A path pixel at -high still reaches column 0 with its nib, and one at width + low - 1 still
  // reaches width - 1, so these bounds keep every stamp that can draw.
  const std::int64_t x0 = std::max<std::int64_t>(box.left, -high);
  const std::int64_t x1 = std::min<std::int64_t>(box.right, width + low);
  const std::int64_t y0 = std::max<std::int64_t>(box.top, -high);
  const std::int64_t y1 = std::min<std::int64_t>(box.bottom, height + low);
  for (std::int64_t y = y0; y < y1; ++y)
    for (std::int64_t x = x0; x < x1; ++x)
      if (filled(x, y) &&
          (!filled(x - 1, y) || !filled(x + 1, y) || !filled(x, y - 1) || !filled(x, y + 1)))
        stamp(x, y);
}

// The pen position moves before the empty check, so joined lines stay joined even on an empty
// target.
void Canvas::lineTo(int x, int y) {
  const Point from = position_;
  position_ = Point{x, y};
  if (target_.empty()) return;
  const std::int64_t dx = std::int64_t{x} - from.x;
  const std::int64_t dy = std::int64_t{y} - from.y;
  // On a tie, x is the major axis.
  const bool along_x = magnitude(dx) >= magnitude(dy);
  const std::int64_t steps = along_x ? magnitude(dx) : magnitude(dy);
  if (steps == 0) return;
  const std::int64_t minor_length = along_x ? magnitude(dy) : magnitude(dx);
  const int major_sign = sign(along_x ? dx : dy);
  const int minor_sign = sign(along_x ? dy : dx);
  const std::int64_t major_start = along_x ? from.x : from.y;
  const std::int64_t minor_start = along_x ? from.y : from.x;

  // Only the steps whose major coordinate lets the nib reach the bitmap.
  const std::int64_t reach_low = -highReach(pen_width_);
  const std::int64_t reach_high =
      (along_x ? target_.width() : target_.height()) - 1 + lowReach(pen_width_);
  std::int64_t first = 0;
  std::int64_t last = steps - 1;
  // Limits the steps to those whose major coordinate is within the nib's reach. Example: target
  // width 100, pen 1, start 150 heading left: first = 150 - 99 = 51. When first exceeds last, the
  // loop draws nothing.
  if (major_sign > 0) {
    first = std::max(first, reach_low - major_start);
    last = std::min(last, reach_high - major_start);
  } else {
    first = std::max(first, major_start - reach_high);
    last = std::min(last, major_start - reach_low);
  }
  for (std::int64_t i = first; i <= last; ++i) {
    // Nearest pixel to i * minor / steps, halves away from the start.
    const Wide twice =
        2 * static_cast<Wide>(i) * static_cast<Wide>(minor_length) + static_cast<Wide>(steps);
    const auto offset = static_cast<std::int64_t>(twice / (2 * static_cast<Wide>(steps)));
    const std::int64_t major = major_start + major_sign * i;
    const std::int64_t minor = minor_start + minor_sign * offset;
    if (along_x)
      stamp(major, minor);
    else
      stamp(minor, major);
  }
}

// Inverted boxes are not swapped here, unlike figure; they draw nothing.
void Canvas::stretchDraw(int left, int top, int right, int bottom, const Bitmap& source) {
  if (target_.empty() || source.empty() || right <= left || bottom <= top) return;
  std::optional<Bitmap> copy;
  // Drawing onto itself reads from a copy, so no sample sees a pixel already overwritten.
  if (&source == &target_) copy.emplace(source);
  const Bitmap& from = copy ? *copy : source;

  const std::int64_t box_width = std::int64_t{right} - left;
  const std::int64_t box_height = std::int64_t{bottom} - top;
  const std::int64_t x0 = std::max<std::int64_t>(left, 0);
  const std::int64_t x1 = std::min<std::int64_t>(right, target_.width());
  const std::int64_t y0 = std::max<std::int64_t>(top, 0);
  const std::int64_t y1 = std::min<std::int64_t>(bottom, target_.height());
  for (std::int64_t y = y0; y < y1; ++y) {
    // The centre of box row y is sampled. Example: box height 4, source height 2: rows 0 ... 3 map
    // to 0, 0, 1, 1. The result is always below from.height().
    const auto sy = static_cast<int>((2 * (y - top) + 1) * from.height() / (2 * box_height));
    for (std::int64_t x = x0; x < x1; ++x) {
      const auto sx = static_cast<int>((2 * (x - left) + 1) * from.width() / (2 * box_width));
      plot(x, y, sourceColor(from, sx, sy));
    }
  }
}

}  // namespace trelvo
