// Heap use of a decode: on a thread's first decode the coefficient array (2
// bytes per pixel), the rings of rows of the streamed reconstruction and the
// output; on its next decodes of frames no larger, only the output and the
// reconstruction's plan, since the work blocks stay with the thread. The two
// blocks may be rounded up to whole 2 MiB pages while each stays within 3.5
// bytes per pixel: with the output, 8 bytes per pixel at most. A frame
// rebuilt from whole images works in 8 bytes per pixel besides the output,
// and blocks above the size kept go back when the decode ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "alloc_counter.h"
#include "wsq/wsq_internal.h"
#include "wsq_test_encoder.h"
#include "wsq_test_util.h"

namespace w = trelvo::wsq;

namespace {

// Bytes of the decoder's own small allocations (tables, code lists, the
// NIST_COM lists, the reconstruction's plan of about 200 KB) and of the
// allocator's rounding of the three large blocks (up to a page each).
constexpr std::size_t kSlack = 256 * 1024;

struct Use {
  std::size_t peak = 0;   // highest use during the decode
  std::size_t after = 0;  // use after it, the output released
  std::size_t npix = 0;
};

Use decode_use(const std::vector<std::uint8_t>& stream, const w::WsqLimits& limits = {}) {
  trelvo::CollectingSink sink;
  const std::size_t base = wsqtest::alloc::reset_peak();
  Use use;
  {
    const w::WsqImage image = w::wsq_decode_mem(stream.data(), stream.size(), sink, limits);
    use.peak = wsqtest::alloc::peak() - base;
    EXPECT_EQ(image.code, 0) << sink.joined();
    use.npix = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  }
  use.after = wsqtest::alloc::current() - base;
  return use;
}

void check(const std::vector<std::uint8_t>& stream, const char* what) {
  w::wsq_release_work_memory();
  const Use first = decode_use(stream);
  const std::size_t npix = first.npix;
  std::printf("%s: %zu pixels, first decode peak %.4f bytes per pixel\n", what, npix,
              static_cast<double>(first.peak) / static_cast<double>(npix));
  // The rings take about 1 byte per pixel on these frames: with the
  // coefficients and the output, within 8 bytes per pixel even where both
  // blocks are rounded up to large pages, and below the 9 of two float
  // images and the output.
  EXPECT_LE(first.peak, 8 * npix) << what;
  EXPECT_GE(first.peak, 3 * npix) << "coefficients and output are both counted";
  EXPECT_GE(first.after, 2 * npix) << "the work blocks stay with the thread";
  EXPECT_LE(first.after, 7 * npix) << what;

  // The next decode on this thread allocates its output only, and the use
  // does not grow from one decode to the next.
  for (int i = 0; i < 3; ++i) {
    const Use next = decode_use(stream);
    EXPECT_LE(next.peak, npix + kSlack) << what << ", decode " << i + 2;
    EXPECT_LE(next.after, kSlack) << what << ", decode " << i + 2;
  }
  w::wsq_release_work_memory();
  EXPECT_LE(decode_use(stream).peak, 8 * npix);
  w::wsq_release_work_memory();
}

}  // namespace

TEST(WsqMemory, SyntheticStream) {
  check(wsqtest::encode(wsqtest::ridge_image(800, 750), 800, 750), "synthetic 800x750");
}

TEST(WsqMemory, FramesAboveTheKeptSizeAreReleased) {
  // 2304 x 2048 pixels rebuilt from whole float images (the test hook): 18.9
  // MB each, above the 16 MiB kept.
  const auto stream = wsqtest::encode(wsqtest::ridge_image(2304, 2048), 2304, 2048);
  w::wsq_release_work_memory();
  const std::size_t base = wsqtest::alloc::current();
  w::wsq_use_whole_images(true);
  const Use use = decode_use(stream);
  w::wsq_use_whole_images(false);
  EXPECT_LE(use.after, kSlack) << "nothing kept after the decode";
  EXPECT_LE(use.peak, 9 * use.npix + kSlack);
  EXPECT_GE(use.peak, 9 * use.npix) << "two float images and the output";
  EXPECT_LE(wsqtest::alloc::current(), base + kSlack);
  // The same frame streamed, on one thread and in two parts on two: its
  // blocks (9.4 MB of coefficients and the rings, those of each part) are
  // kept.
  for (unsigned threads : {1u, 2u}) {
    w::WsqLimits limits;
    limits.threads = threads;
    w::wsq_release_work_memory();
    const Use streamed = decode_use(stream, limits);
    EXPECT_LE(streamed.peak, 5 * streamed.npix) << threads << " threads";
    EXPECT_GE(streamed.after, 2 * streamed.npix) << threads << " threads";
  }
  w::wsq_release_work_memory();
  EXPECT_LE(wsqtest::alloc::current(), base + kSlack);
}
TEST(WsqMemory, TransactionFileImages) {
  const std::string path = wsqtest::corpus_dir() + "/type-4-14-slaps.an2";
  const auto file = wsqtest::read_file(path);
  if (!file) GTEST_SKIP() << "reference file not found: " << path;
  for (const auto& e : wsqtest::find_wsq_streams(*file)) {
    const std::vector<std::uint8_t> stream(file->begin() + static_cast<std::ptrdiff_t>(e.offset),
                                           file->end());
    check(stream, ("slaps stream at " + std::to_string(e.offset)).c_str());
  }
}
