// Frames above the split size are rebuilt on several threads: the pixels are
// those of the one-thread decode, whatever the number of threads, and so are
// the failures. The ThreadSanitizer build runs this executable too.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "wsq/wsq_internal.h"
#include "wsq_test_encoder.h"
#include "wsq_test_util.h"

namespace w = trelvo::wsq;

namespace {

w::WsqImage decodeOn(const std::vector<std::uint8_t>& stream, unsigned threads) {
  trelvo::CollectingSink sink;
  w::WsqLimits limits;
  limits.threads = threads;
  return w::wsq_decode_mem(stream.data(), stream.size(), sink, limits);
}

}  // namespace

TEST(WsqThreads, SplitFramesGiveTheOneThreadPixels) {
  // 1700 x 1300: above the split size, with odd node sizes at every level.
  constexpr int width = 1700, height = 1300;
  static_assert(std::int64_t{width} * height > w::WSQ_SPLIT_PIXELS);
  const auto stream = wsqtest::encode(wsqtest::ridge_image(width, height), width, height);
  const w::WsqImage one = decodeOn(stream, 1);
  ASSERT_EQ(one.code, 0);
  const std::size_t size = static_cast<std::size_t>(width) * height;
  // In parts of rows streamed on each thread, and from whole images with
  // each node's rows cut across the threads.
  for (bool whole : {false, true}) {
    for (unsigned threads : {2u, 3u, 8u}) {
      SCOPED_TRACE(std::to_string(threads) + (whole ? " threads, whole images" : " threads"));
      w::wsq_use_whole_images(whole);
      const w::WsqImage many = decodeOn(stream, threads);
      w::wsq_use_whole_images(false);
      ASSERT_EQ(many.code, 0);
      ASSERT_EQ(many.width, width);
      ASSERT_EQ(many.height, height);
      EXPECT_EQ(std::memcmp(one.pixels.get(), many.pixels.get(), size), 0);
    }
  }
  // Cut short: the same failure on any number of threads.
  const std::vector<std::uint8_t> cut(stream.begin(), stream.begin() + stream.size() / 2);
  EXPECT_EQ(decodeOn(cut, 1).code, decodeOn(cut, 4).code);
}

TEST(WsqThreads, SplitDecodesOnSeveralThreadsAtOnce) {
  // Decodes that split their frames, themselves on two threads at once,
  // each with its own work memory.
  constexpr int width = 1500, height = 1400;
  const auto stream = wsqtest::encode(wsqtest::ridge_image(width, height), width, height);
  const w::WsqImage expect = decodeOn(stream, 1);
  ASSERT_EQ(expect.code, 0);
  const std::size_t size = static_cast<std::size_t>(width) * height;
  bool same[2] = {false, false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      bool all = true;
      for (int round = 0; round < 2; ++round) {
        const w::WsqImage got = decodeOn(stream, 3);
        all = all && got.code == 0 && std::memcmp(got.pixels.get(), expect.pixels.get(), size) == 0;
      }
      same[i] = all;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(same[0]);
  EXPECT_TRUE(same[1]);
}
