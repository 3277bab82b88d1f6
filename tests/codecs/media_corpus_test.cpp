// The JPEG and PNG images of the corpus files, found by their signatures and
// decoded from there on (the decoders stop at the end of their image).
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/codec.h"
#include "media_fixtures.h"

namespace trelvo::codecs {
namespace {

using testing::ByteVector;

ByteVector read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVector((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::filesystem::path> corpus_files() {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path dir(TRELVO_CORPUS_DIR);
  std::error_code ec;
  for (const auto& sub : {dir, dir / "2011"}) {
    for (const auto& e : std::filesystem::directory_iterator(sub, ec)) {
      if (e.path().extension() == ".an2") files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::size_t> find_all(const ByteVector& data, const ByteVector& signature) {
  std::vector<std::size_t> at;
  for (auto it = data.begin();
       (it = std::search(it, data.end(), signature.begin(), signature.end())) != data.end(); ++it) {
    at.push_back(static_cast<std::size_t>(it - data.begin()));
  }
  return at;
}

// libpng alone: expanded to 8-bit RGB (the corpus images have no alpha).
std::vector<std::uint8_t> libpng_rgb(const ByteVector& stream, int& width, int& height,
                                     bool& alpha) {
  struct Source {
    const ByteVector* bytes;
    std::size_t at;
  } source{&stream, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_read_fn(png, &source, [](png_structp p, png_bytep out, size_t n) {
    auto* src = static_cast<Source*>(png_get_io_ptr(p));
    if (n > src->bytes->size() - src->at) png_error(p, "end of data");
    std::memcpy(out, src->bytes->data() + src->at, n);
    src->at += n;
  });
  png_read_info(png, info);
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  width = static_cast<int>(png_get_image_width(png, info));
  height = static_cast<int>(png_get_image_height(png, info));
  alpha = png_get_channels(png, info) == 4;
  const std::size_t row = png_get_rowbytes(png, info);
  std::vector<std::uint8_t> pixels(row * static_cast<std::size_t>(height));
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < height; ++y)
      png_read_row(png, pixels.data() + row * static_cast<std::size_t>(y), nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return pixels;
}

struct Known {
  const char* file;
  int width;
  int height;
};

TEST(MediaCorpus, EveryJpegAndPngImageDecodesLikeTheLibraries) {
  const auto files = corpus_files();
  if (files.empty()) GTEST_SKIP() << "corpus not found in " << TRELVO_CORPUS_DIR;
  // Sizes of the streams. The Type-16 record of rec01_rec02_rec16 states a
  // height of 24 (its field 16.007, equal to its bits per pixel) for a
  // JPEG stream 208 rows high.
  const std::vector<Known> known = {{"type-10-branded-tattoo-mark.an2", 640, 400},
                                    {"rec01_rec02_rec16.nst.an2", 243, 208},
                                    {"type-17-iris.an2", 449, 312}};
  int jpegs = 0, pngs = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const ByteVector file = read_file(path);
    for (std::size_t at : find_all(file, {0xFF, 0xD8, 0xFF})) {
      SCOPED_TRACE("JPEG at " + std::to_string(at));
      const ByteVector stream(file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
      const Decoded d = decode_jpeg(Bytes(stream.data(), stream.size()), {}, discardSink());
      ASSERT_TRUE(d.ok()) << d.code;
      const auto ref = testing::jpeg_reference(stream, JCS_RGB);
      ASSERT_EQ(d.image.width(), ref.width);
      ASSERT_EQ(d.image.height(), ref.height);
      for (int y = 0; y < ref.height; ++y) {
        for (int x = 0; x < ref.width; ++x) {
          const std::uint8_t* p = d.image.row(y) + 3 * x;
          const std::uint8_t* q =
              ref.samples.data() +
              3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(ref.width) +
                   static_cast<std::size_t>(x));
          ASSERT_TRUE(p[0] == q[2] && p[1] == q[1] && p[2] == q[0]) << "pixel " << x << "," << y;
        }
      }
      const ImageSize size = probe_jpeg(Bytes(stream.data(), stream.size()));
      EXPECT_TRUE(size.ok() && size.width == ref.width && size.height == ref.height);
      for (const auto& k : known) {
        if (path.filename() == k.file) {
          EXPECT_EQ(d.image.width(), k.width);
          EXPECT_EQ(d.image.height(), k.height);
        }
      }
      ++jpegs;
    }
    for (std::size_t at : find_all(file, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) {
      SCOPED_TRACE("PNG at " + std::to_string(at));
      const ByteVector stream(file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
      const Decoded d = decode_png(Bytes(stream.data(), stream.size()), {}, discardSink());
      ASSERT_TRUE(d.ok()) << d.code;
      int width = 0, height = 0;
      bool alpha = false;
      const auto ref = libpng_rgb(stream, width, height, alpha);
      ASSERT_FALSE(alpha) << "the comparison below is for opaque images";
      ASSERT_EQ(d.image.width(), width);
      ASSERT_EQ(d.image.height(), height);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const std::uint8_t* p = d.image.row(y) + 3 * x;
          const std::uint8_t* q =
              ref.data() + 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                static_cast<std::size_t>(x));
          ASSERT_TRUE(p[0] == q[2] && p[1] == q[1] && p[2] == q[0]) << "pixel " << x << "," << y;
        }
      }
      const ImageSize size = probe_png(Bytes(stream.data(), stream.size()));
      EXPECT_TRUE(size.ok() && size.width == width && size.height == height);
      for (const auto& k : known) {
        if (path.filename() == k.file) {
          EXPECT_EQ(width, k.width);
          EXPECT_EQ(height, k.height);
        }
      }
      ++pngs;
    }
  }
  // The files the corpus lists: three JPEG records and the 2011 file's, two PNG.
  EXPECT_GE(jpegs, 4);
  EXPECT_GE(pngs, 2);
}

}  // namespace
}  // namespace trelvo::codecs
