// Writes the seed corpora of the fuzz targets from the project's own test
// generators: transactions from the tests' file builder, WSQ streams from
// the test encoder, Group 4 strips written by libtiff and JP2 files written
// by OpenJPEG, and the edit sequences of the edits target made of the same.
// Run it with the fuzz folder as its argument; the seeds are committed, so
// this only runs when the generators change.
//
//   trelvo_make_fuzz_seeds fuzz/
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec_fixtures.h"
#include "media_fixtures.h"
#include "nist_builder.h"
#include "wsq_test_encoder.h"

namespace {

namespace fs = std::filesystem;
using namespace nist_test;

// The folder chain is created on every call; binary mode with an explicit size writes the bytes
// unchanged, including zero bytes and line ends.
void put(const fs::path& folder, const std::string& name, const std::string& bytes) {
  fs::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Copies the bytes one for one into a string, the form put and join work with.
std::string asText(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::string wsqStream(int width, int height, unsigned seed) {
  return asText(wsqtest::encode(wsqtest::ridge_image(width, height, seed), width, height));
}

// Gives width * height bytes, each (i * 37) & 0xFF; for i = 7 that is 259 & 255 = 3.
std::string rawPixels(int width, int height) {
  std::string pixels;
  for (int i = 0; i < width * height; ++i) pixels += static_cast<char>((i * 37) & 0xFF);
  return pixels;
}

// In these seeds the Type-1 content pair keyed "1" holds the number of records that follow Type 1:
// 1, 2, 4, 1, 2, 7, 1 and 3 in turn.
void loaderSeeds(const fs::path& dir) {
  put(dir, "type1-type2.an2", join({type1(cnt({{"1", "1"}, {"2", "00"}})), type2("00")}));
  const std::string wsq = wsqStream(24, 20, 1);
  put(dir, "type4-wsq.an2",
      join({type1(cnt({{"1", "2"}, {"2", "00"}, {"4", "01"}})), type2("00"),
            binaryRecord(fingerprintHeader(1, 0, {1}, 1, 24, 20, 1), wsq)}));
  put(dir, "type3-5-6-8-raw.an2",
      join({type1(cnt({{"1", "4"}, {"3", "01"}, {"5", "02"}, {"6", "03"}, {"8", "04"}})),
            binaryRecord(fingerprintHeader(1, 0, {2}, 0, 8, 4, 0), rawPixels(8, 4)),
            binaryRecord(fingerprintHeader(2, 0, {3}, 0, 16, 2, 0), rawPixels(2, 2)),
            binaryRecord(fingerprintHeader(3, 0, {4}, 0, 16, 2, 0), rawPixels(2, 2)),
            binaryRecord(signatureHeader(4, 0, 1, 0, 8, 2), rawPixels(8, 2))}));
  put(dir, "type7.an2",
      join({type1(cnt({{"1", "1"}, {"7", "01"}})),
            binaryRecord(userImageHeader(1, 0, 0, "PCN0000001", "IMR00000001", 4, 4, 0),
                         rawPixels(4, 4))}));
  // Three minutiae separated by RS, each made of US-separated items starting with its number 1 to
  // 3.
  std::string minutiae;
  for (int m = 1; m <= 3; ++m) {
    if (m > 1) minutiae += RS;
    minutiae +=
        std::to_string(m) + US + "01950410090" + US + "40" + US + "A" + US + "2,5" + US + "3,7";
  }
  // The WSQ stream made above is reused by the Type-14 record built next.
  Tagged t9(9);
  t9.field(2, "01")
      .field(3, "0")
      .field(4, "S")
      .field(5, "1")
      .field(6, "0")
      .field(7, "U")
      .field(8, "0019501100" + std::string(1, US) + "0010000200")
      .field(9, "0030004000")
      .field(10, "3")
      .field(11, "0")
      .field(12, minutiae);
  // t14 goes into two seeds, here and after the Type-20 record in the last seed.
  Tagged t14 = taggedImage(14, "01", wsq, "WSQ20");
  put(dir, "type9-type14.an2",
      join({type1(cnt({{"1", "2"}, {"9", "01"}, {"14", "01"}})), t9, t14}));
  // Seven tagged image types, each holding the same 8 raw bytes (4 x 2), all listed in one Type-1
  // record.
  put(dir, "tagged-images.an2",
      join({type1(cnt({{"1", "7"},
                       {"10", "01"},
                       {"13", "02"},
                       {"15", "03"},
                       {"16", "04"},
                       {"17", "05"},
                       {"99", "06"},
                       {"14", "07"}})),
            taggedImage(10, "01", rawPixels(4, 2)), taggedImage(13, "02", rawPixels(4, 2)),
            taggedImage(15, "03", rawPixels(4, 2)), taggedImage(16, "04", rawPixels(4, 2)),
            taggedImage(17, "05", rawPixels(4, 2)), taggedImage(99, "06", rawPixels(4, 2)),
            taggedImage(14, "07", rawPixels(4, 2))}));
  // This Type-1 record is written with tag calls naming the fields as "1.01" to "1.03", not
  // through field numbers.
  Tagged t1short(1);
  t1short.lenTag("1.01").tag("1.02", "0400").tag("1.03", cnt({{"1", "1"}, {"2", "0"}}));
  put(dir, "two-digit-tags.an2", join({t1short, type2("0")}));
  // A Type-20 record whose field 999 holds 6 raw bytes.
  Tagged t20(20);
  t20.field(2, "03").field(999, rawPixels(6, 1));
  put(dir, "unparsed-type20.an2",
      join({type1(cnt({{"1", "3"}, {"2", "00"}, {"20", "03"}, {"14", "01"}})), type2("00"), t20,
            t14}));
}

// Three WSQ streams of different sizes and seeds, including the odd 17 x 17 and 40 x 33.
void wsqSeeds(const fs::path& dir) {
  put(dir, "ridge-17x17.wsq", wsqStream(17, 17, 2));
  put(dir, "ridge-40x33.wsq", wsqStream(40, 33, 3));
  put(dir, "ridge-96x64.wsq", wsqStream(96, 64, 4));
}

// Each seed starts with the four size bytes the Group 4 target reads: width - 1 and height - 1,
// big-endian, which that target's modulo 4096 plus one maps back to the image size. For width 300,
// 299 is written as 0x01 0x2B.
void group4Seeds(const fs::path& dir) {
  struct Case {
    const char* name;
    trelvo::testing::BilevelImage image;
  };
  const Case cases[] = {
      {"page-64x48.g4", trelvo::testing::page_image(64, 48, 1)},
      {"random-13x20.g4", trelvo::testing::random_image(13, 20, 0.4, 2)},
      {"ladder-300x8.g4", trelvo::testing::ladder_image(300, 8)},
      {"patterned-200x12.g4", trelvo::testing::patterned_image(200, 12, 3)},
  };
  for (const Case& c : cases) {
    std::string bytes;
    const int w = c.image.width - 1, h = c.image.height - 1;
    bytes += static_cast<char>(w >> 8);
    bytes += static_cast<char>(w & 0xFF);
    bytes += static_cast<char>(h >> 8);
    bytes += static_cast<char>(h & 0xFF);
    // The coded strip follows the four size bytes directly.
    bytes += asText(trelvo::testing::tiff_group4_strip(c.image));
    put(dir, c.name, bytes);
  }
}

// Two grey JP2 files of 8 and 12 bits, one three-component sRGB JP2, and one J2K codestream.
void jp2Seeds(const fs::path& dir) {
  using namespace trelvo::testing;
  put(dir, "gray8-16x12.jp2",
      asText(openjpeg_encode(gray_test_image(16, 12, 8, 1), OPJ_CODEC_JP2)));
  put(dir, "gray12-9x7.jp2", asText(openjpeg_encode(gray_test_image(9, 7, 12, 2), OPJ_CODEC_JP2)));
  Jp2Image rgb;
  rgb.width = 8;
  rgb.height = 6;
  rgb.colour_space = OPJ_CLRSPC_SRGB;
  // Each component holds 48 samples, one per pixel of 8 x 6, valued (i * (c + 3) * 11) & 0xFF; for
  // c = 0 and i = 1 that is 33.
  for (int c = 0; c < 3; ++c) {
    Jp2Component component;
    for (int i = 0; i < 48; ++i) component.samples.push_back((i * (c + 3) * 11) & 0xFF);
    rgb.components.push_back(component);
  }
  put(dir, "rgb8-8x6.jp2", asText(openjpeg_encode(rgb, OPJ_CODEC_JP2)));
  put(dir, "gray8-8x8.j2k", asText(openjpeg_encode(gray_test_image(8, 8, 8, 3), OPJ_CODEC_J2K)));
}

// Takes the fuzz root and not one folder, as it writes into the jpeg, png and tiff seed folders.
void mediaSeeds(const fs::path& root) {
  using namespace trelvo::testing;
  auto samples = [](int width, int height, int components) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < width * height * components; ++i)
      out.push_back(static_cast<std::uint8_t>((i * 29) & 0xFF));
    return out;
  };
  JpegParams gray;
  gray.width = 16;
  gray.height = 8;
  gray.components = 1;
  gray.input = JCS_GRAYSCALE;
  gray.stored = JCS_GRAYSCALE;
  gray.samples = samples(16, 8, 1);
  put(root / "jpeg" / "seeds", "gray-16x8.jpg", asText(jpeg_encode(gray)));
  JpegParams colour;
  colour.width = 12;
  colour.height = 10;
  colour.samples = samples(12, 10, 3);
  put(root / "jpeg" / "seeds", "ycc-12x10.jpg", asText(jpeg_encode(colour)));
  // The progressive seed reuses the colour settings, so progressive coding is its only difference
  // from the ycc seed.
  colour.progressive = true;
  put(root / "jpeg" / "seeds", "progressive-12x10.jpg", asText(jpeg_encode(colour)));
  JpegParams cmyk;
  cmyk.width = 8;
  cmyk.height = 8;
  cmyk.components = 4;
  cmyk.input = JCS_CMYK;
  // Four CMYK components are stored as YCCK, with the Adobe marker turned on.
  cmyk.stored = JCS_YCCK;
  cmyk.adobe_marker = true;
  cmyk.samples = samples(8, 8, 4);
  put(root / "jpeg" / "seeds", "ycck-8x8.jpg", asText(jpeg_encode(cmyk)));

  // Every PNG seed is 9 x 7; samples are (i * 7) modulo 2^depth, so a depth-1 image alternates 0
  // and 1 and a depth-16 one runs to 434.
  auto png = [&](const char* name, int colourType, int depth, int channels, bool interlaced) {
    PngParams params;
    params.width = 9;
    params.height = 7;
    params.colour_type = colourType;
    params.depth = depth;
    params.interlaced = interlaced;
    const int top = (1 << depth) - 1;
    for (int i = 0; i < 9 * 7 * channels; ++i)
      params.samples.push_back(static_cast<std::uint16_t>((i * 7) % (top + 1)));
    // The palette gets top + 1 RGB entries, 16 at depth 4; the uint8_t casts wrap, so for i = 15,
    // i * 40 = 600 is stored as 88.
    if (colourType == 3) {
      for (int i = 0; i <= top; ++i) {
        params.palette.push_back(static_cast<std::uint8_t>(i * 40));
        params.palette.push_back(static_cast<std::uint8_t>(255 - i * 40));
        params.palette.push_back(static_cast<std::uint8_t>(i * 13));
      }
      // Two transparency values, applied to the first two palette entries.
      params.palette_alpha = {0, 128};
    }
    put(root / "png" / "seeds", name, asText(png_encode(params)));
  };
  png("gray1-9x7.png", 0, 1, 1, false);
  png("gray16-9x7.png", 0, 16, 1, false);
  png("rgb8-interlaced-9x7.png", 2, 8, 3, true);
  png("palette4-trns-9x7.png", 3, 4, 1, false);
  png("rgba16-9x7.png", 6, 16, 4, false);
  png("gray-alpha8-9x7.png", 4, 8, 2, true);

  // Both TIFF seeds hold the same 40 x 24 page; byte order, fill order, photometric value and rows
  // per strip are the only settings that change.
  auto tiff = [&](const char* name, bool bigEndian, int fillOrder, int photometric,
                  int rowsPerStrip) {
    const BilevelImage image = page_image(40, 24, 5);
    TiffParams params;
    params.width = image.width;
    params.height = image.height;
    params.pixels = image.pixels;
    params.big_endian = bigEndian;
    params.fill_order = fillOrder;
    params.photometric = photometric;
    params.rows_per_strip = rowsPerStrip;
    put(root / "tiff" / "seeds", name, asText(libtiff_write_group4(params)));
  };
  // One little-endian file with fill order 1 and photometric 0, and one big-endian file with fill
  // order 2, photometric 1 and 10 rows per strip.
  tiff("le-msb-one-strip.tif", false, 1, 0, 0);
  tiff("be-lsb-strips.tif", true, 2, 1, 10);
}

// Small images of every method, for the records of the picture targets.
struct SmallImages {
  // The WSQ stream comes from a default member initialiser; the other five are filled in the
  // constructor.
  std::string wsq = wsqStream(24, 20, 5);
  std::string jpeg, png, jp2, group4, tiff;
  SmallImages() {
    using namespace trelvo::testing;
    JpegParams gray;
    gray.width = 8;
    gray.height = 8;
    gray.components = 1;
    gray.input = JCS_GRAYSCALE;
    gray.stored = JCS_GRAYSCALE;
    // 64 grey samples for the 8 x 8 JPEG, i * 4, from 0 up to 252.
    for (int i = 0; i < 64; ++i) gray.samples.push_back(static_cast<std::uint8_t>(i * 4));
    jpeg = asText(jpeg_encode(gray));
    PngParams params;
    params.width = 6;
    params.height = 5;
    params.colour_type = 2;
    params.depth = 8;
    // 90 samples, 3 for each pixel of 6 x 5, valued i * 9 % 256.
    for (int i = 0; i < 6 * 5 * 3; ++i)
      params.samples.push_back(static_cast<std::uint16_t>(i * 9 % 256));
    png = asText(png_encode(params));
    jp2 = asText(openjpeg_encode(gray_test_image(8, 6, 8, 4), OPJ_CODEC_JP2));
    // The same 32 x 16 page gives both a bare Group 4 strip and a TIFF file coded with Group 4.
    const BilevelImage page = page_image(32, 16, 6);
    group4 = asText(tiff_group4_strip(page));
    TiffParams t;
    t.width = page.width;
    t.height = page.height;
    t.pixels = page.pixels;
    tiff = asText(libtiff_write_group4(t));
  }
};

// A Type-9 record in standard format with three minutiae, a core and two
// deltas, positions inside a finger image of some 40 x 30 pixels at 500 ppi.
Tagged minutiaeRecord(const std::string& idc, const std::string& format = "S") {
  // Each minutia is its number, a position string, "40" and "A", joined by US; the minutiae are
  // joined by RS.
  std::string minutiae;
  const char* const positions[] = {"00400030045", "01200100180", "00800140270"};
  for (int m = 0; m < 3; ++m) {
    if (m > 0) minutiae += RS;
    minutiae += std::to_string(m + 1) + US + positions[m] + US + "40" + US + "A";
  }
  // Fields 8 and 9 each hold two RS-separated entries.
  Tagged t9(9);
  t9.field(2, idc)
      .field(3, "0")
      .field(4, format)
      .field(5, "TST")
      .field(6, "01")
      .field(7, "U")
      .field(8, std::string("00800070") + RS + "01000050")
      .field(9, std::string("00400040") + RS + "01500120")
      .field(10, "3")
      .field(11, "0")
      .field(12, minutiae);
  return t9;
}

// A tagged finger image with resolution fields (SLC, HPS, VPS).
Tagged fingerImage(int type, const std::string& idc, int width, int height,
                   const std::string& image, const std::string& cga, const std::string& slc) {
  // An SLC of "2" writes 197 into fields 9 and 10, any other SLC writes 500; field 11 names the
  // compression and field 999 holds the image bytes.
  Tagged t(type);
  t.field(2, idc)
      .field(3, "0")
      .field(4, "SRC")
      .field(6, std::to_string(width))
      .field(7, std::to_string(height))
      .field(8, slc)
      .field(9, slc == "2" ? "197" : "500")
      .field(10, slc == "2" ? "197" : "500")
      .field(11, cga)
      .field(999, image);
  return t;
}

// One seed per group of methods: raw binary, WSQ, JPEG/PNG/JPEG 2000, Group 4, and Type 7.
void renderSeeds(const fs::path& dir) {
  const SmallImages img;
  put(dir, "raw-binary.an2",
      join({type1(cnt({{"3", "01"}, {"5", "02"}, {"6", "03"}, {"8", "04"}})),
            binaryRecord(fingerprintHeader(1, 0, {2}, 0, 8, 4, 0), rawPixels(8, 4)),
            binaryRecord(fingerprintHeader(2, 0, {3}, 0, 16, 2, 0), rawPixels(2, 2)),
            binaryRecord(fingerprintHeader(3, 0, {4}, 0, 16, 2, 0), rawPixels(16, 2)),
            binaryRecord(signatureHeader(4, 0, 0, 0, 8, 2), rawPixels(8, 2))}));
  put(dir, "wsq.an2",
      join({type1(cnt({{"4", "01"}, {"14", "02"}, {"15", "03"}})),
            binaryRecord(fingerprintHeader(1, 0, {1}, 1, 24, 20, 1), img.wsq),
            taggedImage(14, "02", img.wsq, "WSQ20"), taggedImage(15, "03", img.wsq, "WSQ")}));
  put(dir, "jpeg-png-jp2.an2",
      join({type1(cnt({{"10", "01"}, {"13", "02"}, {"16", "03"}, {"17", "04"}, {"99", "05"}})),
            taggedImage(10, "01", img.jpeg, "JPEGB"), taggedImage(13, "02", img.png, "PNG"),
            taggedImage(16, "03", img.jp2, "JP2L"), taggedImage(17, "04", img.jp2, "JP2"),
            taggedImage(99, "05", img.jpeg, "JPEGL")}));
  // The 32 x 16 page goes to Type 6 as a bare strip and to Type 8 as a TIFF file.
  put(dir, "group4.an2",
      join({type1(cnt({{"6", "01"}, {"8", "02"}})),
            binaryRecord(fingerprintHeader(1, 0, {1}, 1, 32, 16, 1), img.group4),
            binaryRecord(signatureHeader(2, 0, 1, 0, 32, 16), img.tiff)}));
  // Two Type-7 records with different final header arguments, 6 for the PNG image and 0 for the
  // raw one.
  put(dir, "type7-png-and-raw.an2",
      join({type1(cnt({{"7", "01"}, {"7", "02"}})),
            binaryRecord(userImageHeader(1, 0, 0, "PCN0000001", "IMR00000001", 6, 5, 6), img.png),
            binaryRecord(userImageHeader(2, 0, 0, "PCN0000002", "IMR00000002", 4, 4, 0),
                         rawPixels(4, 4))}));
}

// Each seed pairs Type-9 records with finger images of types 4, 13 or 14; the raw images are 40 x
// 30, the size the minutiae positions are placed in.
void overlaySeeds(const fs::path& dir) {
  const SmallImages img;
  put(dir, "type9-type4-raw.an2",
      join({type1(cnt({{"4", "1"}, {"9", "1"}})),
            binaryRecord(fingerprintHeader(1, 0, {1}, 0, 40, 30, 0), rawPixels(40, 30)),
            minutiaeRecord("1")}));
  put(dir, "type9-type14-wsq.an2",
      join({type1(cnt({{"9", "1"}, {"14", "1"}})), minutiaeRecord("1"),
            fingerImage(14, "1", 24, 20, img.wsq, "WSQ20", "1")}));
  // The second finger image uses SLC "2", so its densities are 197; its Type-9 record is written
  // in format "U" and not "S".
  put(dir, "type9-type13-per-cm.an2",
      join({type1(cnt({{"9", "2"}, {"9", "3"}, {"13", "2"}, {"13", "3"}})), minutiaeRecord("2"),
            minutiaeRecord("3", "U"), fingerImage(13, "2", 40, 30, rawPixels(40, 30), "NONE", "2"),
            fingerImage(13, "3", 6, 5, img.png, "PNG", "1")}));
  // Types 4, 13 and 14 appear together, with raw, JPEG and JP2 data.
  put(dir, "type9-three-finger-types.an2",
      join({type1(cnt({{"4", "1"}, {"9", "1"}, {"9", "2"}, {"13", "1"}, {"14", "1"}})),
            binaryRecord(fingerprintHeader(1, 0, {1}, 0, 16, 8, 0), rawPixels(16, 8)),
            minutiaeRecord("1"), minutiaeRecord("2"),
            fingerImage(13, "1", 8, 8, img.jpeg, "JPEGB", "1"),
            fingerImage(14, "1", 8, 6, img.jp2, "JP2", "1")}));
}

// The input of the edits target (its layout is described in fuzz_edits.cpp).
class Edits {
 public:
  // Opens an input that loads a file: byte 0x01, its length as 16 bits, then the file bytes.
  Edits& start(const std::string& file) {
    bytes_ += '\x01';
    number16(static_cast<int>(file.size()));
    bytes_ += file;
    return *this;
  }
  // Opens an input that starts from no file, with the single byte 0x00.
  Edits& startNew() {
    bytes_ += '\x00';
    return *this;
  }
  // Operation 0x00: type, IDC, field number and value length as 16 bits, then the value.
  Edits& text(int type, int idc, int field, const std::string& value) {
    bytes_ += '\x00';
    typeAndIdc(type, idc);
    number16(field);
    number16(static_cast<int>(value.size()));
    bytes_ += value;
    return *this;
  }
  // Operation 0x01 writes 0xFFFF where the field number goes, then the name length as one byte and
  // the name.
  Edits& textByName(int type, int idc, const std::string& name, const std::string& value) {
    bytes_ += '\x01';
    typeAndIdc(type, idc);
    number16(0xFFFF);
    bytes_ += static_cast<char>(name.size());
    bytes_ += name;
    number16(static_cast<int>(value.size()));
    bytes_ += value;
    return *this;
  }
  // key: 0-7 a compression name with code -1, 8-15 the code 0-7.
  Edits& image(int type, int idc, int key, int width, int height, const std::string& data) {
    // Operation 0x02: type, IDC, key byte, width, height and data length as 16 bits each, then the
    // data.
    bytes_ += '\x02';
    typeAndIdc(type, idc);
    bytes_ += static_cast<char>(key);
    number16(width);
    number16(height);
    number16(static_cast<int>(data.size()));
    bytes_ += data;
    return *this;
  }
  // Same layout as image, with key 0, zero sizes and a length of 0xFFFF, and no data bytes after
  // it.
  Edits& noImage(int type, int idc) {
    bytes_ += '\x03';
    typeAndIdc(type, idc);
    bytes_ += '\x00';
    number16(0);
    number16(0);
    number16(0xFFFF);
    return *this;
  }
  // Operation 0x04 carries only the type and IDC bytes.
  Edits& remove(int type, int idc) {
    bytes_ += '\x04';
    typeAndIdc(type, idc);
    return *this;
  }
  Edits& newFile() {
    bytes_ += '\x05';
    return *this;
  }
  Edits& reload() {
    bytes_ += '\x06';
    return *this;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  // Big-endian and only the low 16 bits are kept: 300 is written as 0x01 0x2C, and 70000 comes out
  // as 4464.
  void number16(int n) {
    bytes_ += static_cast<char>((n >> 8) & 0xFF);
    bytes_ += static_cast<char>(n & 0xFF);
  }
  // One byte each; a negative IDC is written as 255, and a type above 255 keeps only its low 8
  // bits.
  void typeAndIdc(int type, int idc) {
    bytes_ += static_cast<char>(type);
    bytes_ += static_cast<char>(idc < 0 ? 255 : idc);
  }
  std::string bytes_;
};

void editsSeeds(const fs::path& dir) {
  const SmallImages img;
  // Following the image key layout, 1 to 4 are compression names and 8 and 9 stand for codes 0 and
  // 1.
  enum { kNone = 0, kWsq20 = 1, kJpegb = 2, kJp2 = 3, kPng = 4, kCode0 = 8, kCode1 = 9 };
  // Starts from an empty file, adds text, named text and two images, then reloads twice with edits
  // in between.
  put(dir, "new-file.edits",
      Edits()
          .startNew()
          .text(1, 0, 4, "CRM")
          .text(2, 0, 30, "DOE, JOHN")
          .textByName(2, 0, "NAM", std::string("ROE") + RS + "RICHARD")
          .image(14, 5, kWsq20, 0, 0, img.wsq)
          .image(4, 9, kCode0, 8, 4, rawPixels(8, 4))
          .reload()
          .text(14, 1, 20, "COMMENT")
          .remove(2, 0)
          .text(4, 2, 6, "12")
          .reload()
          .bytes());
  put(dir, "type9-type14.edits",
      Edits()
          .start(join({type1(cnt({{"2", "0"}, {"9", "1"}, {"14", "1"}})), type2("0"),
                       minutiaeRecord("1"), fingerImage(14, "1", 24, 20, img.wsq, "WSQ20", "1")}))
          .text(9, 1, 10, "2")
          .textByName(14, 1, "CGA", "NONE")
          .image(14, 1, kPng, 0, 0, img.png)
          .image(10, 7, kJpegb, 0, 0, img.jpeg)
          .text(1, 0, 12, "20.00")
          .remove(9, 1)
          .reload()
          .bytes());
  // Pictures made at the first reload, then edits of what the Type-9
  // picture is made of, each followed by a reload that compares.
  std::string moved = std::string("1") + US + "00200010090" + US + "40" + US + "A";
  // The replacement image has 1200 bytes of 0x10, one for each pixel of the 40 x 30 Type-4 image.
  put(dir, "type9-picture-then-edits.edits",
      Edits()
          .start(join({type1(cnt({{"4", "1"}, {"9", "1"}})),
                       binaryRecord(fingerprintHeader(1, 0, {1}, 0, 40, 30, 0), rawPixels(40, 30)),
                       minutiaeRecord("1")}))
          .reload()
          .text(9, 1, 12, moved)
          .reload()
          .image(4, 1, kCode0, 40, 30, std::string(40 * 30, '\x10'))
          .reload()
          .text(1, 0, 12, "10.00")
          .reload()
          .text(9, 1, 4, "U")
          .bytes());
  // Edits text and images of the four binary types, removes Type 3, then clears the image of a
  // Type-7 record that the loaded file does not include.
  put(dir, "binary-records.edits",
      Edits()
          .start(join({type1(cnt({{"3", "1"}, {"5", "2"}, {"6", "3"}, {"8", "4"}})),
                       binaryRecord(fingerprintHeader(1, 0, {2}, 0, 8, 4, 0), rawPixels(8, 4)),
                       binaryRecord(fingerprintHeader(2, 0, {3}, 0, 16, 2, 0), rawPixels(2, 2)),
                       binaryRecord(fingerprintHeader(3, 0, {4}, 0, 16, 2, 0), rawPixels(2, 2)),
                       binaryRecord(signatureHeader(4, 0, 1, 0, 32, 16), img.tiff)}))
          .text(3, 1, 6, "4")
          .textByName(5, 2, "FGP2", "7")
          .image(6, 3, kCode1, 32, 16, img.group4)
          .image(8, 4, kCode0, 8, 2, rawPixels(2, 2))
          .remove(3, 1)
          .noImage(7, 0)
          .reload()
          .bytes());
  // After the new-file step, the text edit uses IDC -1, which is written as the byte 255.
  put(dir, "tagged-types.edits",
      Edits()
          .start(join(
              {type1(cnt(
                   {{"10", "1"}, {"13", "2"}, {"15", "3"}, {"16", "4"}, {"17", "5"}, {"99", "6"}})),
               taggedImage(10, "1", rawPixels(4, 2)), taggedImage(13, "2", rawPixels(4, 2)),
               taggedImage(15, "3", rawPixels(4, 2)), taggedImage(16, "4", rawPixels(4, 2)),
               taggedImage(17, "5", rawPixels(4, 2)), taggedImage(99, "6", rawPixels(4, 2))}))
          .image(99, 6, kPng, 0, 0, img.png)
          .textByName(16, 4, "CGA", "PNG")
          .image(17, 5, kJp2, 0, 0, img.jp2)
          .remove(15, 3)
          .text(13, 2, 998, "X")
          .newFile()
          .text(2, -1, 3, "0001")
          .reload()
          .bytes());
}

}  // namespace

// Exactly one argument is accepted, with exit code 2 otherwise; each target's seeds go to
// <root>/<target>/seeds.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: trelvo_make_fuzz_seeds FUZZ_DIR\n");
    return 2;
  }
  const fs::path root(argv[1]);
  loaderSeeds(root / "loader" / "seeds");
  wsqSeeds(root / "wsq" / "seeds");
  group4Seeds(root / "group4" / "seeds");
  jp2Seeds(root / "jp2" / "seeds");
  mediaSeeds(root);
  renderSeeds(root / "render" / "seeds");
  overlaySeeds(root / "overlay" / "seeds");
  editsSeeds(root / "edits" / "seeds");
  return 0;
}
