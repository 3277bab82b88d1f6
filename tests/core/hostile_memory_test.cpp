// Tiny files that state huge pictures: the decoding memory limit refuses
// them from their stated size before anything in proportion to it is
// allocated, so a few hundred bytes never cost more than a few megabytes.
// Peak heap use is counted by replacing the C allocator.
#include <gtest/gtest.h>

#include <Trelvo.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "alloc_counter.h"
#include "nist_builder.h"
#include "test_support.h"

namespace nist_test {
namespace {

namespace alloc = wsqtest::alloc;

constexpr std::size_t kPeakBound = 100u << 20;  // 100 MB

std::string withType1(const std::string& type, const std::string& idc, const std::string& record) {
  return type1(cnt({{type, idc}})).bytes() + record;
}

// A Type-14 WSQ record of the corpus with the frame header patched to state
// `width` x `height`; "" without the corpus.
std::string wsqStatingSize(int width, int height) {
  std::ifstream in(corpusDir() / "type-4-14-slaps.an2", std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t image = file.find("14.999:");
  if (image == std::string::npos) return "";
  const std::size_t sof = file.find("\xFF\xA2", image);
  if (sof == std::string::npos) return "";
  std::string patched = file;
  // SOF: marker, length, black, white, then height and width (16 bits each).
  patched.replace(sof + 6, 2, bigEndian(static_cast<std::uint32_t>(height), 2));
  patched.replace(sof + 8, 2, bigEndian(static_cast<std::uint32_t>(width), 2));
  return patched;
}

struct HostileCase {
  const char* name;
  int type;
  std::string file;
};

std::vector<HostileCase> hostileCases() {
  std::vector<HostileCase> cases = {
      {"raw Type-14 of 65535 x 65535", 14,
       withType1("14", "1",
                 taggedImage(14, "1", "x", "NONE", "65535", "65535").bytes())},
      {"raw Type-4 of 65535 x 65535", 4,
       withType1("4", "1",
                 binaryRecord(fingerprintHeader(1, 0, {1}, 0, 65535, 65535, 0), "xyz"))},
      {"raw Type-8 signature of 65535 x 32768", 8,
       withType1("8", "1", binaryRecord(signatureHeader(1, 0, 0, 0, 65535, 32768), "xyz"))},
      {"Group 4 Type-8 of 65535 x 65535", 8,
       withType1("8", "1", binaryRecord(signatureHeader(1, 0, 1, 0, 65535, 65535), "xyz"))},
      {"raw Type-7 of 65535 x 65535", 7,
       withType1("7", "1",
                 binaryRecord(userImageHeader(1, 0, 0, std::string(10, '\0'),
                                              std::string(11, '\0'), 65535, 65535, 0),
                              "xyz"))},
  };
  const std::string wsq = wsqStatingSize(16384, 8192);
  if (!wsq.empty()) cases.push_back({"WSQ frame of 16384 x 8192", 14, wsq});
  return cases;
}

class HostileMemoryTest : public testing::Test {
 protected:
  void SetUp() override {
    SetTrelvoErrorReportMode(0);
    SetTrelvoDiagnosticsOutput(0);
    SetTrelvoImageMemoryLimit(std::int64_t{1} << 28);
  }
};

TEST_F(HostileMemoryTest, TinyFilesStatingHugePicturesStayWithinTheLimit) {
  for (const HostileCase& c : hostileCases()) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ReadNISTFromMemory(c.file.data(), static_cast<int>(c.file.size())), 1)
        << ReadTrelvoLastErrorMessage();
    const std::size_t before = alloc::reset_peak();
    const int records = ReadNumberOfRecords(c.type);
    ASSERT_GE(records, 1);
    for (int i = 1; i <= records; ++i)
      EXPECT_EQ(CreateHBITMAPfromRecordBinaryField(c.type, ReadIDCofRecord(c.type, i)), nullptr);
    const std::string status = ReadTrelvoLastErrorMessage();
    const std::size_t peak = alloc::peak() - before;
    std::printf("%s (%zu bytes): peak %.2f MB, \"%s\"\n", c.name, c.file.size(),
                static_cast<double>(peak) / 1e6, status.c_str());
    EXPECT_LE(peak, kPeakBound);
    EXPECT_NE(status.find("image is larger than the decoding memory limit of 268435456 bytes"),
              std::string::npos)
        << status;
  }
}

TEST_F(HostileMemoryTest, OnlyThePicturesOverTheLimitAreSkipped) {
  // Three records of one type: the middle one states a huge picture.
  const std::string file =
      type1(cnt({{"14", "1"}, {"14", "2"}, {"14", "3"}})).bytes() +
      taggedImage(14, "1", "abcdefgh").bytes() +
      taggedImage(14, "2", "x", "NONE", "60000", "60000").bytes() +
      taggedImage(14, "3", "abcdefgh").bytes();
  ASSERT_EQ(ReadNISTFromMemory(file.data(), static_cast<int>(file.size())), 1);
  const std::size_t before = alloc::reset_peak();
  EXPECT_NE(CreateHBITMAPfromRecordBinaryField(14, 1), nullptr);
  EXPECT_EQ(std::string(ReadTrelvoLastErrorMessage()),
            "Error: Type-14 record IDC 2 image is larger than the decoding memory limit of "
            "268435456 bytes");
  EXPECT_EQ(CreateHBITMAPfromRecordBinaryField(14, 2), nullptr);
  EXPECT_NE(CreateHBITMAPfromRecordBinaryField(14, 3), nullptr);
  EXPECT_LE(alloc::peak() - before, std::size_t{1} << 20);
  // A host that raises the limit gets the picture (of 5 x 2 white-padded pixels here).
  const std::string small = withType1(
      "14", "1", taggedImage(14, "1", "x", "NONE", "5000", "2000").bytes());
  EXPECT_EQ(SetTrelvoImageMemoryLimit(3 * 5000 * 2000 - 1), 3 * 5000 * 2000 - 1);
  ASSERT_EQ(ReadNISTFromMemory(small.data(), static_cast<int>(small.size())), 1);
  EXPECT_EQ(CreateHBITMAPfromRecordBinaryField(14, 1), nullptr);
  EXPECT_EQ(SetTrelvoImageMemoryLimit(3 * 5000 * 2000), 3 * 5000 * 2000);
  EXPECT_EQ(SetTrelvoImageMemoryLimit(0), 3 * 5000 * 2000);  // 0 only asks
  ASSERT_EQ(ReadNISTFromMemory(small.data(), static_cast<int>(small.size())), 1);
  const std::size_t start = alloc::reset_peak();
  EXPECT_NE(CreateHBITMAPfromRecordBinaryField(14, 1), nullptr);
  EXPECT_EQ(std::string(ReadTrelvoLastErrorMessage()), "OK. No error");
  // The picture and the codec's own 8-bit image while it is converted: no further copy.
  const std::size_t picture = 5000 * 3 * 2000;
  EXPECT_LE(alloc::peak() - start, picture + picture / 3 + (1u << 20));
}

// A picture within the limit that the heap cannot hold is reported as
// such, not as success; run in a child process whose address space is small.
TEST_F(HostileMemoryTest, AnAllocationFailureIsReported) {
  const std::string file = withType1(
      "14", "1", taggedImage(14, "1", "x", "NONE", "65535", "65535").bytes());
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = std::uint64_t{1} << 30;
    ::setrlimit(RLIMIT_AS, &limit);
    SetTrelvoImageMemoryLimit(std::int64_t{1} << 40);
    std::string status = "load failed";
    if (ReadNISTFromMemory(file.data(), static_cast<int>(file.size())) == 1) {
      status = CreateHBITMAPfromRecordBinaryField(14, 1) ? std::string("a picture")
                                                          : ReadTrelvoLastErrorMessage();
    }
    (void)!::write(fds[1], status.data(), status.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string status;
  char buffer[256];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    status.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int wstatus = 0;
  ::waitpid(child, &wstatus, 0);
  EXPECT_EQ(status, "Error: out of memory");
}

}  // namespace
}  // namespace nist_test
