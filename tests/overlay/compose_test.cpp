// The pictures of the Type-9 records of a loaded file: which fingerprint
// record gives the finger image and its scale.
#include <gtest/gtest.h>

#include <Trelvo.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "api/module.h"
#include "image/overlay.h"
#include "pictures.h"
#include "test_support.h"

namespace trelvo {
namespace {

using namespace nist_test;
using overlay_test::letter;

constexpr int kWidth = 200;
constexpr int kHeight = 800;

std::string grayImage(unsigned char value) {
  return std::string(static_cast<std::size_t>(kWidth) * kHeight, static_cast<char>(value));
}

Tagged type1With(const std::string& cntText, const std::string& ntr) {
  Tagged t(1);
  t.field(2, "0400")
      .field(3, cntText)
      .field(4, "TST")
      .field(5, "20240101")
      .field(7, "DAI000000")
      .field(8, "ORI000000")
      .field(9, "TCN-1")
      .field(11, "00.00")
      .field(12, ntr);
  return t;
}

std::string type4(int idc, unsigned char gray) {
  return binaryRecord(fingerprintHeader(idc, 0, {1}, 0, kWidth, kHeight, 0), grayImage(gray));
}

std::string type14(const std::string& idc, unsigned char gray, const std::string& slc = "1",
                   const std::string& hps = "500", int type = 14) {
  Tagged t(type);
  t.field(2, idc)
      .field(3, "0")
      .field(4, "SRC")
      .field(6, std::to_string(kWidth))
      .field(7, std::to_string(kHeight))
      .field(8, slc)
      .field(9, hps)
      .field(10, hps)
      .field(11, "NONE")
      .field(999, grayImage(gray));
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
  t.field(2, idc)
      .field(3, "0")
      .field(4, fmt)
      .field(5, "TST")
      .field(6, "01")
      .field(7, "T")
      .field(10, "1")
      .field(11, "0")
      .field(12, mrc);
  return t;
}

// The picture of a Type-9 record as the host gets it.
struct HostPicture {
  bool valid = false;
  int width = 0, height = 0, bpp = 0, stride = 0;
  const unsigned char* bits = nullptr;
  Rgb at(int x, int y) const {
    const unsigned char* p =
        bits + static_cast<std::size_t>(y) * stride + 3 * static_cast<std::size_t>(x);
    return Rgb{p[2], p[1], p[0]};
  }
  char letterAt(int x, int y) const { return letter(at(x, y)); }
  int grayAt(int x, int y) const { return at(x, y).red; }
};

HostPicture hostPicture(HBITMAP handle) {
  HostPicture p;
  p.valid = ReadTrelvoBitmap(handle, &p.width, &p.height, &p.bpp, &p.stride, &p.bits) == 1;
  return p;
}

HostPicture minutiaePicture(int idc) {
  return hostPicture(CreateHBITMAPfromRecordBinaryField(9, idc));
}

int imagesDecoded(int type) { return moduleFile().images_decoded[static_cast<std::size_t>(type)]; }

class ComposeTest : public testing::Test {
 protected:
  void SetUp() override { SetTrelvoErrorReportMode(0); }
};

TEST_F(ComposeTest, Type14ImageWinsOverType4Image) {
  const std::string file =
      join({type1With(cnt({{"2", "00"}, {"4", "01"}, {"9", "01"}, {"14", "01"}}), "19.69"),
            type2("00"), type4(1, 50), type9("01"), type14("01", 200)});
  ASSERT_EQ(load(file), 1);
  const HBITMAP handle = CreateHBITMAPfromRecordBinaryField(9, 1);
  EXPECT_EQ(lastError(), kOk);
  const HostPicture picture = hostPicture(handle);
  ASSERT_TRUE(picture.valid);
  ASSERT_EQ(picture.width, kWidth);
  ASSERT_EQ(picture.height, kHeight);
  EXPECT_EQ(picture.bpp, 24);
  EXPECT_EQ(picture.grayAt(5, 5), 200);
  // Type-14 at 500 pixels per inch: the minutia at (195, 410).
  EXPECT_EQ(picture.letterAt(195, 410), 'R');
  EXPECT_EQ(picture.letterAt(196, 411), 'Y');
  // The finger images were decoded on the way, only for the types present.
  EXPECT_EQ(imagesDecoded(4), 1);
  EXPECT_EQ(imagesDecoded(13), 0);
  EXPECT_EQ(imagesDecoded(14), 1);
  EXPECT_EQ(imagesDecoded(9), 1);
  // Later requests give the same handle; the finger's own picture is undrawn.
  EXPECT_EQ(CreateHBITMAPfromRecordBinaryField(9, 1), handle);
  EXPECT_EQ(hostPicture(CreateHBITMAPfromRecordBinaryField(14, 1)).grayAt(196, 411), 200);
}

TEST_F(ComposeTest, RequestsThatFindNoPicture) {
  const std::string file =
      join({type1With(cnt({{"2", "00"}, {"9", "01"}, {"9", "02"}, {"14", "01"}}), "00.00"),
            type2("00"), type9("01"), type9("02"), type14("01", 200)});
  ASSERT_EQ(load(file), 1);
  // No Type-9 record of IDC 5: the type is composed all the same.
  EXPECT_EQ(CreateHBITMAPfromRecordBinaryField(9, 5), nullptr);
  EXPECT_EQ(
      lastError(),
      "Error: Type-9 record with supplied IDC (Image Designation Character) = 5 was not found "
      "in NIST file.\nUnable to Read Type-9 Record");
  EXPECT_EQ(imagesDecoded(9), 1);
  EXPECT_TRUE(minutiaePicture(1).valid);
  // Type-9 02 has no finger record: no picture, no message.
  EXPECT_EQ(CreateHBITMAPfromRecordBinaryField(9, 2), nullptr);
  EXPECT_EQ(lastError(), kOk);

  ASSERT_EQ(load(join({type1With(cnt({{"2", "00"}, {"14", "01"}}), "00.00"), type2("00"),
                       type14("01", 200)})),
            1);
  EXPECT_EQ(CreateHBITMAPfromRecordBinaryField(9, 1), nullptr);
  EXPECT_EQ(lastError(), "Error: Record Type-9 was not found in NIST file.\nUnable to Read Record");
}

TEST_F(ComposeTest, HandlesLiveAsLongAsTheirRecord) {
  const std::string file = join({type1With(cnt({{"2", "00"}, {"9", "01"}, {"14", "01"}}), "00.00"),
                                 type2("00"), type9("01"), type14("01", 200)});
  ASSERT_EQ(load(file), 1);
  const HBITMAP handle = CreateHBITMAPfromRecordBinaryField(9, 1);
  ASSERT_TRUE(hostPicture(handle).valid);
  ASSERT_EQ(load(file), 1);
  EXPECT_FALSE(hostPicture(handle).valid);  // the record was freed by the new load
  const HBITMAP again = CreateHBITMAPfromRecordBinaryField(9, 1);
  EXPECT_NE(again, handle);
  EXPECT_EQ(hostPicture(again).letterAt(196, 411), 'Y');
}

// Edits that change what a picture is made of: the finger record's height
// (its picture decoded before the Type-9 request), then the Type-9 record's
// own minutiae. An edit of an unrelated record keeps the handle.
TEST_F(ComposeTest, PicturesFollowEditsOfWhatTheyAreMadeOf) {
  const std::string file = join({type1With(cnt({{"2", "00"}, {"9", "01"}, {"14", "01"}}), "00.00"),
                                 type2("00"), type9("01"), type14("01", 200)});
  ASSERT_EQ(load(file), 1);
  ASSERT_TRUE(hostPicture(CreateHBITMAPfromRecordBinaryField(14, 1)).valid);
  ASSERT_EQ(InsertRecordTxtField(14, 1, 7, nullptr, "700"), 1);
  HBITMAP handle = CreateHBITMAPfromRecordBinaryField(9, 1);
  HostPicture picture = hostPicture(handle);
  ASSERT_TRUE(picture.valid);
  EXPECT_EQ(picture.height, 700);
  EXPECT_EQ(hostPicture(CreateHBITMAPfromRecordBinaryField(14, 1)).height, 700);
  // The minutia at Y 2000 is now 390 pixels above the bottom of 700 rows.
  EXPECT_EQ(picture.letterAt(196, 311), 'Y');

  ASSERT_EQ(InsertRecordTxtField(2, 0, 3, nullptr, "other"), 0);  // the Type-2 IDC
  ASSERT_EQ(lastError(), kOk);
  EXPECT_EQ(CreateHBITMAPfromRecordBinaryField(9, 1), handle);
  EXPECT_TRUE(hostPicture(handle).valid);

  std::string mrc = "001";
  mrc += US;
  mrc += "10001000000";  // Y 1000: 195 pixels above the bottom
  mrc += US;
  mrc += "00";
  mrc += US;
  mrc += "A";
  ASSERT_EQ(InsertRecordTxtField(9, 1, 12, nullptr, mrc.c_str()), 1);
  handle = CreateHBITMAPfromRecordBinaryField(9, 1);
  picture = hostPicture(handle);
  ASSERT_TRUE(picture.valid);
  EXPECT_EQ(picture.letterAt(196, 506), 'Y');
  EXPECT_EQ(picture.grayAt(196, 311), 200);  // the old mark is gone
}

// The pixels of a picture, with its size, as one text.
std::string pixelsOf(HBITMAP handle) {
  const HostPicture p = hostPicture(handle);
  if (!p.valid) return "none";
  return std::to_string(p.width) + "x" + std::to_string(p.height) + ":" +
         std::string(reinterpret_cast<const char*>(p.bits),
                     static_cast<std::size_t>(p.stride) * static_cast<std::size_t>(p.height));
}

TEST_F(ComposeTest, EditsAfterThePictureShowInTheNextOne) {
  // After the picture of Type-9 IDC 1 was made, an edit; the next request
  // gives what a fresh load of the edited bytes gives, with a new handle
  // when the picture changed and the same one when it did not.
  const std::string file = join({type1With(cnt({{"2", "00"}, {"4", "01"}, {"9", "01"}}), "19.69"),
                                 type2("00"), type4(1, 50), type9("01")});
  std::string moved = "001";
  moved += US;
  moved += "05000500090";
  moved += US;
  moved += "00";
  moved += US;
  moved += "A";
  const std::string darker = grayImage(20);
  struct Case {
    const char* what;
    std::function<int()> edit;
    bool changes;
  };
  const Case cases[] = {
      {"minutiae moved", [&] { return InsertRecordTxtField(9, 1, 12, "", moved.c_str()); }, true},
      {"format no longer standard", [] { return InsertRecordTxtField(9, 1, 4, "", "U"); }, true},
      {"core added", [] { return InsertRecordTxtField(9, 1, 8, "", "10001000"); }, true},
      {"finger image replaced",
       [&] {
         return InsertRecordBinaryFieldFromMemory(4, 1, darker.data(),
                                                  static_cast<int>(darker.size()), "", 0, kWidth,
                                                  kHeight) == 1;
       },
       true},
      {"finger width patched in place", [] { return InsertRecordTxtField(4, 1, 6, "", "100"); },
       true},
      {"resolution of the Type-4 image", [] { return InsertRecordTxtField(1, 0, 12, "", "10.00"); },
       true},
      {"another field", [] { return InsertRecordTxtField(1, 0, 9, "", "TCN-2"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(load(file), 1);
    const HBITMAP before = CreateHBITMAPfromRecordBinaryField(9, 1);
    const std::string old = pixelsOf(before);
    ASSERT_NE(old, "none");
    ASSERT_EQ(c.edit(), 1) << lastError();
    const HBITMAP after = CreateHBITMAPfromRecordBinaryField(9, 1);
    const std::string edited = pixelsOf(after);
    EXPECT_EQ(after == before, !c.changes);
    EXPECT_EQ(edited == old, !c.changes);
    if (c.changes) {
      EXPECT_FALSE(hostPicture(before).valid) << "the old handle is withdrawn";
    }
    const unsigned char* bytes = ReadNISTByteArray();
    ASSERT_EQ(load(std::string(reinterpret_cast<const char*>(bytes),
                               static_cast<std::size_t>(ReadSizeOfNISTByteArray()))),
              1);
    EXPECT_TRUE(pixelsOf(CreateHBITMAPfromRecordBinaryField(9, 1)) == edited)
        << "a fresh load of the edited file shows another picture";
  }
}

TEST_F(ComposeTest, Type4ScaleComesFromTheNominalTransmittingResolution) {
  struct Case {
    const char* ntr;
    int x, y;
  };
  // 19.69 pixels per mm: 197 per cm, 0.197 per 0.01 mm; 00.00: 500 pixels per inch.
  for (const Case& c : {Case{"19.69", 197, kHeight - 394}, Case{"00.00", 195, kHeight - 390}}) {
    ASSERT_EQ(load(join({type1With(cnt({{"2", "00"}, {"4", "01"}, {"9", "01"}}), c.ntr),
                         type2("00"), type4(1, 50), type9("01")})),
              1);
    const HostPicture picture = minutiaePicture(1);
    SCOPED_TRACE(c.ntr);
    ASSERT_TRUE(picture.valid);
    EXPECT_EQ(picture.grayAt(5, 5), 50);
    EXPECT_EQ(picture.letterAt(c.x, c.y), 'R');
    EXPECT_EQ(picture.letterAt(c.x + 1, c.y + 1), 'Y');
    EXPECT_EQ(picture.letterAt(c.x - 11, c.y), 'R');
  }
}

TEST_F(ComposeTest, EachType9RecordFindsItsOwnFingerByIdc) {
  // Type-9 01 has a Type-13 and a Type-14 of IDC 01 (Type-14 wins), 02 only
  // a Type-13, 03 nothing; 04 is not in standard format.
  const std::string file =
      join({type1With(cnt({{"2", "00"},
                           {"9", "01"},
                           {"9", "02"},
                           {"9", "03"},
                           {"9", "04"},
                           {"13", "01"},
                           {"13", "02"},
                           {"14", "01"},
                           {"14", "04"}}),
                      "00.00"),
            type2("00"), type9("01"), type9("02"), type9("03"), type9("4", "U"),
            type14("01", 10, "2", "197", 13), type14("02", 20, "2", "197", 13), type14("01", 30),
            type14("04", 40)});
  ASSERT_EQ(load(file), 1);
  const HostPicture first = minutiaePicture(1);
  EXPECT_EQ(first.grayAt(5, 5), 30);
  EXPECT_EQ(first.letterAt(196, 411), 'Y');  // Type-14 scale: 500 ppi
  const HostPicture second = minutiaePicture(2);
  EXPECT_EQ(second.grayAt(5, 5), 20);
  EXPECT_EQ(second.letterAt(198, 407), 'Y');  // Type-13 scale: 197 per cm
  EXPECT_EQ(CreateHBITMAPfromRecordBinaryField(9, 3), nullptr);
  EXPECT_EQ(lastError(), kOk);
  // Not "S": the finger image as it is, nothing drawn.
  const HostPicture undrawn = minutiaePicture(4);
  ASSERT_TRUE(undrawn.valid);
  ASSERT_EQ(undrawn.width, kWidth);
  EXPECT_EQ(undrawn.grayAt(196, 411), 40);
  EXPECT_EQ(undrawn.grayAt(195, 410), 40);
}

TEST_F(ComposeTest, CorpusMinutiaeAreDrawnInsideTheFinger) {
  SKIP_WITHOUT_CORPUS();
  const std::string bytes = readFile(corpusDir() / "type-9-14-std.an2");
  ASSERT_EQ(load(bytes), 1);
  const HostPicture picture = minutiaePicture(1);
  ASSERT_TRUE(picture.valid);
  ASSERT_EQ(picture.width, 800);
  ASSERT_EQ(picture.height, 768);

  // The file's Type-14 image: 197 pixels per cm. Minutiae read from the
  // MRC text here, independently of the record's minutiae table.
  const std::string mrc = str(ReadRecordTxtField(9, 1, 12, nullptr));
  std::vector<std::string> minutiae(1);
  for (const char c : mrc) {
    if (c == RS)
      minutiae.emplace_back();
    else
      minutiae.back() += c;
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
    EXPECT_EQ(picture.letterAt(x, y), 'R');
    // The disc's centre is the corner shared by pixels x - 1 and x, y - 1
    // and y: the line starts at (x, y) and covers at most one more of the
    // four; neighbouring marks drawn later may cover more (two minutiae of
    // this file lie 4 pixels apart), but the disc's yellow shows there.
    int yellow = 0;
    for (int cy = y - 1; cy <= y; ++cy)
      for (int cx = x - 1; cx <= x; ++cx) yellow += picture.letterAt(cx, cy) == 'Y';
    EXPECT_GE(yellow, 1) << x << "," << y;
    const int dx = static_cast<int>(std::floor(12 * std::cos(a)));
    const int dy = static_cast<int>(std::floor(12 * std::sin(a)));
    if (picture.letterAt(x + (dx > 0 ? -1 : 1), y + (dy > 0 ? -1 : 1)) == 'Y') ++isolated;
  }
  EXPECT_EQ(isolated, 47);
  // The core at X 1666, Y 2278 and the delta at X 2195, Y 1638.
  EXPECT_EQ(picture.letterAt(328 - 4, 768 - 448 - 4), 'R');
  EXPECT_EQ(picture.letterAt(432, 768 - 322 - 6), 'G');
  // Away from the marks the finger shows as it is stored: gray.
  const unsigned char* image = ReadRecordBinaryField(14, 1);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(picture.grayAt(5, 5), image[5 * 800 + 5]);
  EXPECT_EQ(picture.grayAt(790, 760), image[760 * 800 + 790]);
}

}  // namespace
}  // namespace trelvo
