// trelvo image and trelvo images, run as a user runs them: the PNG files they
// write hold the records' pixels.
#include <png.h>

#include <cstring>

#include "process.h"

namespace nist_test {
namespace {

// Holds a decoded PNG as packed red, green and blue bytes, three per pixel, rows top first with no
// padding between them.
struct Png {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

// Reads a PNG file through libpng's simplified API: the struct must be zeroed and its version set
// before the header is read. The format is set to RGB only after that, so gray or palette files
// are converted to three bytes a pixel. Returns false when the header cannot be read or the pixel
// decode fails.
bool readPng(const std::string& path, Png& out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  // PNG_IMAGE_SIZE reads the format set above, so for 800 x 768 this is 800 * 768 * 3 bytes; a row
  // stride of 0 in the finish call means rows packed back to back.
  out.rgb.assign(PNG_IMAGE_SIZE(image), 0);
  const bool ok = png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

// Every test here runs the command-line tool on corpus files, so each one is skipped when the
// corpus folder is absent; corpus builds the full path of a corpus file.
class ImageCliTest : public testing::Test {
 protected:
  void SetUp() override { SKIP_WITHOUT_CORPUS(); }
  std::string corpus(const char* name) { return (corpusDir() / name).string(); }
};

TEST_F(ImageCliTest, ImageWritesTheRecordsPixels) {
  TempFolder out("cli-image");
  const std::string target = (out.path() / "finger.png").string();
  // Runs the tool as a separate process with the file, the record type, the IDC and the output
  // path.
  const ProcessResult r =
      run(TRELVO_CLI, {"image", corpus("type-9-14-std.an2"), "14", "1", target});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Type-14 record 1: 800x768 written to " + target + "\n");
  Png png;
  ASSERT_TRUE(readPng(target, png));
  ASSERT_EQ(png.width, 800);
  ASSERT_EQ(png.height, 768);
  // Raw 8-bit pixels: the PNG is the field itself, in gray.
  ASSERT_EQ(ReadNISTFromFile(corpus("type-9-14-std.an2").c_str()), 1);
  // The same field is read back through the library in this process, so the PNG is compared with
  // the record's raw bytes.
  const unsigned char* field = ReadRecordBinaryField(14, 1);
  ASSERT_NE(field, nullptr);
  long wrong = 0;
  // Each field byte must appear in all three channels of its PNG pixel: a byte 0x80 must come out
  // as 0x80, 0x80, 0x80. The loop reads 800 * 768 field bytes.
  for (std::size_t i = 0; i < 800u * 768u; ++i)
    if (png.rgb[3 * i] != field[i] || png.rgb[3 * i + 1] != field[i] ||
        png.rgb[3 * i + 2] != field[i])
      ++wrong;
  EXPECT_EQ(wrong, 0);
}

TEST_F(ImageCliTest, ImageWithoutAPictureFails) {
  TempFolder out("cli-image");
  const std::string target = (out.path() / "none.png").string();
  // Type-2 record 0 exists but has no image; the tool's error line is "trelvo: <path>: " followed
  // by the message.
  const ProcessResult noImage = run(TRELVO_CLI, {"image", corpus("type-5.an2"), "2", "0", target});
  EXPECT_NE(noImage.exit_code, 0);
  EXPECT_EQ(noImage.err, "trelvo: " + corpus("type-5.an2") + ": Type-2 record 0 holds no image data\n");
  // IDC 7 names no Type-5 record, and the library's own not-found text is passed through
  // unchanged.
  const ProcessResult noRecord = run(TRELVO_CLI, {"image", corpus("type-5.an2"), "5", "7", target});
  EXPECT_NE(noRecord.exit_code, 0);
  EXPECT_EQ(noRecord.err, "trelvo: " + corpus("type-5.an2") +
                              ": Error: Type-5 record with supplied IDC (Image Designation "
                              "Character) = 7 was not found in NIST file.\n");
  // Neither failing run may leave an output file behind.
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(ImageCliTest, ImagesWritesEveryImageOfTheFile) {
  TempFolder out("cli-images");
  const std::string dir = (out.path() / "slaps").string();
  // The images command writes one PNG per image record into the folder, named by type and IDC as
  // listed below.
  const ProcessResult r = run(TRELVO_CLI, {"images", corpus("type-4-14-slaps.an2"), dir});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Only the summary text is checked, as a substring of the whole output.
  EXPECT_NE(r.out.find("3 images written to " + dir), std::string::npos) << r.out;
  struct Expect {
    const char* name;
    int width, height;
  } expected[] = {{"type-4-idc-1.png", 1608, 1000},
                  {"type-4-idc-2.png", 1572, 1000},
                  {"type-14-idc-3.png", 804, 1000}};
  for (const Expect& e : expected) {
    // Puts the file name on any failure inside this iteration.
    SCOPED_TRACE(e.name);
    Png png;
    ASSERT_TRUE(readPng((std::filesystem::path(dir) / e.name).string(), png));
    EXPECT_EQ(png.width, e.width);
    EXPECT_EQ(png.height, e.height);
  }
}

}  // namespace
}  // namespace nist_test
