// WriteNISTToFile: the folder rule, the bytes written, and a failed write
// that leaves the file that was there untouched.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "process.h"
#include "writer_support.h"

namespace writer_test {
namespace {

namespace fs = std::filesystem;

class WriteFileTest : public CoreTest {
 protected:
  TempFolder folder_{"write"};
  std::string at(const std::string& name) const { return (folder_.path() / name).string(); }
  // Files in the folder, the temporary ones included.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder_.path()))
      names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(WriteFileTest, WritesTheBufferAsItStands) {
  ASSERT_EQ(CreateNewNISTFile(), 1);
  ASSERT_EQ(InsertRecordTxtField(2, 1, 5, "", "X"), 0);
  ASSERT_EQ(WriteNISTToFile(at("out.an2").c_str()), 1);
  EXPECT_EQ(lastError(), kOk);
  const std::string written = readFile(at("out.an2"));
  EXPECT_EQ(written, fileBytes());
  EXPECT_EQ(sep(written.substr(written.size() - 25)),
            sep(std::string("2.001:25") + GS + "2.002:0" + GS + "2.005:X" + FS));
  EXPECT_NE(written.find(std::string("1.003:1") + US + "1" + RS + "2" + US + "0" + GS),
            std::string::npos);
  // Written again over itself, after another edit.
  ASSERT_EQ(InsertRecordTxtField(1, 0, 4, "", "TOT"), 1);
  ASSERT_EQ(WriteNISTToFile(at("out.an2").c_str()), 1);
  EXPECT_EQ(readFile(at("out.an2")), fileBytes());
  EXPECT_EQ(entries(), std::vector<std::string>{"out.an2"});
  // And read back.
  ASSERT_EQ(ReadNISTFromFile(at("out.an2").c_str()), 1);
  EXPECT_EQ(value(1, 0, 4), "TOT");
  EXPECT_EQ(value(2, 0, 5), "X");
}

TEST_F(WriteFileTest, FolderRule) {
  ASSERT_EQ(CreateNewNISTFile(), 1);
  const char* invalid = "Error: invalid filename for file saving.";
  EXPECT_EQ(WriteNISTToFile("out.nist"), 0);
  EXPECT_EQ(lastError(), invalid);
  EXPECT_EQ(WriteNISTToFile(nullptr), 0);
  EXPECT_EQ(lastError(), invalid);
  EXPECT_FALSE(fs::exists("out.nist"));
  // One missing level is created.
  ASSERT_EQ(WriteNISTToFile(at("new/out.an2").c_str()), 1);
  EXPECT_EQ(readFile(at("new/out.an2")), fileBytes());
  // Two are refused.
  EXPECT_EQ(WriteNISTToFile(at("a/b/out.an2").c_str()), 0);
  EXPECT_EQ(lastError(), invalid);
  EXPECT_FALSE(fs::exists(at("a")));
  // A folder in the way of the file: it cannot be opened as one.
  fs::create_directory(at("dir.an2"));
  EXPECT_EQ(WriteNISTToFile(at("dir.an2").c_str()), 0);
  EXPECT_EQ(lastError(), "Error: open file failed");
  EXPECT_TRUE(fs::is_directory(at("dir.an2")));
  EXPECT_EQ(entries(), (std::vector<std::string>{"dir.an2", "new", "out.an2"}));
}

TEST_F(WriteFileTest, AFailedWriteKeepsTheOldFile) {
  const std::string old = standardFile();
  std::ofstream(at("out.an2"), std::ios::binary) << old;
  ASSERT_EQ(load(old), 1);
  ASSERT_EQ(InsertRecordTxtField(2, 0, 40, "", std::string(4000, 'x').c_str()), 0);
  // The file system refuses every byte past the first 1000.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int result = WriteNISTToFile(at("out.an2").c_str());
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(lastError(), "Error: write to file failed");
  EXPECT_EQ(readFile(at("out.an2")), old);
  EXPECT_EQ(entries(), std::vector<std::string>{"out.an2"});
  // The library's file is untouched and can still be written.
  ASSERT_EQ(WriteNISTToFile(at("out.an2").c_str()), 1);
  EXPECT_EQ(readFile(at("out.an2")), fileBytes());
}

TEST_F(WriteFileTest, KeepsTheModeAndFollowsALink) {
  ASSERT_EQ(CreateNewNISTFile(), 1);
  std::ofstream(at("target.an2")) << "old";
  fs::permissions(at("target.an2"),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(at("target.an2"), at("link.an2"));
  ASSERT_EQ(WriteNISTToFile(at("link.an2").c_str()), 1);
  EXPECT_TRUE(fs::is_symlink(at("link.an2")));
  EXPECT_EQ(readFile(at("target.an2")), fileBytes());
  EXPECT_EQ(fs::status(at("target.an2")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
}  // namespace writer_test
