// CreateHBITMAPfromRecordBinaryField and ReadTrelvoBitmap on records built in
// code: the method each compression text selects, the pixels of every
// method, the decoding of a whole type at its first request, the messages,
// the bounds of short and overstated fields, and the life of the handles.
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "codec_fixtures.h"
#include "image_test_support.h"
#include "layout/compression.h"
#include "layout/layout.h"
#include "wsq/wsq.h"
#include "wsq_test_encoder.h"

namespace image_test {
namespace {

// Bilevel and Group 4 pictures are checked against these two colours only.
const Bgr kBlack{0, 0, 0};
const Bgr kWhite{255, 255, 255};

using trelvo::ImageMethod;

// ------------------------------------------------------------ method table

struct MethodCase {
  // The record type whose compression text is looked up.
  int type;
  // The compression text exactly as it would appear in the record.
  const char* value;
  ImageMethod method;
  // The message expected with the method; the empty string where none is expected.
  const char* message;
};

// chooseImageMethod matches compression texts exactly. Case, a trailing space or a leading zero
// gives Clear ("wsq20", "WSQ20 ") or Report ("01" for Type-4). The same text can differ by type:
// "WSQ" is Wsq in Types 15 and 16 but Clear in Types 7 and 14. Only Report comes with a message.
TEST(CompressionMethods, EveryTypeAndValue) {
  using M = ImageMethod;
  // The message shared by three different Type-4 inputs.
  const char* unknown4 = "Error: Type-4 record grayscale compression algorithm is unknown";
  const MethodCase cases[] = {
      {3, "0", M::Raw8, ""},
      {3, "1", M::Wsq, ""},
      {3, "4", M::Jpeg2000, ""},
      {3, "NONE", M::Report, "Error: Type-3 record grayscale compression algorithm is unknown"},
      {4, "2", M::Jpeg, ""},
      {4, "3", M::JpegLossless, ""},
      {4, "5", M::Jpeg2000, ""},
      {4, "6", M::Png, ""},
      {4, "7", M::Report, unknown4},
      {4, "01", M::Report, unknown4},
      {4, "", M::Report, unknown4},
      {5, "0", M::Raw1, ""},
      {5, "1", M::Group4, ""},
      {5, "2", M::Report, "Error: Type-5 record Vectorized image data is not supported"},
      {5, "3", M::Report, "Error: Type-5 record Unknown image data compression algorithm"},
      {6, "2", M::Report, "Error: Type-6 record Vectorized image data is not supported"},
      {6, "9", M::Report, "Error: Type-6 record Unknown image data compression algorithm"},
      {7, "NONE", M::Raw8, ""},
      {7, "0", M::Raw8, ""},
      {7, "1", M::Wsq, ""},
      {7, "WSQ20", M::Wsq, ""},
      {7, "JPEGB", M::Jpeg, ""},
      {7, "3", M::JpegLossless, ""},
      {7, "JP2L", M::Jpeg2000, ""},
      {7, "PNG", M::Png, ""},
      {7, "6", M::Png, ""},
      {7, "7", M::Clear, ""},
      {7, "WSQ", M::Clear, ""},
      {8, "0", M::Raw1, ""},
      {8, "1", M::Group4, ""},
      {8, "2", M::Report, "Error: Type-8 record Vectorized image data is not supported"},
      {8, "3", M::Clear, ""},
      {10, "JPEGB", M::Jpeg, ""},
      {10, "JPEGL", M::JpegLossless, ""},
      {10, "0", M::Clear, ""},
      {13, "NONE", M::Raw8, ""},
      {14, "WSQ20", M::Wsq, ""},
      {14, "wsq20", M::Clear, ""},
      {14, "WSQ", M::Clear, ""},
      {14, "WSQ20 ", M::Clear, ""},
      {17, "PNG", M::Png, ""},
      {17, "png", M::Clear, ""},
      {99, "JP2", M::Jpeg2000, ""},
      {15, "WSQ", M::Wsq, ""},
      {16, "WSQ", M::Wsq, ""},
      {15, "WSQ20", M::Wsq, ""},
      {16, "Wsq", M::Clear, ""},
      {15, "1", M::Clear, ""},
  };
  // Each failure names the type and the text that gave it.
  for (const MethodCase& c : cases) {
    const trelvo::MethodChoice got = trelvo::chooseImageMethod(c.type, c.value);
    EXPECT_EQ(got.method, c.method) << "Type-" << c.type << " \"" << c.value << "\"";
    EXPECT_EQ(got.message, c.message) << "Type-" << c.type << " \"" << c.value << "\"";
  }
}

// ------------------------------------------------------------ test images

std::string grayRamp(int w, int h) {
  // Pixel (x, y) is (x * 37 + y * 11) & 0xFF: (1, 0) is 37, (0, 1) is 11 and (4, 2) is 170.
  // Neighbouring rows and columns differ, so swapped or shifted rows show up as wrong pixels.
  std::string s;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s += static_cast<char>((x * 37 + y * 11) & 0xFF);
  return s;
}

// The encoder's input pixels, the WSQ stream it produced, and the library decoder's own output for
// that stream.
struct WsqImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> original, stream, decoded;
};

// A small finger-like image through the test encoder, with the decoder's own
// output for comparison.
const WsqImage& smallWsq() {
  // Built once per test process on first use. decoded stays empty if the library cannot decode the
  // stream, and callers assert that it is not empty before comparing.
  static const WsqImage image = [] {
    WsqImage i;
    i.width = 96;
    i.height = 80;
    i.original = wsqtest::ridge_image(i.width, i.height, 3);
    i.stream = wsqtest::encode(i.original, i.width, i.height);
    trelvo::CollectingSink sink;
    const trelvo::wsq::WsqImage d =
        trelvo::wsq::wsq_decode_mem(i.stream.data(), i.stream.size(), sink);
    if (d.ok())
      i.decoded.assign(d.pixels.get(), d.pixels.get() + static_cast<std::size_t>(d.width) *
                                                            static_cast<std::size_t>(d.height));
    return i;
  }();
  return image;
}

// Asserts the size, 24 bits a pixel, and rows padded to a multiple of 4 bytes: width 5 needs 15
// bytes, so the stride must be at least 16. Each pixel must be gray and equal to its expected
// byte; a pixel whose channels differ gives -1 and counts as wrong.
void expectGrayPixels(const Picture& p, const std::vector<std::uint8_t>& gray, int w, int h) {
  ASSERT_TRUE(p.valid);
  ASSERT_EQ(p.width, w);
  ASSERT_EQ(p.height, h);
  EXPECT_EQ(p.bpp, 24);
  EXPECT_GE(p.stride, 3 * w);
  EXPECT_EQ(p.stride % 4, 0);
  long wrong = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (p.gray(x, y) != gray[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                               static_cast<std::size_t>(x)])
        ++wrong;
  EXPECT_EQ(wrong, 0) << "pixels that differ";
}

// ------------------------------------------------------------ raw pixels

using RawTest = RenderTest;

// A 5 x 3 ramp stored raw: the picture's first row must be the field's first 5 bytes, and a second
// request must return the same handle.
TEST_F(RawTest, EightBitRowsTopFirst) {
  const std::string ramp = grayRamp(5, 3);
  ASSERT_EQ(load(fileOf({{"14", "1"}}, {imageRecord(14, 1, "NONE", 5, 3, ramp)})), 1);
  const HBITMAP handle = CreateHBITMAPfromRecordBinaryField(14, 1);
  EXPECT_EQ(lastError(), kOk);
  ASSERT_NE(handle, nullptr);
  expectGrayPixels(picture(handle), std::vector<std::uint8_t>(ramp.begin(), ramp.end()), 5, 3);
  EXPECT_EQ(CreateHBITMAPfromRecordBinaryField(14, 1), handle) << "the same handle again";
}

TEST_F(RawTest, ShortDataEndsInWhite) {
  // Type-4 raw 8-bit, 6 x 4 pixels asked for, 10 bytes present; the tagged
  // record's LEN claims 500 bytes more than the file holds.
  const std::string ten = grayRamp(10, 1);
  // lenDelta makes the record's LEN state 500 bytes more than its real length.
  Tagged overstated(14);
  overstated.field(2, "2")
      .field(6, "4")
      .field(7, "4")
      .field(11, "NONE")
      .field(999, ten + "abc")
      .lenDelta(500);
  // Type-4 asks for 6 x 4 = 24 pixels from 10 bytes; Type-14 asks for 4 x 4 = 16 from a field that
  // runs to the end of the file.
  ASSERT_EQ(load(fileOf({{"4", "1"}, {"14", "2"}},
                        {fingerprintRecord(1, 6, 4, 0, ten), overstated.bytes()})),
            1);
  for (int type : {4, 14}) {
    SCOPED_TRACE("Type-" + std::to_string(type));
    const Picture p = picture(CreateHBITMAPfromRecordBinaryField(type, type == 4 ? 1 : 2));
    ASSERT_TRUE(p.valid);
    const int w = type == 4 ? 6 : 4;
    // Starts every pixel white and overwrites the ones with bytes. For Type-4, pixels 0 to 9 come
    // from data and 10 to 23 stay white; for Type-14, 14 bytes are present, so only pixels 14 and
    // 15 stay white.
    std::vector<std::uint8_t> expect(static_cast<std::size_t>(w) * 4, 255);
    // Type-4: the ten bytes; Type-14: the ten bytes, "abc", and the final FS
    // that its overstated length pulls in, up to the end of the file.
    const std::string present = type == 4 ? ten : ten + "abc" + FS;
    for (std::size_t i = 0; i < present.size() && i < expect.size(); ++i)
      expect[i] = static_cast<std::uint8_t>(present[i]);
    expectGrayPixels(p, expect, w, 4);
  }
}

TEST_F(RawTest, BilevelWidthTenTakesTwoBytesARow) {
  // Rows of 2 bytes: 1 bits are black, the 6 padding bits of each row unused.
  const std::string data = std::string("\xC0\x40\x00\x00\xFF\xC0\x81\x3F", 8);
  ASSERT_EQ(load(fileOf({{"5", "1"}, {"8", "2"}},
                        {fingerprintRecord(1, 10, 4, 0, data),
                         binaryRecord(signatureHeader(2, 0, 0, 1, 10, 5), data)})),
            1);
  for (int type : {5, 8}) {
    SCOPED_TRACE("Type-" + std::to_string(type));
    const Picture p = picture(CreateHBITMAPfromRecordBinaryField(type, type == 5 ? 1 : 2));
    ASSERT_TRUE(p.valid);
    ASSERT_EQ(p.width, 10);
    // The Type-8 header states 5 rows, but the field holds only 4 rows of 2 bytes.
    const int rows = type == 5 ? 4 : 5;
    ASSERT_EQ(p.height, rows);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < 10; ++x) {
        int bit = 0;  // the fifth Type-8 row is beyond the data: white
        if (y < 4) {
          // Row y starts at byte y * 2, and bits are read from the most significant end: pixel (9,
          // 0) is bit 6 of byte 1.
          const auto byte =
              static_cast<unsigned char>(data[static_cast<std::size_t>(y * 2 + x / 8)]);
          bit = (byte >> (7 - x % 8)) & 1;
        }
        EXPECT_EQ(p.at(x, y), bit ? kBlack : kWhite) << x << "," << y;
      }
  }
}

// A raw Type-8 field of width * height * 3 bytes is read as colour and one of width * height bytes
// as gray: 18 and 6 bytes for 3 x 2 pixels.
TEST_F(RawTest, BilevelRecordsHoldingBytesPerPixel) {
  // A Type-8 record of 3 x 2 pixels whose field has three bytes (red, green,
  // blue) per pixel, and one whose field has one gray byte per pixel.
  const std::string rgb =
      "\x10\x20\x30\x40\x50\x60\x70\x80\x90\xA0\xB0\xC0\xD0\xE0\xF0\x01\x02\x03";
  const std::string gray("\x00\x40\x80\xC0\xFF\x11", 6);
  ASSERT_EQ(load(fileOf({{"8", "1"}, {"8", "2"}},
                        {binaryRecord(signatureHeader(1, 0, 0, 1, 3, 2), rgb),
                         binaryRecord(signatureHeader(2, 0, 0, 1, 3, 2), gray)})),
            1);
  const Picture colour = picture(CreateHBITMAPfromRecordBinaryField(8, 1));
  ASSERT_TRUE(colour.valid);
  // The field's first three bytes 0x10, 0x20, 0x30 are red, green and blue, so they appear
  // reversed in Bgr.
  EXPECT_EQ(colour.at(0, 0), (Bgr{0x30, 0x20, 0x10}));
  EXPECT_EQ(colour.at(2, 1), (Bgr{0x03, 0x02, 0x01}));
  const Picture g = picture(CreateHBITMAPfromRecordBinaryField(8, 2));
  ASSERT_TRUE(g.valid);
  expectGrayPixels(g, std::vector<std::uint8_t>(gray.begin(), gray.end()), 3, 2);
}

// ------------------------------------------------------------ Group 4

TEST_F(RenderTest, Group4WidthThirteenRowsStartMidByte) {
  // A width of 13 is not a multiple of 8, so every row ends partway through a byte; the Group 4
  // strip goes into a Type-6 record with GCA 1.
  const trelvo::testing::BilevelImage image = trelvo::testing::patterned_image(13, 21, 5);
  const std::vector<std::uint8_t> strip = trelvo::testing::tiff_group4_strip(image);
  ASSERT_EQ(load(fileOf({{"6", "1"}}, {fingerprintRecord(1, 13, 21, 1, bytesOf(strip))})), 1);
  const Picture p = picture(CreateHBITMAPfromRecordBinaryField(6, 1));
  ASSERT_TRUE(p.valid) << lastError();
  ASSERT_EQ(p.width, 13);
  ASSERT_EQ(p.height, 21);
  long wrong = 0;
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 13; ++x)
      if (p.at(x, y) != (image.at(x, y) ? kBlack : kWhite)) ++wrong;
  EXPECT_EQ(wrong, 0);
}

// A stream cut short shows the rows decoded before the cut; the rest is white.
TEST_F(RenderTest, Group4StreamCutShortShowsItsFirstRows) {
  const trelvo::testing::BilevelImage image = trelvo::testing::patterned_image(13, 21, 5);
  std::vector<std::uint8_t> strip = trelvo::testing::tiff_group4_strip(image);
  // Half the coded bytes are kept, so the later rows cannot be decoded.
  strip.resize(strip.size() / 2);
  ASSERT_EQ(load(fileOf({{"6", "1"}}, {fingerprintRecord(1, 13, 21, 1, bytesOf(strip))})), 1);
  const Picture p = picture(CreateHBITMAPfromRecordBinaryField(6, 1));
  ASSERT_TRUE(p.valid) << lastError();
  // A cut stream is not reported: the status stays OK while the first row matches and the last row
  // is white.
  EXPECT_EQ(lastError(), kOk);
  ASSERT_EQ(p.width, 13);
  ASSERT_EQ(p.height, 21);
  for (int x = 0; x < 13; ++x) {
    EXPECT_EQ(p.at(x, 0), image.at(x, 0) ? kBlack : kWhite) << x;
    EXPECT_EQ(p.at(x, 20), kWhite) << x;
  }
}

// ------------------------------------------------------------ Group 4 in a TIFF

// A Group 4 TIFF file written by libtiff: strips of `rowsPerStrip` rows, the
// given fill order and photometric interpretation.
std::string tiffFile(const trelvo::testing::BilevelImage& image, int fillOrder, int photometric,
                     int rowsPerStrip) {
  // Writes the image through libtiff to a temporary file named by process id, reads the bytes back
  // and deletes the file; an empty string means the file could not be opened.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("trelvo-render-" + std::to_string(::getpid()) + ".tif"))
                               .string();
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return {};
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(image.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tif, TIFFTAG_FILLORDER, fillOrder);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(rowsPerStrip));
  // (61 + 7) / 8 gives 8 bytes for a 61-pixel row.
  const int rowBytes = (image.width + 7) / 8;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(rowBytes));
  for (int y = 0; y < image.height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < image.width; ++x) {
      // A 1 sample is black for MinIsWhite, white for MinIsBlack.
      const bool black = image.at(x, y) != 0;
      const bool one = photometric == PHOTOMETRIC_MINISWHITE ? black : !black;
      // Scanlines are always packed most significant bit first; the fill order tag is left to
      // libtiff to apply to the coded strip.
      if (one) row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    // Rows are written in order, one call per row.
    TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0);
  }
  TIFFClose(tif);
  const std::string bytes = readFile(path);
  std::filesystem::remove(path);
  return bytes;
}

// The three cases cover both fill orders and both photometric values, with strips of 40, 7 and 16
// rows: one strip, six strips (the last holding 5 rows) and three strips (the last holding 8).
TEST_F(RenderTest, Group4InsideATiffFile) {
  const trelvo::testing::BilevelImage image = trelvo::testing::page_image(61, 40, 9);
  struct Case {
    int fillOrder, photometric, rowsPerStrip;
  } cases[] = {{FILLORDER_MSB2LSB, PHOTOMETRIC_MINISWHITE, 40},
               {FILLORDER_LSB2MSB, PHOTOMETRIC_MINISWHITE, 7},
               {FILLORDER_MSB2LSB, PHOTOMETRIC_MINISBLACK, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE("fill order " + std::to_string(c.fillOrder) + ", photometric " +
                 std::to_string(c.photometric) + ", " + std::to_string(c.rowsPerStrip) +
                 " rows a strip");
    const std::string tiff = tiffFile(image, c.fillOrder, c.photometric, c.rowsPerStrip);
    ASSERT_FALSE(tiff.empty());
    // The record's own width and height do not matter: the TIFF's count.
    ASSERT_EQ(load(fileOf({{"8", "1"}}, {binaryRecord(signatureHeader(1, 0, 1, 1, 5, 5), tiff)})),
              1);
    // The record states 5 x 5, yet the picture must be 61 x 40.
    const Picture p = picture(CreateHBITMAPfromRecordBinaryField(8, 1));
    ASSERT_TRUE(p.valid) << lastError();
    ASSERT_EQ(p.width, 61);
    ASSERT_EQ(p.height, 40);
    long wrong = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 61; ++x)
        if (p.at(x, y) != (image.at(x, y) ? kBlack : kWhite)) ++wrong;
    EXPECT_EQ(wrong, 0);
  }
  // A TIFF header over anything else: no picture, no message.
  ASSERT_EQ(load(fileOf({{"8", "1"}}, {binaryRecord(signatureHeader(1, 0, 1, 1, 5, 5),
                                                    std::string("II*\0\x08\0\0\0garbage", 15))})),
            1);
  // The compression still selects a method, but the data does not decode: the result is null and
  // the status stays OK.
  EXPECT_EQ(CreateHBITMAPfromRecordBinaryField(8, 1), nullptr);
  EXPECT_EQ(lastError(), kOk);
}

// ------------------------------------------------------------ WSQ

using WsqRenderTest = RenderTest;

// Only the exact texts WSQ20 (Types 13 and 14) and WSQ (Types 15 and 16) decode; the others give a
// null handle and no message. Decoded pictures must equal the library decoder's own output byte
// for byte.
TEST_F(WsqRenderTest, CompressionTextsAreExact) {
  const WsqImage& wsq = smallWsq();
  ASSERT_FALSE(wsq.decoded.empty());
  const std::string s = bytesOf(wsq.stream);
  struct Case {
    int type;
    const char* cga;
    bool decoded;
  } cases[] = {{14, "WSQ20", true}, {14, "wsq20", false}, {14, "WSQ", false},
               {15, "WSQ", true},   {16, "WSQ", true},    {13, "WSQ20", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("Type-" + std::to_string(c.type) + " " + c.cga);
    ASSERT_EQ(load(fileOf({{std::to_string(c.type), "1"}},
                          {imageRecord(c.type, 1, c.cga, wsq.width, wsq.height, s)})),
              1);
    const HBITMAP handle = CreateHBITMAPfromRecordBinaryField(c.type, 1);
    EXPECT_EQ(lastError(), kOk);
    if (!c.decoded) {
      EXPECT_EQ(handle, nullptr);
      continue;
    }
    expectGrayPixels(picture(handle), wsq.decoded, wsq.width, wsq.height);
  }
  // Binary records: GCA 1 of Types 3, 4 and 7.
  ASSERT_EQ(load(fileOf({{"4", "1"}, {"7", "2"}},
                        {fingerprintRecord(1, 0, 0, 1, s),
                         binaryRecord(userImageHeader(2, 0, 0, std::string(10, '\0'),
                                                      std::string(11, '\0'), 0, 0, 1),
                                      s)})),
            1);
  expectGrayPixels(picture(CreateHBITMAPfromRecordBinaryField(4, 1)), wsq.decoded, wsq.width,
                   wsq.height);
  expectGrayPixels(picture(CreateHBITMAPfromRecordBinaryField(7, 2)), wsq.decoded, wsq.width,
                   wsq.height);
}

// A field without a WSQ start marker gives no picture and a status naming the marker reader.
// Stderr is captured and thrown away, so the decoder's text stays out of the test output.
TEST_F(WsqRenderTest, ImageWithoutSoiIsEmptyAndTheMarkerWalkReports) {
  ASSERT_EQ(load(fileOf({{"14", "1"}}, {imageRecord(14, 1, "WSQ20", 8, 8, "not a wsq stream")})),
            1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(CreateHBITMAPfromRecordBinaryField(14, 1), nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(lastError(), "Error: getc_marker_wsq");
}

TEST_F(WsqRenderTest, FingerReachesItsQualityThroughTheRecord) {
  const WsqImage& wsq = smallWsq();
  // The record claims 1 x 1 pixels, far from the stream's own size.
  ASSERT_EQ(load(fileOf({{"14", "1"}}, {imageRecord(14, 1, "WSQ20", 1, 1, bytesOf(wsq.stream))})),
            1);
  const Picture p = picture(CreateHBITMAPfromRecordBinaryField(14, 1));
  ASSERT_TRUE(p.valid);
  // The stream's own frame size counts, not the record's HLL and VLL.
  ASSERT_EQ(p.width, wsq.width);
  std::vector<std::uint8_t> gray;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) gray.push_back(static_cast<std::uint8_t>(p.at(x, y).g));
  // WSQ is lossy, so quality is measured as PSNR against the encoder's input, with at least 30 dB
  // required.
  EXPECT_GE(wsqtest::psnr(gray.data(), wsq.original.data(), gray.size()), 30.0);
}

// ------------------------------------------------------------ JPEG 2000

TEST_F(RenderTest, Jpeg2000InTypeThreeAsInTypeFour) {
  // The same JP2 stream goes into a Type-3 and a Type-4 record, both with IDC 1.
  const auto gray = trelvo::testing::gray_test_image(40, 30, 8, 2);
  const std::string jp2 = bytesOf(trelvo::testing::openjpeg_encode(gray, OPJ_CODEC_JP2));
  ASSERT_EQ(load(fileOf({{"3", "1"}, {"4", "1"}}, {fingerprintRecord(1, 40, 30, 4, jp2),
                                                   fingerprintRecord(1, 40, 30, 4, jp2)})),
            1);
  // Expected pixels are the encoder's input samples, so exact equality holds only if this encode
  // is lossless.
  std::vector<std::uint8_t> expect;
  for (OPJ_INT32 v : gray.components[0].samples) expect.push_back(static_cast<std::uint8_t>(v));
  expectGrayPixels(picture(CreateHBITMAPfromRecordBinaryField(3, 1)), expect, 40, 30);
  expectGrayPixels(picture(CreateHBITMAPfromRecordBinaryField(4, 1)), expect, 40, 30);
}

// ------------------------------------------------------------ one type at once

std::string threeFingers(int thirdGca) {
  // Three raw Type-4 records of 4 x 2, 3 x 3 and 2 x 2 pixels. thirdGca lets a test give the third
  // one another compression value; 7 is unknown for Type-4 in the table above.
  return fileOf(
      {{"4", "1"}, {"4", "2"}, {"4", "3"}},
      {fingerprintRecord(1, 4, 2, 0, grayRamp(4, 2)), fingerprintRecord(2, 3, 3, 0, grayRamp(3, 3)),
       fingerprintRecord(3, 2, 2, thirdGca, grayRamp(2, 2))});
}

// Looks up the record by its position in the type's list, not by IDC, and treats a non-empty
// bitmap as decoded. The type's list must exist, because the pointer is dereferenced without a
// check.
bool pictured(int type, std::size_t index) {
  auto& list = *trelvo::moduleFile().list(type);
  return !dynamic_cast<trelvo::ImageRecord&>(*list[index]).image_bitmap.empty();
}

// One request decodes every record of the type. Each record has its own handle, and later requests
// return the stored ones.
TEST_F(RenderTest, FirstRequestDecodesTheWholeType) {
  ASSERT_EQ(load(threeFingers(0)), 1);
  const HBITMAP first = CreateHBITMAPfromRecordBinaryField(4, 1);
  ASSERT_NE(first, nullptr);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(pictured(4, i)) << i;
  const HBITMAP second = CreateHBITMAPfromRecordBinaryField(4, 2);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  // Width 3 is the second record's own size.
  EXPECT_EQ(picture(second).width, 3);
  EXPECT_EQ(CreateHBITMAPfromRecordBinaryField(4, 1), first);

  // An IDC that no record carries still decodes the type, then reports.
  ASSERT_EQ(load(threeFingers(0)), 1);
  // The whole type is decoded before the IDC lookup fails, so all three records still hold
  // pictures.
  EXPECT_EQ(CreateHBITMAPfromRecordBinaryField(4, 9), nullptr);
  EXPECT_EQ(lastError(),
            "Error: Type-4 record with supplied IDC (Image Designation Character) = 9 was not "
            "found in NIST file.\nUnable to Read Type-4 Record");
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(pictured(4, i)) << i;
}

// The third record's unknown compression gives null, a status message and a reported message,
// while the first two are decoded in the same pass. Because the type is decoded only once, later
// requests, including one for the third record, give no message and leave the status at OK.
TEST_F(RenderTest, UnknownCompressionLeavesTheOthersDecoded) {
  ASSERT_EQ(load(threeFingers(7)), 1);
  const std::string shown =
      reportsDuring([] { EXPECT_EQ(CreateHBITMAPfromRecordBinaryField(4, 3), nullptr); });
  EXPECT_EQ(lastError(), "Error: Type-4 record grayscale compression algorithm is unknown");
  EXPECT_NE(shown.find("Error: Type-4 record grayscale compression algorithm is unknown"),
            std::string::npos);
  EXPECT_TRUE(pictured(4, 0));
  EXPECT_TRUE(pictured(4, 1));
  // Later requests decode nothing again: no message.
  EXPECT_NE(CreateHBITMAPfromRecordBinaryField(4, 2), nullptr);
  EXPECT_EQ(lastError(), kOk);
  EXPECT_EQ(CreateHBITMAPfromRecordBinaryField(4, 3), nullptr);
  EXPECT_EQ(lastError(), kOk);
}

// Covers the empty results: unsupported or unknown compression, a Type-10 record without an image
// field, Types 1 and 2, types absent from the file, and no file at all.
TEST_F(RenderTest, MessagesAndEmptyResults) {
  Tagged noImage(10);
  noImage.field(2, "1").field(6, "4").field(7, "4").field(11, "NONE");
  ASSERT_EQ(load(fileOf({{"8", "1"}, {"5", "2"}, {"10", "1"}},
                        {binaryRecord(signatureHeader(1, 0, 2, 1, 8, 8), "xx"),
                         fingerprintRecord(2, 8, 8, 3, "yy"), noImage.bytes()})),
            1);
  struct Case {
    int type, idc;
    const char* message;
  } cases[] = {
      {8, 1, "Error: Type-8 record Vectorized image data is not supported"},
      {5, 2, "Error: Type-5 record Unknown image data compression algorithm"},
      {10, 1, kOk},
      {2, 0, kOk},
      {1, 1, kOk},
      {14, 1, "Error: Record Type-14 was not found in NIST file.\nUnable to Read Record"},
      {11, 1, "Error: Record Type-11 was not found in NIST file.\nUnable to Read Record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("Type-" + std::to_string(c.type));
    EXPECT_EQ(CreateHBITMAPfromRecordBinaryField(c.type, c.idc), nullptr);
    EXPECT_EQ(lastError(), c.message);
  }
  // Loading a null pointer of length 0 leaves no file, so the next request gets the no-file
  // status.
  ReadNISTFromMemory(nullptr, 0);
  EXPECT_EQ(CreateHBITMAPfromRecordBinaryField(14, 1), nullptr);
  EXPECT_EQ(lastError(), kNoFile);
}

// ------------------------------------------------------------ handles

TEST_F(RenderTest, HandlesThatWereNeverIssuedAreRefused) {
  // -5 is a sentinel: a refused call must leave it as it is.
  int w = -5;
  const unsigned char* bits = nullptr;
  // Null, 1, a fixed number and the address of a local: none of them was issued by the library.
  for (std::uintptr_t v : {std::uintptr_t{0}, std::uintptr_t{1}, std::uintptr_t{0x7E1F0000},
                           reinterpret_cast<std::uintptr_t>(&w)}) {
    EXPECT_EQ(ReadTrelvoBitmap(reinterpret_cast<HBITMAP>(v), &w, nullptr, nullptr, nullptr, &bits),
              0);
    EXPECT_EQ(w, -5) << "outputs untouched";
  }
  ASSERT_EQ(load(fileOf({{"14", "1"}}, {imageRecord(14, 1, "NONE", 2, 2, "abcd")})), 1);
  const HBITMAP h = CreateHBITMAPfromRecordBinaryField(14, 1);
  ASSERT_NE(h, nullptr);
  // With a valid handle every output pointer may be null.
  EXPECT_EQ(ReadTrelvoBitmap(h, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  // An address two bytes past an issued handle is refused as well.
  EXPECT_EQ(ReadTrelvoBitmap(reinterpret_cast<HBITMAP>(reinterpret_cast<std::uintptr_t>(h) + 2), &w,
                             nullptr, nullptr, nullptr, nullptr),
            0);
}

// The CNT lists three records after the Type-1: Type-2 IDC 00, a 2 x 2 raw Type-4 with IDC 1 and a
// Type-14 with IDC 2. Only the Type-2 depends on name, so changing name alone changes a record
// that holds no image.
std::string editableFile(const std::string& cga, int width, const std::string& pixels,
                         const std::string& name = "DOE, JOHN") {
  std::string cntText = "1";
  cntText += US;
  cntText += "3";
  cntText += std::string(1, RS) + "2" + US + "00" + RS + "4" + US + "1" + RS + "14" + US + "2";
  return type1(cntText).bytes() + type2("00", name).bytes() +
         fingerprintRecord(1, 2, 2, 0, "wxyz") + imageRecord(14, 2, cga, width, 2, pixels);
}

// A refill that changes only the Type-2 keeps both image handles and their pixels. gray(1, 1) is
// 'd', the fourth byte of "abcd" in a 2 x 2 picture. A new load frees the records, so the old
// handles fail and the new handle differs.
TEST_F(RenderTest, HandlesSurviveARefillAndDieWithTheirRecords) {
  ASSERT_EQ(load(editableFile("NONE", 2, "abcd")), 1);
  const HBITMAP four = CreateHBITMAPfromRecordBinaryField(4, 1);
  const HBITMAP fourteen = CreateHBITMAPfromRecordBinaryField(14, 2);
  ASSERT_NE(four, nullptr);
  ASSERT_NE(fourteen, nullptr);

  // Another record changes (the Type-2 name); the image records are refilled.
  refillWith(editableFile("NONE", 2, "abcd", "ROE, RICHARD"));
  EXPECT_EQ(CreateHBITMAPfromRecordBinaryField(4, 1), four);
  EXPECT_EQ(CreateHBITMAPfromRecordBinaryField(14, 2), fourteen);
  const Picture p = picture(fourteen);
  ASSERT_TRUE(p.valid);
  EXPECT_EQ(p.gray(1, 1), 'd');

  // A new load frees every record: the handles are no longer valid.
  ASSERT_EQ(load(editableFile("NONE", 2, "abcd")), 1);
  EXPECT_FALSE(picture(four).valid);
  EXPECT_FALSE(picture(fourteen).valid);
  const HBITMAP again = CreateHBITMAPfromRecordBinaryField(14, 2);
  EXPECT_TRUE(picture(again).valid);
  EXPECT_NE(again, fourteen);
}

// A refill that changes the Type-14's bytes, width or compression withdraws its old handle and
// decodes it again on request. The unchanged Type-4 keeps its handle throughout, and "abcd" under
// JPEGB gives no picture.
TEST_F(RenderTest, ARefillThatChangesThePictureDecodesItAgain) {
  struct Case {
    const char* what;
    std::string cga;
    int width;
    std::string pixels;
    bool shown;
  } cases[] = {
      {"image bytes", "NONE", 2, "abce", true},
      {"width", "NONE", 1, "abcd", true},
      {"compression", "JPEGB", 2, "abcd", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(load(editableFile("NONE", 2, "abcd")), 1);
    const HBITMAP four = CreateHBITMAPfromRecordBinaryField(4, 1);
    const HBITMAP before = CreateHBITMAPfromRecordBinaryField(14, 2);
    ASSERT_NE(before, nullptr);
    refillWith(editableFile(c.cga, c.width, c.pixels));
    const HBITMAP after = CreateHBITMAPfromRecordBinaryField(14, 2);
    EXPECT_FALSE(picture(before).valid) << "the old picture's handle is withdrawn";
    EXPECT_EQ(CreateHBITMAPfromRecordBinaryField(4, 1), four)
        << "the unchanged record keeps its own";
    if (!c.shown) {
      EXPECT_EQ(after, nullptr);
      continue;
    }
    const Picture p = picture(after);
    ASSERT_TRUE(p.valid);
    EXPECT_EQ(p.width, c.width);
    // The last pixel of row 1 is byte 2 * width - 1: with width 2 that is index 3 ('e' of "abce"),
    // and with width 1 it is index 1 ('b' of "abcd").
    EXPECT_EQ(p.gray(c.width - 1, 1),
              static_cast<unsigned char>(c.pixels[static_cast<std::size_t>(2 * c.width - 1)]));
    // After the new decode, repeated requests return the same handle again.
    EXPECT_EQ(CreateHBITMAPfromRecordBinaryField(14, 2), after);
  }

  // A binary header patched in place (no new parse): the record's Values change.
  ASSERT_EQ(load(editableFile("NONE", 2, "abcd")), 1);
  const HBITMAP before = CreateHBITMAPfromRecordBinaryField(4, 1);
  auto& record = *trelvo::moduleFile().list(4)->front();
  // Changes the width value in the record's table directly, without parsing. The next request sees
  // it, decodes again at width 1 and withdraws the old handle.
  record.table.setValue(trelvo::layout::typeLayout(4)->width_row, "1");
  const Picture p = picture(CreateHBITMAPfromRecordBinaryField(4, 1));
  EXPECT_FALSE(picture(before).valid);
  ASSERT_TRUE(p.valid);
  EXPECT_EQ(p.width, 1);
}

}  // namespace
}  // namespace image_test
