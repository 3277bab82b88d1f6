// The pictures of the Type-9 records of a loaded file: which fingerprint
// record gives the finger image and its scale.
#include <gtest/gtest.h>

#include <Trelvo.h>

#include <cmath>
#include <vector>

#include "api/module.h"
#include "image/overlay.h"
#include "test_support.h"
#include "pictures.h"

namespace trelvo {
namespace {

using namespace nist_test;
using overlay_test::letter;
using overlay_test::pixelAt;

constexpr int kWidth = 200;
constexpr int kHeight = 800;

std::string grayImage(unsigned char value) {
  return std::string(static_cast<std::size_t>(kWidth) * kHeight, static_cast<char>(value));
}

Tagged type1With(const std::string& cntText, const std::string& ntr) {
  Tagged t(1);
  t.field(2, "0400").field(3, cntText).field(4, "TST").field(5, "20240101").field(7, "DAI000000")
      .field(8, "ORI000000").field(9, "TCN-1").field(11, "00.00").field(12, ntr);
  return t;
}

std::string type4(int idc, unsigned char gray) {
  return binaryRecord(fingerprintHeader(idc, 0, {1}, 0, kWidth, kHeight, 0), grayImage(gray));
}

std::string type14(const std::string& idc, unsigned char gray, const std::string& slc = "1",
                   const std::string& hps = "500", int type = 14) {
  Tagged t(type);
  t.field(2, idc).field(3, "0").field(4, "SRC").field(6, std::to_string(kWidth))
      .field(7, std::to_string(kHeight)).field(8, slc).field(9, hps).field(10, hps)
      .field(11, "NONE").field(999, grayImage(gray));
  return t;
}

// Minutiae X 1000, Y 2000, Theta 0 (index, position, quality, type).
std::string type9(const std::string& idc, const std::string& fmt = "S") {
  std::string mrc = "001";
  mrc += US;
  mrc += "10002000000";
  mrc += US;
  mrc += "00";
  mrc += US;
  mrc += "A";
  Tagged t(9);
  t.field(2, idc).field(3, "0").field(4, fmt).field(5, "TST").field(6, "01").field(7, "T")
      .field(10, "1").field(11, "0").field(12, mrc);
  return t;
}

// Test-only decode of the raw 8-bit images of the fixtures, counting the
// types it is asked for.
struct FakeDecoder {
  std::vector<int> asked;
  void operator()(int type) {
    asked.push_back(type);
    NistFile& f = moduleFile();
    for (auto& record : *f.list(type)) {
      auto& image = dynamic_cast<ImageRecord&>(*record);
      int width = kWidth;
      int height = kHeight;
      if (auto* tagged = dynamic_cast<TaggedImageRecord*>(record.get())) {
        width = std::stoi(tagged->hll());
        height = std::stoi(tagged->vll());
      }
      ASSERT_LE(image.image_offset + std::int64_t{width} * height, f.length);
      image.image_bitmap.create(PixelFormat::Bit24, width, height);
      const unsigned char* bytes = f.data() + image.image_offset;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          std::uint8_t* p = image.image_bitmap.row(y) + 3 * x;
          p[0] = p[1] = p[2] = bytes[y * width + x];
        }
    }
  }
};

const Bitmap& pictureOf(int n) {
  return static_cast<T_T9&>(*moduleFile().list(9)->at(static_cast<std::size_t>(n))).image_bitmap;
}

std::uint8_t grayAt(const Bitmap& b, int x, int y) { return pixelAt(b, x, y).red; }

TEST(ComposeMinutiaeImages, Type14ImageWinsOverType4Image) {
  const std::string file =
      join({type1With(cnt({{"2", "00"}, {"4", "01"}, {"9", "01"}, {"14", "01"}}), "19.69"),
            type2("00"), type4(1, 50), type9("01"), type14("01", 200)});
  ASSERT_EQ(load(file), 1);
  FakeDecoder decoder;
  ComposeMinutiaeImages(moduleFile(), std::ref(decoder));
  EXPECT_EQ(decoder.asked, (std::vector<int>{4, 14}));  // only the types present
  const Bitmap& picture = pictureOf(0);
  ASSERT_EQ(picture.width(), kWidth);
  ASSERT_EQ(picture.height(), kHeight);
  EXPECT_EQ(grayAt(picture, 5, 5), 200);
  // Type-14 at 500 pixels per inch: the minutia at (195, 410).
  EXPECT_EQ(letter(pixelAt(picture, 195, 410)), 'R');
  EXPECT_EQ(letter(pixelAt(picture, 196, 411)), 'Y');
}

TEST(ComposeMinutiaeImages, Type4ScaleComesFromTheNominalTransmittingResolution) {
  struct Case {
    const char* ntr;
    int x, y;
  };
  // 19.69 pixels per mm: 197 per cm, 0.197 per 0.01 mm; 00.00: 500 pixels per inch.
  for (const Case& c : {Case{"19.69", 197, kHeight - 394}, Case{"00.00", 195, kHeight - 390}}) {
    ASSERT_EQ(load(join({type1With(cnt({{"2", "00"}, {"4", "01"}, {"9", "01"}}), c.ntr), type2("00"),
                         type4(1, 50), type9("01")})),
              1);
    FakeDecoder decoder;
    ComposeMinutiaeImages(moduleFile(), std::ref(decoder));
    const Bitmap& picture = pictureOf(0);
    SCOPED_TRACE(c.ntr);
    EXPECT_EQ(grayAt(picture, 5, 5), 50);
    EXPECT_EQ(letter(pixelAt(picture, c.x, c.y)), 'R');
    EXPECT_EQ(letter(pixelAt(picture, c.x + 1, c.y + 1)), 'Y');
    EXPECT_EQ(letter(pixelAt(picture, c.x - 11, c.y)), 'R');
  }
}

TEST(ComposeMinutiaeImages, EachType9RecordFindsItsOwnFingerByIdc) {
  // Type-9 01 has a Type-13 and a Type-14 of IDC 01 (Type-14 wins), 02 only
  // a Type-13, 03 nothing; 04 is not in standard format.
  const std::string file = join(
      {type1With(cnt({{"2", "00"}, {"9", "01"}, {"9", "02"}, {"9", "03"}, {"9", "04"}, {"13", "01"},
                      {"13", "02"}, {"14", "01"}, {"14", "04"}}),
                 "00.00"),
       type2("00"), type9("01"), type9("02"), type9("03"), type9("4", "U"),
       type14("01", 10, "2", "197", 13), type14("02", 20, "2", "197", 13), type14("01", 30),
       type14("04", 40)});
  ASSERT_EQ(load(file), 1);
  FakeDecoder decoder;
  ComposeMinutiaeImages(moduleFile(), std::ref(decoder));
  EXPECT_EQ(grayAt(pictureOf(0), 5, 5), 30);
  EXPECT_EQ(letter(pixelAt(pictureOf(0), 196, 411)), 'Y');  // Type-14 scale: 500 ppi
  EXPECT_EQ(grayAt(pictureOf(1), 5, 5), 20);
  EXPECT_EQ(letter(pixelAt(pictureOf(1), 198, 407)), 'Y');  // Type-13 scale: 197 per cm
  EXPECT_TRUE(pictureOf(2).empty());
  // Not "S": the finger image as it is, nothing drawn.
  const Bitmap& undrawn = pictureOf(3);
  ASSERT_EQ(undrawn.width(), kWidth);
  EXPECT_EQ(grayAt(undrawn, 196, 411), 40);
  EXPECT_EQ(grayAt(undrawn, 195, 410), 40);
}

TEST(ComposeMinutiaeImages, CorpusMinutiaeAreDrawnInsideTheFinger) {
  SKIP_WITHOUT_CORPUS();
  const std::string bytes = readFile(corpusDir() / "type-9-14-std.an2");
  ASSERT_EQ(load(bytes), 1);
  FakeDecoder decoder;
  ComposeMinutiaeImages(moduleFile(), std::ref(decoder));
  const Bitmap& picture = pictureOf(0);
  ASSERT_EQ(picture.width(), 800);
  ASSERT_EQ(picture.height(), 768);

  // The file's Type-14 image: 197 pixels per cm. Minutiae read from the
  // MRC text here, independently of the record's minutiae table.
  const std::string mrc = str(ReadRecordTxtField(9, 1, 12, nullptr));
  std::vector<std::string> minutiae(1);
  for (const char c : mrc) {
    if (c == RS) minutiae.emplace_back();
    else minutiae.back() += c;
  }
  ASSERT_EQ(minutiae.size(), 48u);
  int isolated = 0;  // minutiae whose fill beside (x, y), away from the line, shows
  for (const std::string& m : minutiae) {
    const std::size_t us = m.find(US);
    const std::string position = m.substr(us + 1, 11);
    const double scale = 197 * 0.001;
    const int x = static_cast<int>(std::floor(std::stoi(position.substr(0, 4)) * scale));
    const int y = 768 - static_cast<int>(std::floor(std::stoi(position.substr(4, 4)) * scale));
    const double a = 3.141592653589793 - std::stoi(position.substr(8, 3)) * 3.141592653589793 / 180;
    SCOPED_TRACE(m.substr(0, us));
    ASSERT_TRUE(x >= 0 && x < 800 && y >= 0 && y < 768) << x << "," << y;
    EXPECT_EQ(letter(pixelAt(picture, x, y)), 'R');
    // The disc's centre is the corner shared by pixels x - 1 and x, y - 1
    // and y: the line starts at (x, y) and covers at most one more of the
    // four; neighbouring marks drawn later may cover more (two minutiae of
    // this file lie 4 pixels apart), but the disc's yellow shows there.
    int yellow = 0;
    for (int cy = y - 1; cy <= y; ++cy)
      for (int cx = x - 1; cx <= x; ++cx) yellow += letter(pixelAt(picture, cx, cy)) == 'Y';
    EXPECT_GE(yellow, 1) << x << "," << y;
    const int dx = static_cast<int>(std::floor(12 * std::cos(a)));
    const int dy = static_cast<int>(std::floor(12 * std::sin(a)));
    if (letter(pixelAt(picture, x + (dx > 0 ? -1 : 1), y + (dy > 0 ? -1 : 1))) == 'Y') ++isolated;
  }
  EXPECT_EQ(isolated, 47);
  // The core at X 1666, Y 2278 and the delta at X 2195, Y 1638.
  EXPECT_EQ(letter(pixelAt(picture, 328 - 4, 768 - 448 - 4)), 'R');
  EXPECT_EQ(letter(pixelAt(picture, 432, 768 - 322 - 6)), 'G');
  // Away from the marks the finger shows as it is stored: gray.
  const unsigned char* image =
      moduleFile().data() + dynamic_cast<ImageRecord&>(*moduleFile().list(14)->at(0)).image_offset;
  EXPECT_EQ(grayAt(picture, 5, 5), image[5 * 800 + 5]);
  EXPECT_EQ(grayAt(picture, 790, 760), image[760 * 800 + 790]);
}

}  // namespace
}  // namespace trelvo
