// WriteNISTToFile: the folder rule, the bytes written, and a failed write
// that leaves the file that was there untouched.
#include <sys/resource.h>
#include <sys/stat.h>

#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "process.h"
#include "writer_support.h"

namespace writer_test {
namespace {

namespace fs = std::filesystem;

// Every path a test writes is built by at() inside folder_, so entries() can list all that a write
// leaves behind, temporary files included, and a leftover shows up as an extra name.
class WriteFileTest : public CoreTest {
 protected:
  TempFolder folder_{"write"};
  std::string at(const std::string& name) const { return (folder_.path() / name).string(); }
  // Files in the folder, the temporary ones included.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    // The walk goes into subfolders but keeps file names only: in FolderRule, new/out.an2 is
    // listed as a plain "out.an2" beside "new".
    for (const auto& e : fs::recursive_directory_iterator(folder_.path()))
      names.push_back(e.path().filename());
    // Directory order is unspecified, so the names are sorted before they are compared with a
    // sorted expected list.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(WriteFileTest, WritesTheBufferAsItStands) {
  ASSERT_EQ(CreateNewNISTFile(), 1);
  // A new file has no Type-2 record, so the first one gets IDC 0 whatever IDC is asked for. The 0
  // returned here is that IDC, not a failure, as the OK status below shows.
  ASSERT_EQ(InsertRecordTxtField(2, 1, 5, "", "X"), 0);
  ASSERT_EQ(WriteNISTToFile(at("out.an2").c_str()), 1);
  EXPECT_EQ(lastError(), kOk);
  const std::string written = readFile(at("out.an2"));
  EXPECT_EQ(written, fileBytes());
  // The new Type-2 record is the last 25 bytes: "2.001:25" (8), GS, "2.002:0" (7), GS, "2.005:X"
  // (7) and FS, so its LEN of 25 counts its own two digits.
  EXPECT_EQ(sep(written.substr(written.size() - 25)),
            sep(std::string("2.001:25") + GS + "2.002:0" + GS + "2.005:X" + FS));
  // The CNT lists one other record, Type-2 with IDC 0, and ends at the GS before field 4.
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
  // A bare name with no folder part is refused with the same message as a null pointer, and
  // nothing appears in the working directory.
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
  // A folder in the way of the file is refused, and named as such.
  fs::create_directory(at("dir.an2"));
  // The folder at the path is neither replaced nor removed, and the message names the path and its
  // kind.
  EXPECT_EQ(WriteNISTToFile(at("dir.an2").c_str()), 0);
  EXPECT_EQ(lastError(), "Error: open file failed: " + at("dir.an2") +
                             " is a folder, not a regular file");
  EXPECT_TRUE(fs::is_directory(at("dir.an2")));
  // "out.an2" here is new/out.an2 from the one-level case. No temporary file is left from the
  // refused writes.
  EXPECT_EQ(entries(), (std::vector<std::string>{"dir.an2", "new", "out.an2"}));
}

TEST_F(WriteFileTest, AFailedWriteKeepsTheOldFile) {
  const std::string old = standardFile();
  std::ofstream(at("out.an2"), std::ios::binary) << old;
  ASSERT_EQ(load(old), 1);
  // A 4000-byte value makes the buffer to write larger than the 1000-byte limit set below. The 0
  // is the IDC of the edited Type-2 record.
  ASSERT_EQ(InsertRecordTxtField(2, 0, 40, "", std::string(4000, 'x').c_str()), 0);
  // The file system refuses every byte past the first 1000.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Past RLIMIT_FSIZE the kernel sends SIGXFSZ, which by default ends the process. With the signal
  // ignored, the write fails with EFBIG instead.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int result = WriteNISTToFile(at("out.an2").c_str());
  // The limit and the handler are restored before any check, so the later write in this test and
  // the tests after it run under the usual ones.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(lastError(), std::string("Error: write to file failed: ") + std::strerror(EFBIG));
  // The old file keeps its bytes, and the folder holds nothing else.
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
  // Masking with perms::all compares the permission bits only, leaving out the set-id and sticky
  // bits.
  EXPECT_EQ(fs::status(at("target.an2")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// What is already at the path must be a regular file: anything else is
// refused and left as it is, whatever kind it is.
TEST_F(WriteFileTest, RefusesWhatIsNotARegularFile) {
  ASSERT_EQ(CreateNewNISTFile(), 1);
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0644), 0);
  // Making a device node needs root, so the device case is set up, and checked, only when running
  // as root.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::mknod(at("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  }
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sock_path = at("socket");
  // sun_path is a fixed array; the path and its terminating NUL must fit in it before strcpy
  // copies them.
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, sock_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  fs::create_symlink(at("fifo"), at("link-to-fifo"));
  const struct {
    const char* name;
    const char* why;
  } cases[] = {{"fifo", " is a FIFO, not a regular file"},
               {"null", " is a device, not a regular file"},
               {"socket", " is a socket, not a regular file"},
               {"link-to-fifo", " is a FIFO, not a regular file"}};
  for (const auto& c : cases) {
    if (std::string(c.name) == "null" && !root) continue;
    SCOPED_TRACE(c.name);
    // symlink_status looks at the entry itself, not at a link's target, so a link replaced by a
    // regular file would change this type.
    const fs::file_type before = fs::symlink_status(at(c.name)).type();
    EXPECT_EQ(WriteNISTToFile(at(c.name).c_str()), 0);
    const std::string target = std::string(c.name) == "link-to-fifo" ? at("fifo") : at(c.name);
    EXPECT_EQ(lastError(), "Error: open file failed: " + target + c.why);
    EXPECT_EQ(fs::symlink_status(at(c.name)).type(), before);
  }
  ::close(sock);
  // No temporary file is left behind.
  for (const std::string& name : entries()) EXPECT_NE(name.rfind(".trelvo", 0), 0u) << name;
}

TEST_F(WriteFileTest, RefusesALinkToNothing) {
  ASSERT_EQ(CreateNewNISTFile(), 1);
  fs::create_symlink(at("missing.an2"), at("dangling.an2"));
  EXPECT_EQ(WriteNISTToFile(at("dangling.an2").c_str()), 0);
  // rfind at position 0 is a prefix test: the message only has to start with this text.
  EXPECT_EQ(lastError().rfind("Error: open file failed: " + at("dangling.an2") +
                                  " is a link to nothing",
                              0),
            0u)
      << lastError();
  EXPECT_TRUE(fs::is_symlink(at("dangling.an2")));
  EXPECT_FALSE(fs::exists(at("missing.an2")));
}

TEST_F(WriteFileTest, AReadOnlyFileIsReplacedOnlyWhenTheHostSaysSo) {
  ASSERT_EQ(CreateNewNISTFile(), 1);
  std::ofstream(at("locked.an2")) << "old";
  fs::permissions(at("locked.an2"), fs::perms::owner_read | fs::perms::group_read);
  // A file without write permission is refused by default and keeps its content.
  EXPECT_EQ(WriteNISTToFile(at("locked.an2").c_str()), 0);
  EXPECT_EQ(lastError(), "Error: open file failed: " + at("locked.an2") + " is read-only");
  EXPECT_EQ(readFile(at("locked.an2")), "old");
  // The setter returns the setting it replaces: 0 here, and 1 when it is turned off again below,
  // so later tests see it off.
  EXPECT_EQ(SetTrelvoReplaceReadOnlyFiles(1), 0);
  EXPECT_EQ(WriteNISTToFile(at("locked.an2").c_str()), 1);
  EXPECT_EQ(SetTrelvoReplaceReadOnlyFiles(0), 1);
  EXPECT_EQ(readFile(at("locked.an2")), fileBytes());
  // Still read-only: the mode is kept.
  EXPECT_EQ(fs::status(at("locked.an2")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read);
}

// A new file gets the mode the process's umask gives any new file; the
// umask itself is left alone.
TEST_F(WriteFileTest, ANewFileFollowsTheUmask) {
  ASSERT_EQ(CreateNewNISTFile(), 1);
  // umask returns the mask it replaces, so saved holds the process's own mask, which is put back
  // right after the write.
  const mode_t saved = ::umask(027);
  const int result = WriteNISTToFile(at("new.an2").c_str());
  const mode_t after = ::umask(saved);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(after, 027);
  // The mask read back when restoring is still 027, and with 027 the group write bit and every bit
  // for others are masked off, leaving 0640.
  EXPECT_EQ(static_cast<unsigned>(fs::status(at("new.an2")).permissions() & fs::perms::all),
            0640u);
}

}  // namespace
}  // namespace writer_test
