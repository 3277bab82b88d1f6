// Every image of the reference transactions through the render path: each
// bitmap has its record's size; JPEG and PNG pixels equal what libjpeg and
// libpng decode from the same field; the WSQ finger keeps its quality; the
// Group 4 signature inside its TIFF wrapper matches libtiff's own decode.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "image_test_support.h"
#include "layout/compression.h"
#include "wsq_test_encoder.h"

namespace image_test {
namespace {

namespace fs = std::filesystem;

// Record types these tests treat as able to carry an image; Types 1, 2, 9, 11 and 12 are left out.
constexpr int kImageTypes[] = {3, 4, 5, 6, 7, 8, 10, 13, 14, 15, 16, 17, 99};

// Lists every .an2 file directly in the corpus folder, plus one file from the 2011 subfolder that
// the non-recursive iterator cannot reach. Sorting keeps the order of traces and printed counts
// the same on every file system. The folder must exist, because directory_iterator throws
// otherwise; each caller runs SKIP_WITHOUT_CORPUS first.
std::vector<fs::path> corpusFiles() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(corpusDir()))
    if (entry.path().extension() == ".an2") files.push_back(entry.path());
  files.push_back(corpusDir() / "2011" / "all-types.an2");
  std::sort(files.begin(), files.end());
  return files;
}

// Reads a text field by mnemonic, with field number -1 as valueByName uses it. An absent field
// becomes an empty string, so comparisons still work.
std::string field(int type, int idc, const char* name) {
  const char* v = ReadRecordTxtField(type, idc, -1, name);
  return v ? v : "";
}

// Type-8 holds its compression in SRT, Types 3 to 7 in GCA and the tagged types in CGA. The text
// found is what chooseImageMethod receives below.
std::string compressionOf(int type, int idc) {
  return field(type, idc, type == 8 ? "SRT" : type <= 7 ? "GCA" : "CGA");
}

// Copies the image field; a null pointer or a size of 0 or less gives an empty vector.
std::vector<std::uint8_t> binaryField(int type, int idc) {
  const int size = ReadSizeOfRecordBinaryField(type, idc);
  const unsigned char* p = ReadRecordBinaryField(type, idc);
  return p && size > 0 ? std::vector<std::uint8_t>(p, p + size) : std::vector<std::uint8_t>{};
}

// ------------------------------------------------------------ references

struct RgbImage {
  int width = 0, height = 0;
  // Unlike Picture, these rows have no padding and the channels are in red, green, blue order.
  std::vector<std::uint8_t> rgb;  // row-major, red, green, blue
  Bgr at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                           static_cast<std::size_t>(x)) *
                          3;
    // Reverses the channel order so that the result compares directly with Picture::at.
    return {rgb[i + 2], rgb[i + 1], rgb[i]};
  }
};

// mgr must stay the first member: libjpeg hands back a pointer to mgr, which error_exit casts to
// the whole JpegError to reach jump.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// Decodes JPEG bytes with libjpeg as the reference picture. Errors longjmp back to the setjmp
// below instead of reaching libjpeg's default exit, and warnings are silenced. A decode failure
// returns false after the decompressor is destroyed.
bool libjpegDecode(const std::vector<std::uint8_t>& bytes, RgbImage& out) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = [](j_common_ptr c) {
    std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1);
  };
  err.mgr.output_message = [](j_common_ptr) {};
  // setjmp returns 0 on the first pass and non-zero only when error_exit jumps back here.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Set between reading the header and starting the decompression, so a gray JPEG also comes out
  // as three channels.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  out.width = static_cast<int>(cinfo.output_width);
  out.height = static_cast<int>(cinfo.output_height);
  out.rgb.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3, 0);
  // Decodes one scanline per call, straight into its row at output_scanline * width * 3.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.rgb.data() + static_cast<std::size_t>(cinfo.output_scanline) *
                                        static_cast<std::size_t>(out.width) * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// Decodes like readPng, but from memory; the white background is what any alpha channel is blended
// onto, because the RGB output keeps no alpha.
bool libpngDecode(const std::vector<std::uint8_t>& bytes, RgbImage& out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  image.format = PNG_FORMAT_RGB;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb.assign(PNG_IMAGE_SIZE(image), 0);
  png_color white{255, 255, 255};
  const bool ok = png_image_finish_read(&image, &white, out.rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

// libtiff's decode of a TIFF held in memory (through a temporary file).
bool libtiffDecode(const std::vector<std::uint8_t>& bytes, RgbImage& out) {
  // The process id in the name keeps test processes running side by side from writing the same
  // temporary file; TIFFOpen here is given a path, so the bytes go through a file.
  const fs::path path =
      fs::temp_directory_path() / ("trelvo-sig-" + std::to_string(getpid()) + ".tif");
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // Passing a null handler silences libtiff warnings on stderr.
  TIFFSetWarningHandler(nullptr);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  bool ok = false;
  if (tif) {
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(w) * h);
    // ORIENTATION_TOPLEFT gives rows top first, as Picture has them; each raster word packs one
    // pixel, and TIFFGetR, TIFFGetG and TIFFGetB take its channels apart, leaving alpha out.
    if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
      out.width = static_cast<int>(w);
      out.height = static_cast<int>(h);
      out.rgb.clear();
      for (std::uint32_t px : raster) {
        out.rgb.push_back(static_cast<std::uint8_t>(TIFFGetR(px)));
        out.rgb.push_back(static_cast<std::uint8_t>(TIFFGetG(px)));
        out.rgb.push_back(static_cast<std::uint8_t>(TIFFGetB(px)));
      }
      ok = true;
    }
    TIFFClose(tif);
  }
  // The temporary file is removed whether or not the decode worked.
  fs::remove(path);
  return ok;
}

// Returns -1 when the sizes differ, so a size mismatch fails the EXPECT_EQ against 0 with a value
// distinct from any pixel count.
long differingPixels(const Picture& p, const RgbImage& ref) {
  if (p.width != ref.width || p.height != ref.height) return -1;
  long wrong = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (p.at(x, y) != ref.at(x, y)) ++wrong;
  return wrong;
}

// ------------------------------------------------------------ the tests

using CorpusRenderTest = RenderTest;

// Renders every image record of every corpus file, checks the size against the record's HLL and
// VLL, and counts both the pictures and the records whose compression names no method.
TEST_F(CorpusRenderTest, EveryImageHasItsRecordsSize) {
  SKIP_WITHOUT_CORPUS();
  int images = 0, withoutMethod = 0;
  for (const fs::path& path : corpusFiles()) {
    SCOPED_TRACE(path.filename().string());
    ASSERT_EQ(ReadNISTFromFile(path.c_str()), 1) << lastError();
    for (int type : kImageTypes) {
      if (!CheckIfRecordTypeExists(type)) continue;
      for (int i = 1; i <= ReadNumberOfRecords(type); ++i) {
        const int idc = ReadIDCofRecord(type, i);
        SCOPED_TRACE("Type-" + std::to_string(type) + " IDC " + std::to_string(idc) + " " +
                     compressionOf(type, idc));
        const HBITMAP handle = CreateHBITMAPfromRecordBinaryField(type, idc);
        // Checked before the method test, so even a record that gets no picture must leave the
        // status at OK.
        EXPECT_EQ(lastError(), kOk);
        // A compression value that names no method (the user-defined Type-7
        // header and the Type-99 record of all-types.an2) gives no picture.
        const trelvo::ImageMethod method =
            trelvo::chooseImageMethod(type, compressionOf(type, idc)).method;
        // Clear means no picture and no message.
        if (method == trelvo::ImageMethod::Clear) {
          EXPECT_EQ(handle, nullptr);
          ++withoutMethod;
          continue;
        }
        const Picture p = picture(handle);
        ASSERT_TRUE(p.valid);
        EXPECT_EQ(p.bpp, 24);
        // Compared as text, so the HLL field must hold the width in plain digits.
        EXPECT_EQ(std::to_string(p.width), field(type, idc, "HLL"));
        // One record states a height its JPEG does not have: the stream's
        // own 208 rows are shown (libjpeg decodes the same, see below).
        const bool vllDisagrees = path.filename() == "rec01_rec02_rec16.nst.an2" && type == 16;
        // The expected height comes from the stream for that one record and from VLL for every
        // other.
        EXPECT_EQ(std::to_string(p.height), vllDisagrees ? "208" : field(type, idc, "VLL"));
        if (vllDisagrees) {
          EXPECT_EQ(field(type, idc, "VLL"), "24");
        }
        ++images;
      }
    }
  }
  // Prints the counts so a change in them is visible in the test log.
  std::printf("%d corpus images decoded to their records' sizes, %d records without a method\n",
              images, withoutMethod);
  // Both counts are fixed by the present corpus; adding or removing a corpus file changes them.
  EXPECT_EQ(images, 19);
  EXPECT_EQ(withoutMethod, 2);
}

// Each image type of each real file decodes to the same pictures, messages
// and status on one thread as on several.
TEST_F(CorpusRenderTest, ThreadsChangeNeitherPicturesNorMessages) {
  SKIP_WITHOUT_CORPUS();
  for (const fs::path& path : corpusFiles()) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty()) << path;
    for (int type : kImageTypes) {
      // decodeType reloads the file for each type, so it is loaded again here before asking
      // whether this type exists.
      if (load(bytes) != 1 || !CheckIfRecordTypeExists(type)) continue;
      SCOPED_TRACE(path.filename().string() + " Type-" + std::to_string(type));
      // decodeType sets the thread count, decodes, and restores the earlier count, so the two runs
      // differ only in using 1 thread or 4.
      const TypeDecode one = decodeType(bytes, type, 1);
      const TypeDecode many = decodeType(bytes, type, 4);
      EXPECT_EQ(many.transcript, one.transcript);
      EXPECT_EQ(many.status, one.status);
      // Compared inside EXPECT_TRUE, so a failure does not print the pictures' bytes.
      EXPECT_TRUE(many.pictures == one.pictures);
    }
  }
}

// Compares the library's pixels for each JPEG and PNG record of the tagged types with what libjpeg
// or libpng decodes from the same field bytes.
TEST_F(CorpusRenderTest, JpegAndPngPixelsEqualTheLibraries) {
  SKIP_WITHOUT_CORPUS();
  int compared = 0;
  for (const fs::path& path : corpusFiles()) {
    SCOPED_TRACE(path.filename().string());
    ASSERT_EQ(ReadNISTFromFile(path.c_str()), 1);
    for (int type : kImageTypes) {
      // The binary Types 3 to 8 never hold the compression texts tested below.
      if (type <= 8 || !CheckIfRecordTypeExists(type)) continue;
      for (int i = 1; i <= ReadNumberOfRecords(type); ++i) {
        const int idc = ReadIDCofRecord(type, i);
        const std::string cga = compressionOf(type, idc);
        // JPEGL goes through libjpeg as well, like JPEGB.
        if (cga != "JPEGB" && cga != "JPEGL" && cga != "PNG") continue;
        SCOPED_TRACE("Type-" + std::to_string(type) + " IDC " + std::to_string(idc) + " " + cga);
        RgbImage ref;
        const std::vector<std::uint8_t> bytes = binaryField(type, idc);
        ASSERT_TRUE(cga == "PNG" ? libpngDecode(bytes, ref) : libjpegDecode(bytes, ref));
        EXPECT_EQ(differingPixels(picture(CreateHBITMAPfromRecordBinaryField(type, idc)), ref), 0);
        ++compared;
      }
    }
  }
  // At least four comparisons must have run, so the test cannot pass by skipping every record.
  EXPECT_GE(compared, 4);
}

TEST_F(CorpusRenderTest, SignatureInItsTiffWrapperMatchesLibtiff) {
  SKIP_WITHOUT_CORPUS();
  ASSERT_EQ(ReadNISTFromFile((corpusDir() / "type-8-sig-fax.an2").c_str()), 1);
  RgbImage ref;
  // The whole binary field is the TIFF file that is handed to libtiff.
  ASSERT_TRUE(libtiffDecode(binaryField(8, 1), ref));
  const Picture p = picture(CreateHBITMAPfromRecordBinaryField(8, 1));
  ASSERT_TRUE(p.valid) << lastError();
  EXPECT_EQ(differingPixels(p, ref), 0);
  // Black ink on a white page: mostly white, some black, nothing else.
  long black = 0, white = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const Bgr c = p.at(x, y);
      black += c == Bgr{0, 0, 0};
      white += c == Bgr{255, 255, 255};
    }
  // Every pixel is either pure black or pure white.
  EXPECT_EQ(black + white, static_cast<long>(p.width) * p.height);
  EXPECT_GT(black, 100);
  // The page is mostly white: more than four white pixels for each black one.
  EXPECT_GT(white, 4 * black);
}

// gray returns -1 for any pixel whose three channels differ, so ASSERT_GE(v, 0) proves that every
// pixel came out gray.
TEST_F(CorpusRenderTest, UncompressedSignatureIsBlackOnWhite) {
  SKIP_WITHOUT_CORPUS();
  // SRT 0, 200 x 60, but three bytes per pixel: shown as the gray pixels they are.
  ASSERT_EQ(ReadNISTFromFile((corpusDir() / "type-8-sig-raw.an2").c_str()), 1);
  ASSERT_EQ(ReadSizeOfRecordBinaryField(8, 1), 200 * 60 * 3);
  const Picture p = picture(CreateHBITMAPfromRecordBinaryField(8, 1));
  ASSERT_TRUE(p.valid);
  long dark = 0, light = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const int v = p.gray(x, y);
      ASSERT_GE(v, 0);
      dark += v < 64;
      light += v > 192;
    }
  EXPECT_GT(dark, 100);
  // A signature is mostly background: more than ten light pixels for each dark one.
  EXPECT_GT(light, 10 * dark);
}

// Wraps the corpus WSQ stream in a Type-13 record built in code and measures PSNR against the
// original PNG; exact pixels are not expected.
TEST_F(CorpusRenderTest, WsqFingerThroughARecord) {
  SKIP_WITHOUT_CORPUS();
  const std::string stream = readFile(corpusDir() / "wsq" / "finger-344x370.wsq");
  RgbImage original;
  // The lambda reads the PNG file into a byte vector and is called on the spot.
  ASSERT_TRUE(libpngDecode(
      [] {
        const std::string s = readFile(corpusDir() / "wsq" / "finger-344x370-original.png");
        return std::vector<std::uint8_t>(s.begin(), s.end());
      }(),
      original));
  ASSERT_EQ(load(fileOf({{"13", "1"}}, {imageRecord(13, 1, "WSQ20", 344, 370, stream)})), 1);
  const Picture p = picture(CreateHBITMAPfromRecordBinaryField(13, 1));
  ASSERT_TRUE(p.valid);
  ASSERT_EQ(p.width, 344);
  ASSERT_EQ(p.height, 370);
  std::vector<std::uint8_t> got, want;
  for (int y = 0; y < 370; ++y)
    for (int x = 0; x < 344; ++x) {
      got.push_back(static_cast<std::uint8_t>(p.gray(x, y)));
      // The original's green channel is taken as its gray level.
      want.push_back(static_cast<std::uint8_t>(original.at(x, y).g));
    }
  const double psnr = wsqtest::psnr(got.data(), want.data(), got.size());
  std::printf("finger-344x370.wsq through a Type-13 record: PSNR %.2f dB\n", psnr);
  // The same 30 dB floor that FingerReachesItsQualityThroughTheRecord applies to the small test
  // finger.
  EXPECT_GE(psnr, 30.0);
}

}  // namespace
}  // namespace image_test
