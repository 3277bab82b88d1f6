/*
 * Drawing rules of Canvas on a 24-bit Bitmap, checked pixel by pixel through picture(), where R,
 * Y, G and W stand for the colours below. Boxes are half-open, so right and bottom edges are
 * excluded, and lines leave out their end point. Wide pens stamp a square nib, every coordinate is
 * clipped, and stretchDraw samples 24-, 8- and 1-bit sources at the nearest pixel. Pen colour,
 * width and position and the brush persist between calls on one Canvas, so each test sets them
 * before drawing.
 */
#include "platform/canvas.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "pictures.h"

namespace trelvo {
namespace {

using overlay_test::blank;
using overlay_test::picture;
using Picture = std::vector<std::string>;

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kYellow{255, 255, 0};
constexpr Rgb kGreen{0, 128, 0};
constexpr Rgb kWhite{255, 255, 255};

TEST(Canvas, RectangleCoversItsTopLeftAndStopsBeforeItsBottomRight) {
  Bitmap b = blank(7, 6);
  Canvas canvas(b);
  canvas.setPenColor(kRed);
  canvas.setBrushHollow();
  // The box (1,1)-(6,5) covers columns 1..5 and rows 1..4; the hollow brush leaves the inside
  // blank.
  canvas.rectangle(1, 1, 6, 5);
  EXPECT_EQ(picture(b),
            (Picture{".......", ".RRRRR.", ".R...R.", ".R...R.", ".RRRRR.", "......."}));
  // A solid brush fills the inside; the edges may be given in any order.
  Bitmap filled = blank(7, 6);
  Canvas other(filled);
  other.setPenColor(kRed);
  other.setBrushSolid(kYellow);
  other.rectangle(6, 5, 1, 1);
  EXPECT_EQ(picture(filled),
            (Picture{".......", ".RRRRR.", ".RYYYR.", ".RYYYR.", ".RRRRR.", "......."}));
}

TEST(Canvas, EllipseIsTheDiscOfPixelCentresInsideItsBox) {
  Bitmap b = blank(10, 10);
  Canvas canvas(b);
  canvas.setPenColor(kRed);
  canvas.setBrushSolid(kYellow);
  // Pixel centres sit at (x+0.5, y+0.5); the box gives centre (5,5) and radius 4. Row 1 has dy =
  // -3.5, so |dx| <= 1.94, and centres 3.5..6.5 qualify: columns 3 to 6, as in "...RRRR...".
  canvas.ellipse(1, 1, 9, 9);
  EXPECT_EQ(picture(b),
            (Picture{"..........", "...RRRR...", "..RYYYYR..", ".RYYYYYYR.", ".RYYYYYYR.",
                     ".RYYYYYYR.", ".RYYYYYYR.", "..RYYYYR..", "...RRRR...", ".........."}));
  // Hollow: only the outline; a box of one column is a line of pixels.
  Bitmap hollow = blank(10, 4);
  Canvas other(hollow);
  other.setPenColor(kGreen);
  other.setBrushHollow();
  other.ellipse(0, 0, 6, 4);
  // The box (8,0)-(9,3) is one column wide, so rows 0..2 of column 8 are drawn and row 3 is
  // excluded.
  other.ellipse(8, 0, 9, 3);
  EXPECT_EQ(picture(hollow), (Picture{".GGGG...G.", "G....G..G.", "G....G..G.", ".GGGG....."}));
}

TEST(Canvas, EmptyBoxesDrawNothing) {
  Bitmap b = blank(4, 4);
  Canvas canvas(b);
  canvas.setPenColor(kRed);
  // A zero-width rectangle and a zero-height ellipse draw not even their outline.
  canvas.rectangle(1, 1, 1, 3);
  canvas.ellipse(0, 2, 4, 2);
  EXPECT_EQ(picture(b), (Picture{"....", "....", "....", "...."}));
}

TEST(Canvas, LinesExcludeTheirEndPoint) {
  struct Case {
    Point from, to;
    Picture expected;
  };
  // Reversing a line changes its pixels. (0,0)->(4,1) omits (4,1) while (4,1)->(0,0) omits (0,0),
  // and the step between rows lands in a different column. A zero-length line draws nothing, yet
  // the pen still moves to its target.
  const Case cases[] = {
      {{0, 0}, {4, 1}, {"RR...", "..RR.", ".....", "....."}},
      {{4, 1}, {0, 0}, {".RR..", "...RR", ".....", "....."}},
      {{2, 0}, {2, 3}, {"..R..", "..R..", "..R..", "....."}},
      {{0, 0}, {3, 3}, {"R....", ".R...", "..R..", "....."}},
      {{0, 0}, {1, 4}, {"R....", "R....", ".R...", ".R..."}},
      {{3, 2}, {3, 2}, {".....", ".....", ".....", "....."}},
  };
  for (const Case& c : cases) {
    Bitmap b = blank(5, 4);
    Canvas canvas(b);
    canvas.setPenColor(kRed);
    canvas.moveTo(c.from.x, c.from.y);
    canvas.lineTo(c.to.x, c.to.y);
    EXPECT_EQ(picture(b), c.expected)
        << c.from.x << "," << c.from.y << " to " << c.to.x << "," << c.to.y;
    EXPECT_EQ(canvas.penPosition(), c.to);
  }
}

TEST(Canvas, JoinedLinesCloseAFigure) {
  Bitmap b = blank(6, 6);
  Canvas canvas(b);
  canvas.setPenColor(kGreen);
  canvas.moveTo(1, 1);
  canvas.lineTo(4, 1);
  canvas.lineTo(1, 4);
  // Each segment starts at the previous end and omits its own, so every corner is drawn exactly
  // once, including the closing (1,1) from the first segment.
  canvas.lineTo(1, 1);
  EXPECT_EQ(picture(b), (Picture{"......", ".GGGG.", ".G.G..", ".GG...", ".G....", "......"}));
}

TEST(Canvas, WidePensAreSquareNibsCentredOnThePath) {
  // Width 2 reaches one pixel up and left of the path, width 3 one pixel
  // every way.
  Bitmap two = blank(6, 5);
  Canvas canvas(two);
  canvas.setPenColor(kRed);
  canvas.setPenWidth(2);
  canvas.moveTo(1, 2);
  // The path covers x 1..3 on row 2, and a width-2 nib spans x-1..x and y-1..y, giving columns
  // 0..3 and rows 1..2. Width 3 spans x-1..x+1, giving columns 0..4 and rows 1..3.
  canvas.lineTo(4, 2);
  EXPECT_EQ(picture(two), (Picture{"......", "RRRR..", "RRRR..", "......", "......"}));

  Bitmap three = blank(6, 5);
  Canvas wide(three);
  wide.setPenColor(kRed);
  wide.setPenWidth(3);
  wide.moveTo(1, 2);
  wide.lineTo(4, 2);
  EXPECT_EQ(picture(three), (Picture{"......", "RRRRR.", "RRRRR.", "RRRRR.", "......"}));

  Bitmap frame = blank(10, 9);
  Canvas framed(frame);
  framed.setPenColor(kRed);
  framed.setPenWidth(2);
  framed.setBrushHollow();
  // The outline runs over columns 2..7 and rows 2..6, and the width-2 nib extends it up and left
  // to columns 1..7 and rows 1..6.
  framed.rectangle(2, 2, 8, 7);
  EXPECT_EQ(picture(frame),
            (Picture{"..........", ".RRRRRRR..", ".RRRRRRR..", ".RR...RR..", ".RR...RR..",
                     ".RRRRRRR..", ".RRRRRRR..", "..........", ".........."}));

  // Widths below 1 draw as 1.
  Bitmap thin = blank(4, 2);
  Canvas zero(thin);
  zero.setPenColor(kRed);
  zero.setPenWidth(0);
  EXPECT_EQ(zero.penWidth(), 1);
  zero.moveTo(0, 1);
  zero.lineTo(3, 1);
  EXPECT_EQ(picture(thin), (Picture{"....", "RRR."}));
}

TEST(Canvas, ClipsToTheBitmapWhateverTheCoordinates) {
  Bitmap b = blank(6, 4);
  Canvas canvas(b);
  canvas.setPenColor(kRed);
  canvas.setBrushSolid(kYellow);
  canvas.rectangle(-3, -3, 3, 2);  // only its lower right part shows
  canvas.moveTo(-2000000000, 3);   // a line across the whole range of int
  canvas.lineTo(2000000000, 3);
  // Drawn last, the ellipse's inside covers every pixel over the rectangle and the line; values
  // near ±2e9 must not overflow.
  canvas.ellipse(-2000000000, -2000000000, 2000000000, 2000000000);  // inside of a huge disc
  EXPECT_EQ(picture(b), (Picture{"YYYYYY", "YYYYYY", "YYYYYY", "YYYYYY"}));

  Bitmap edge = blank(6, 4);
  Canvas clipped(edge);
  clipped.setPenColor(kRed);
  clipped.setBrushSolid(kYellow);
  clipped.rectangle(-3, -3, 3, 2);
  clipped.setPenWidth(2);
  clipped.moveTo(7, 3);  // from outside in: the nib reaches column 5
  // The path covers x 7, 6 and 5 on row 3; nibs span x-1..x and rows 2..3, and clipping leaves
  // columns 4 and 5.
  clipped.lineTo(4, 3);
  EXPECT_EQ(picture(edge), (Picture{"YYR...", "RRR...", "....RR", "....RR"}));
}

TEST(Canvas, StretchDrawScalesByNearestPixel) {
  Bitmap source = blank(2, 1);
  {
    Canvas s(source);
    s.setPenColor(kRed);
    s.moveTo(0, 0);
    s.lineTo(1, 0);
    s.setPenColor(kGreen);
    s.lineTo(2, 0);
  }
  Bitmap wide = blank(5, 3);
  Canvas canvas(wide);
  // The scale is 2 in both directions, so each source pixel becomes a 2x2 block; column 4 and row
  // 2 lie outside the box.
  canvas.stretchDraw(0, 0, 4, 2, source);
  EXPECT_EQ(picture(wide), (Picture{"RRGG.", "RRGG.", "....."}));

  // Shrinking takes the pixel under each target pixel's centre.
  Bitmap four = blank(4, 1);
  {
    Canvas s(four);
    const Rgb colours[] = {kRed, kGreen, kYellow, kWhite};
    for (int x = 0; x < 4; ++x) {
      s.setPenColor(colours[x]);
      s.moveTo(x, 0);
      s.lineTo(x + 1, 0);
    }
  }
  Bitmap two = blank(2, 1);
  // Scale 2: target centres 0.5 and 1.5 map to source 1 and 3, giving green and white.
  Canvas(two).stretchDraw(0, 0, 2, 1, four);
  EXPECT_EQ(picture(two), (Picture{"GW"}));

  // A box partly outside keeps its scale; the part inside shows.
  Bitmap shifted = blank(3, 1);
  // The box has width 4, so the scale is 1; target column 0 is box column 1, which takes source
  // pixel 1.
  Canvas(shifted).stretchDraw(-1, 0, 3, 1, four);
  EXPECT_EQ(picture(shifted), (Picture{"GYW"}));

  // Inverted and empty boxes, and empty sources, draw nothing.
  Bitmap none = blank(2, 1);
  Canvas nothing(none);
  nothing.stretchDraw(2, 0, 0, 1, four);
  nothing.stretchDraw(0, 0, 0, 1, four);
  nothing.stretchDraw(0, 0, 2, 1, Bitmap());
  EXPECT_EQ(picture(none), (Picture{".."}));
}

TEST(Canvas, StretchDrawReadsPalettedSources) {
  Bitmap gray;
  gray.create(PixelFormat::Bit8, 3, 1);
  gray.set_palette_entry(7, PaletteEntry{255, 255, 0, 0});
  gray.row(0)[0] = 7;
  gray.row(0)[1] = 255;  // gray palette: white
  Bitmap bilevel;
  bilevel.create(PixelFormat::Bit1, 10, 1);
  bilevel.row(0)[0] = 0x80;  // pixel 0: entry 1, white
  // Bits are packed most significant first: 0x40 in byte 1 is bit 6, pixel 8 + 1 = 9.
  bilevel.row(0)[1] = 0x40;  // pixel 9

  Bitmap b = blank(10, 2);
  Canvas canvas(b);
  canvas.stretchDraw(0, 0, 3, 1, gray);
  canvas.stretchDraw(0, 1, 10, 2, bilevel);
  EXPECT_EQ(picture(b), (Picture{"YW........", "W........W"}));
}

TEST(Canvas, StretchDrawOfTheTargetOntoItself) {
  Bitmap b = blank(4, 1);
  Canvas canvas(b);
  canvas.setPenColor(kRed);
  canvas.moveTo(0, 0);
  canvas.lineTo(1, 0);
  canvas.setPenColor(kGreen);
  canvas.lineTo(2, 0);
  // The box width 4 equals the source width. Columns 1..3 take the old pixels 0..2 (R, R, G), and
  // column 0 keeps its red.
  canvas.stretchDraw(1, 0, 5, 1, b);  // reads the picture as it was before the call
  EXPECT_EQ(picture(b), (Picture{"RRG."}));
}

TEST(Canvas, TargetsOtherThan24BitAreRefused) {
  Bitmap gray;
  gray.create(PixelFormat::Bit8, 2, 2);
  // Only a 24-bit target is accepted; an 8-bit one throws. An empty bitmap is accepted, drawing
  // changes no pixels, and the pen still tracks its position.
  EXPECT_THROW(Canvas{gray}, std::invalid_argument);
  Bitmap empty;
  Canvas canvas(empty);  // takes every call, draws nothing
  canvas.ellipse(0, 0, 4, 4);
  canvas.moveTo(0, 0);
  canvas.lineTo(3, 3);
  canvas.stretchDraw(0, 0, 2, 2, gray);
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(canvas.penPosition(), (Point{3, 3}));
}

}  // namespace
}  // namespace trelvo
