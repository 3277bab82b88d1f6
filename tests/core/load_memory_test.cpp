// Peak heap use of a load from disk, counted by replacing the C allocator:
// the file is read straight into the buffer the library keeps, so a load
// costs the file once plus the record model.
#include <gtest/gtest.h>

#include <Trelvo.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "alloc_counter.h"
#include "nist_builder.h"

namespace nist_test {
namespace {

namespace alloc = wsqtest::alloc;

// Type-1 and `records` Type-14 records of `image_bytes` image bytes each.
std::string largeFile(int records, std::size_t image_bytes) {
  std::string cnt_text = "1";
  cnt_text += US + std::to_string(records);
  std::string body;
  for (int i = 1; i <= records; ++i) {
    cnt_text += RS + std::string("14") + US + std::to_string(i);
    std::string image(image_bytes, '\0');
    for (std::size_t b = 0; b < image.size(); ++b)
      image[b] = static_cast<char>((b * 131 + i) & 0xFF);
    body += taggedImage(14, std::to_string(i), image).bytes();
  }
  return type1(cnt_text).bytes() + body;
}

class LoadMemoryTest : public testing::Test {
 protected:
  void SetUp() override {
    SetTrelvoErrorReportMode(0);
    path_ = std::filesystem::temp_directory_path() /
            ("trelvo_load_memory_" + std::to_string(::getpid()) + ".an2");
  }
  void TearDown() override { std::filesystem::remove(path_); }

  std::size_t write(const std::string& bytes) {
    std::ofstream(path_, std::ios::binary) << bytes;
    return bytes.size();
  }

  std::filesystem::path path_;
};

TEST_F(LoadMemoryTest, FileLoadHoldsTheFileOnce) {
  // A small load first, so that one-time state (settings, tables, stdio)
  // is in place before the count starts.
  write(largeFile(1, 100));
  ASSERT_EQ(ReadNISTFromFile(path_.c_str()), 1);
  const std::size_t size = write(largeFile(20, 1'000'000));
  ASSERT_EQ(ReadNISTFromMemory("", 0), 1);  // initialised, no file held
  const std::size_t before = alloc::reset_peak();
  ASSERT_EQ(ReadNISTFromFile(path_.c_str()), 1);
  ASSERT_EQ(ReadNumberOfRecords(14), 20);
  const std::size_t peak = alloc::peak() - before;
  const std::size_t held = alloc::current() - before;
  std::printf("file %zu bytes: peak %zu bytes during the load (%.3f x), %zu held after it\n", size,
              peak, static_cast<double>(peak) / static_cast<double>(size), held);
  EXPECT_LE(static_cast<double>(peak), 1.02 * static_cast<double>(size));
  // The buffer stays in the heap after the load. Blocks of the earlier
  // state freed during the load may offset the record model, so allow for
  // a few kilobytes of difference either way.
  EXPECT_GE(held + 16384, size);
}

}  // namespace
}  // namespace nist_test
