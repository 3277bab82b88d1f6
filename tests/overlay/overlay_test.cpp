#include "image/overlay.h"

#include <gtest/gtest.h>

#include <Trelvo.h>

#include <set>
#include <stdexcept>

#include "nist_builder.h"
#include "pictures.h"

namespace trelvo {
namespace {

using overlay_test::picture;
using overlay_test::pixelAt;
using Picture = std::vector<std::string>;

constexpr Rgb kWhite{255, 255, 255};

Bitmap filled(int width, int height, Rgb colour) {
  Bitmap b;
  b.create(PixelFormat::Bit24, width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = b.row(y) + 3 * x;
      p[0] = colour.blue;
      p[1] = colour.green;
      p[2] = colour.red;
    }
  return b;
}

struct Minutia {
  const char* x;
  const char* y;
  const char* theta;
};

MinutiaeTable table(std::initializer_list<Minutia> minutiae) {
  MinutiaeTable t;
  t.rows.resize(minutiae.size() + 1);
  t.rows[0] = {"Index number",    "X coordinate",    "Y coordinate",
               "Theta value",     "Quality measure", "Minutia type designation",
               "Ridge count data"};
  std::size_t i = 1;
  for (const Minutia& m : minutiae)
    t.rows[i++] = {std::to_string(i), m.x, m.y, m.theta, "00", "A", ""};
  return t;
}

int rowsOf(const MinutiaeTable& t) { return static_cast<int>(t.rows.size()); }

// One pixel per 0.01 mm both ways: positions in pixels, Y from the bottom.
constexpr ScanResolution kUnitScale{0, 1, 1};

char at(const Bitmap& b, int x, int y) { return overlay_test::letter(pixelAt(b, x, y)); }

// The pixel next to a minutia's (x, y) on the side away from its line:
// inside the disc and on no line pixel, so it shows the disc's fill.
char discFill(const Bitmap& b, int x, int y, int dx, int dy) {
  return at(b, x + (dx > 0 ? -1 : 1), y + (dy > 0 ? -1 : 1));
}

TEST(MinutiaeOverlay, MinutiaAtInchScaleWithItsLineToTheLeft) {
  // 500 pixels per inch: 0.195 pixels per 0.01 mm; X 1000, Y 2000 in an
  // image 800 high is pixel (195, 410); Theta 0 points left.
  const MinutiaeTable t = table({{"1000", "2000", "000"}});
  const Bitmap out = DrawMinutiaeOverlay({"S", "", "", &t}, filled(1000, 800, kWhite),
                                         {1, 500, 500}, 1, rowsOf(t));
  ASSERT_EQ(out.pixel_format(), PixelFormat::Bit24);
  ASSERT_EQ(out.width(), 1000);
  ASSERT_EQ(out.height(), 800);
  // Columns 182 ... 199, rows 405 ... 414: the disc in the box 191 ... 198,
  // 406 ... 413, the line on row 410 from 195 down to 184.
  EXPECT_EQ(picture(out, 182, 405, 18, 10),
            (Picture{"WWWWWWWWWWWWWWWWWW", "WWWWWWWWWWWRRRRWWW", "WWWWWWWWWWRYYYYRWW",
                     "WWWWWWWWWRYYYYYYRW", "WWWWWWWWWRYYYYYYRW", "WWRRRRRRRRRRRRYYRW",
                     "WWWWWWWWWRYYYYYYRW", "WWWWWWWWWWRYYYYRWW", "WWWWWWWWWWWRRRRWWW",
                     "WWWWWWWWWWWWWWWWWW"}));
}

TEST(MinutiaeOverlay, ScaleFollowsTheUnitCode) {
  struct Case {
    ScanResolution resolution;
    const char* x;
    const char* y;
    int px, py;  // expected pixel in an image 768 high
  };
  const Case cases[] = {
      {{2, 197, 197}, "1000", "1000", 197, 768 - 197},    // pixels per cm: 0.197 per 0.01 mm
      {{2, 197, 100}, "2195", "2030", 432, 768 - 203},    // HPS and VPS each for their axis
      {{1, 1000, 1000}, "1000", "0500", 390, 768 - 195},  // pixels per inch: x 0.00039
      {{7, 2, 3}, "0030", "0040", 60, 768 - 120},         // any other code: the scales themselves
  };
  for (const Case& c : cases) {
    const MinutiaeTable t = table({{c.x, c.y, "180"}});
    const Bitmap out = DrawMinutiaeOverlay({"S", "", "", &t}, filled(800, 768, kWhite),
                                           c.resolution, 1, rowsOf(t));
    SCOPED_TRACE(testing::Message() << "SLC " << c.resolution.slc << " X " << c.x);
    EXPECT_EQ(at(out, c.px, c.py), 'R');               // the line starts at (x, y)
    EXPECT_EQ(discFill(out, c.px, c.py, 12, 0), 'Y');  // the disc around it
    EXPECT_EQ(picture(out, c.px - 3, c.py - 4, 6, 1), (Picture{"WRRRRW"}));  // its top edge
    EXPECT_EQ(at(out, c.px + 11, c.py), 'R');  // Theta 180 points right
    EXPECT_EQ(at(out, c.px + 12, c.py), 'W');
  }
}

TEST(MinutiaeOverlay, LineDirectionFollowsTheta) {
  struct Case {
    const char* theta;
    int dx, dy;  // the line's end, which it does not cover
  };
  // Screen y runs downward; Theta is counted in the image's upward frame and
  // the line points away from the direction Theta.
  const Case cases[] = {
      {"000", -12, 0}, {"090", 0, 12}, {"180", 12, 0}, {"270", 0, -12}, {"045", -9, 8}};
  for (const Case& c : cases) {
    const MinutiaeTable t = table({{"0050", "0050", c.theta}});
    const Bitmap out =
        DrawMinutiaeOverlay({"S", "", "", &t}, filled(100, 100, kWhite), kUnitScale, 1, rowsOf(t));
    SCOPED_TRACE(testing::Message() << "Theta " << c.theta);
    // Along the longer axis the line has one pixel per step, 50 ... end - 1.
    const bool alongX = std::abs(c.dx) >= std::abs(c.dy);
    const int steps = alongX ? std::abs(c.dx) : std::abs(c.dy);
    std::set<std::pair<int, int>> line;
    for (int i = 0; i < steps; ++i) {
      const int minor = (2 * i * std::abs(alongX ? c.dy : c.dx) + steps) / (2 * steps);
      const int x = 50 + (alongX ? (c.dx > 0 ? i : -i) : (c.dx > 0 ? minor : -minor));
      const int y = 50 + (alongX ? (c.dy > 0 ? minor : -minor) : (c.dy > 0 ? i : -i));
      line.insert({x, y});
      EXPECT_EQ(at(out, x, y), 'R') << x << "," << y;
    }
    EXPECT_EQ(at(out, 50 + c.dx, 50 + c.dy), 'W');
    EXPECT_EQ(discFill(out, 50, 50, c.dx, c.dy), 'Y');
    // Nothing else is red outside the disc's box.
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x)
        if ((x < 46 || x >= 54 || y < 46 || y >= 54) && !line.count({x, y})) {
          ASSERT_EQ(at(out, x, y), 'W') << x << "," << y;
        }
  }
}

// A core at (x, y), pen width 2, columns x - 5 ... x + 3, rows y - 5 ... y + 3:
// hollow, the rectangle's frame with the ellipse's outline in its corners;
// solid, the rectangle's fill covers the ellipse inside the frame.
const Picture kHollowCore = {"RRRRRRRRR", "RRRRRRRRR", "RRRWWWRRR", "RRWWWWWRR", "RRWWWWWRR",
                             "RRWWWWWRR", "RRRWWWRRR", "RRRRRRRRR", "RRRRRRRRR"};
const Picture kSolidCore = {"RRRRRRRRR", "RRRRRRRRR", "RRYYYYYRR", "RRYYYYYRR", "RRYYYYYRR",
                            "RRYYYYYRR", "RRYYYYYRR", "RRRRRRRRR", "RRRRRRRRR"};

int countOf(const Bitmap& b, char letter) {
  int n = 0;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) n += at(b, x, y) == letter;
  return n;
}

TEST(MinutiaeOverlay, CoresAreRedMarkersOnePerEntry) {
  const std::string twoCores = std::string("00200030") + '\x1E' + "00600030";  // 17 characters
  const Bitmap out =
      DrawMinutiaeOverlay({"S", twoCores, "", nullptr}, filled(100, 50, kWhite), kUnitScale, 1, 1);
  // Without minutiae the markers are hollow.
  EXPECT_EQ(picture(out, 15, 15, 9, 9), kHollowCore);
  EXPECT_EQ(picture(out, 55, 15, 9, 9), kHollowCore);
  EXPECT_EQ(countOf(out, 'R'), 2 * 60);
  EXPECT_EQ(countOf(out, 'W'), 100 * 50 - 2 * 60);

  const Bitmap one = DrawMinutiaeOverlay({"S", "00200030", "", nullptr}, filled(100, 50, kWhite),
                                         kUnitScale, 1, 1);
  EXPECT_EQ(countOf(one, 'R'), 60);

  // After a minutia the brush stays solid yellow, and fills them.
  const MinutiaeTable t = table({{"0090", "0040", "000"}});
  const Bitmap solid = DrawMinutiaeOverlay({"S", twoCores, "", &t}, filled(100, 50, kWhite),
                                           kUnitScale, 1, rowsOf(t));
  EXPECT_EQ(picture(solid, 15, 15, 9, 9), kSolidCore);
  EXPECT_EQ(picture(solid, 55, 15, 9, 9), kSolidCore);
}

TEST(MinutiaeOverlay, DeltasAreGreenTriangles) {
  const Bitmap out = DrawMinutiaeOverlay({"S", "", "00500030", nullptr}, filled(100, 50, kWhite),
                                         kUnitScale, 1, 1);
  // Delta at (50, 20). Corners of the triangle in double precision:
  // (+5, +2), (-6, +2), (0, -6).
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{
           {55, 22}, {44, 22}, {50, 14}, {50, 22}, {47, 18}, {52, 17}, {50, 13}})
    EXPECT_EQ(at(out, x, y), 'G') << x << "," << y;
  EXPECT_EQ(at(out, 50, 12), 'W');  // the nib of width 2 reaches one pixel above the top corner
  EXPECT_EQ(at(out, 50, 20), 'W');  // hollow without minutiae
  EXPECT_EQ(at(out, 48, 16), 'G');  // the ellipse's top edge
  EXPECT_EQ(countOf(out, 'R'), 0);
  // Nothing outside the box of ellipse and triangle.
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x)
      if (x < 43 || x > 55 || y < 13 || y > 23) {
        ASSERT_EQ(at(out, x, y), 'W') << x << "," << y;
      }

  const MinutiaeTable t = table({{"0090", "0040", "000"}});
  const Bitmap solid = DrawMinutiaeOverlay({"S", "", "00500030", &t}, filled(100, 50, kWhite),
                                           kUnitScale, 1, rowsOf(t));
  EXPECT_EQ(at(solid, 50, 20), 'Y');
  EXPECT_EQ(at(solid, 55, 22), 'G');
}

TEST(MinutiaeOverlay, RecordsWithoutMarksOrInAnotherFormatShowTheFingerUnchanged) {
  Bitmap gray;
  gray.create(PixelFormat::Bit8, 30, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) gray.row(y)[x] = static_cast<std::uint8_t>(x * 8 + y);
  Bitmap gray24 = gray;
  gray24.to_24bit();

  // Format "S" without minutiae, cores or deltas: the finger as 24 bits.
  EXPECT_EQ(composeMinutiaeImage({"S", "", "", nullptr}, gray, {1, 500, 500}), gray24);
  const MinutiaeTable empty = table({});
  EXPECT_EQ(composeMinutiaeImage({"S", "", "", &empty}, gray24, {1, 500, 500}), gray24);

  // Any other format: an unchanged copy, whatever the record holds.
  const MinutiaeTable t = table({{"0010", "0010", "000"}});
  for (const char* format : {"U", "s", "", "U (Cogent Systems)"})
    EXPECT_EQ(composeMinutiaeImage({format, "00100010", "00150015", &t}, gray, kUnitScale), gray)
        << format;

  // Format "S" draws.
  EXPECT_NE(composeMinutiaeImage({"S", "", "", &t}, gray24, kUnitScale), gray24);
  // An empty finger image gives an empty picture.
  EXPECT_TRUE(composeMinutiaeImage({"S", "00100010", "", &t}, Bitmap(), kUnitScale).empty());
}

TEST(MinutiaeOverlay, UnreadableCellsDrawAtTheBottomLeftCorner) {
  const MinutiaeTable t = table({{"", "12x4", ""}});
  const Bitmap out =
      DrawMinutiaeOverlay({"S", "", "", &t}, filled(20, 10, kWhite), kUnitScale, 1, rowsOf(t));
  // The disc at (0, 10) shows its upper right quarter; the line runs off to the left.
  EXPECT_EQ(picture(out, 0, 5, 5, 5), (Picture{"WWWWW", "RRWWW", "YYRWW", "YYYRW", "YYYRW"}));
}

TEST(MinutiaeOverlay, RowsLimitTheMinutiaeDrawn) {
  const MinutiaeTable t = table({{"0010", "0010", "000"}, {"0030", "0010", "000"}});
  const Bitmap source = filled(50, 20, kWhite);
  const Bitmap first = DrawMinutiaeOverlay({"S", "", "", &t}, source, kUnitScale, 1, 2);
  EXPECT_EQ(discFill(first, 10, 10, -12, 0), 'Y');
  EXPECT_EQ(discFill(first, 30, 10, -12, 0), 'W');
  // More rows than the table holds: the table's minutiae, no more.
  const Bitmap all = DrawMinutiaeOverlay({"S", "", "", &t}, source, kUnitScale, 1, 1000);
  EXPECT_EQ(all, DrawMinutiaeOverlay({"S", "", "", &t}, source, kUnitScale, 1, rowsOf(t)));
  EXPECT_EQ(discFill(all, 30, 10, -12, 0), 'Y');
  EXPECT_EQ(DrawMinutiaeOverlay({"S", "", "", &t}, source, kUnitScale, 1, 0), source);
}

TEST(MinutiaeOverlay, ZoomScalesImageAndMarks) {
  const MinutiaeTable t = table({{"0020", "0010", "000"}});
  Bitmap source = filled(40, 30, kWhite);
  const Bitmap one = DrawMinutiaeOverlay({"S", "", "", &t}, source, kUnitScale, 1, rowsOf(t));
  EXPECT_EQ(DrawMinutiaeOverlay({"S", "", "", &t}, source, kUnitScale, 0, rowsOf(t)), one);
  EXPECT_EQ(DrawMinutiaeOverlay({"S", "", "", &t}, source, kUnitScale, -3, rowsOf(t)), one);

  const Bitmap two = DrawMinutiaeOverlay({"S", "", "", &t}, source, kUnitScale, 2, rowsOf(t));
  ASSERT_EQ(two.width(), 80);
  ASSERT_EQ(two.height(), 60);
  // (20, 20) at zoom 1 is (40, 40) at zoom 2: a 24-pixel line of width 3,
  // a disc of half-size 8.
  EXPECT_EQ(at(two, 17, 40), 'R');
  EXPECT_EQ(at(two, 15, 40), 'W');
  EXPECT_EQ(at(two, 40, 38), 'Y');
  EXPECT_EQ(at(two, 40, 32), 'R');
  EXPECT_EQ(at(two, 40, 30), 'W');

  EXPECT_THROW(DrawMinutiaeOverlay({"S", "", "", &t}, source, kUnitScale, 1e6, rowsOf(t)),
               std::length_error);
}

TEST(MinutiaeOverlayResolution, Type4FromTheNominalTransmittingResolution) {
  struct Case {
    const char* ntr;
    ScanResolution expected;
  };
  const Case cases[] = {
      {"19.69", {2, 197, 197}},   {"20", {2, 200, 200}},     {"39.37", {2, 394, 394}},
      {"00.00", {1, 500, 500}},   {"", {1, 500, 500}},       {"0.04", {1, 500, 500}},
      {"-19.69", {1, 500, 500}},  {"19,69", {1, 500, 500}},  {"1e3", {1, 500, 500}},
      {"19.69.1", {1, 500, 500}}, {" 19.69", {1, 500, 500}}, {"999999999999", {1, 500, 500}},
  };
  for (const Case& c : cases) {
    const ScanResolution r = type4Resolution(c.ntr);
    EXPECT_EQ(r.slc, c.expected.slc) << '"' << c.ntr << '"';
    EXPECT_EQ(r.hps, c.expected.hps) << '"' << c.ntr << '"';
    EXPECT_EQ(r.vps, c.expected.vps) << '"' << c.ntr << '"';
  }
  const ScanResolution tagged = taggedResolution("2", "197", "x");
  EXPECT_EQ(tagged.slc, 2);
  EXPECT_EQ(tagged.hps, 197);
  EXPECT_EQ(tagged.vps, 0);
}

}  // namespace
}  // namespace trelvo
