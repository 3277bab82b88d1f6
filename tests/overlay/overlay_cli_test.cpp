// trelvo image FILE 9 IDC OUT.png: the minutiae picture as a PNG file.
#include <png.h>

#include <cstring>

#include "process.h"

namespace nist_test {
namespace {

TEST(OverlayCli, ImageOfAType9RecordIsTheFingerWithItsMinutiae) {
  SKIP_WITHOUT_CORPUS();
  TempFolder out("cli-overlay");
  const std::string file = (corpusDir() / "type-9-14-std.an2").string();
  const std::string target = (out.path() / "minutiae.png").string();
  const ProcessResult r = run(TRELVO_CLI, {"image", file, "9", "1", target});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Type-9 record 1: 800x768 written to " + target + "\n");

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, target.c_str()));
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  png_image_free(&image);
  ASSERT_EQ(image.width, 800u);
  ASSERT_EQ(image.height, 768u);
  auto at = [&](int x, int y) {
    const std::uint8_t* p = &rgb[3 * (static_cast<std::size_t>(y) * 800 + x)];
    return std::vector<int>{p[0], p[1], p[2]};
  };
  // Minutia 001 at X 2195, Y 2030, Theta 101, 197 pixels per cm: (432, 369),
  // its line starting there towards the lower right; the disc yellow beside it.
  EXPECT_EQ(at(432, 369), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(at(431, 368), (std::vector<int>{255, 255, 0}));
  // The delta's triangle, top corner at (432, 446 - 6).
  EXPECT_EQ(at(432, 440), (std::vector<int>{0, 128, 0}));
}

}  // namespace
}  // namespace nist_test
