// trelvo new, set and delete, run as a user runs them.
#include "process.h"
#include "writer_support.h"

namespace writer_test {
namespace {

class CliEditTest : public testing::Test {
 protected:
  TempFolder folder_{"cliedit"};
  std::string at(const std::string& name) const { return (folder_.path() / name).string(); }
  ProcessResult cli(std::vector<std::string> args) { return run(TRELVO_CLI, args); }
};

TEST_F(CliEditTest, NewSetDelete) {
  const std::string file = at("a.an2");
  ProcessResult r = cli({"new", file});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "created " + file + ": a Type-1 record only, 97 bytes, DAT " + today() + "\n");
  EXPECT_EQ(readFile(file).size(), 97u);

  // A Type-2 IDC the file does not have creates the record, with that IDC.
  r = cli({"set", file, "2", "7", "5", "X"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "created the Type-2 IDC 7 record\nType-2 IDC 7, 2.005 DLU: \"\" -> \"X\"\nwrote " +
                       file + " (127 bytes)\n");
  const std::string bytes = readFile(file);
  EXPECT_EQ(sep(bytes.substr(bytes.size() - 25)),
            sep(std::string("2.001:25") + GS + "2.002:7" + GS + "2.005:X" + FS));

  // LEN is the writer's: refused, even where the field already holds the value.
  r = cli({"set", file, "2", "7", "1", "25"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(r.err, "trelvo: " + file + ": 2.001 LEN is computed when the file is written\n");

  r = cli({"set", file, "2", "7", "DLU", "Y"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Type-2 IDC 7, 2.005 DLU: \"X\" -> \"Y\"\nwrote " + file + " (127 bytes)\n");

  r = cli({"set", file, "1", "0", "4", "CAR", "-o", at("b.an2")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Type-1, 1.004 TOT: \"\" -> \"CAR\"\nwrote " + at("b.an2") + " (130 bytes)\n");
  EXPECT_EQ(readFile(file).size(), 127u);  // -o leaves FILE alone

  r = cli({"delete", at("b.an2"), "2", "7"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "deleted the Type-2 IDC 7 record\nwrote " + at("b.an2") + " (101 bytes)\n");
  ASSERT_EQ(ReadNISTFromFile(at("b.an2").c_str()), 1);
  EXPECT_EQ(value(1, 0, 4), "CAR");
  EXPECT_EQ(CheckIfRecordTypeExists(2), 0);
}

TEST_F(CliEditTest, FailuresLeaveTheFileAlone) {
  const std::string file = at("a.an2");
  ASSERT_EQ(cli({"new", file}).exit_code, 0);
  const std::string before = readFile(file);
  ProcessResult r = cli({"set", file, "14", "1", "5", "x"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(r.err, "trelvo: " + file + ": the file has no Type-14 record with IDC 1\n");
  r = cli({"set", file, "1", "0", "CNT", "x"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(r.err, "trelvo: " + file + ": 1.003 CNT is written from the records the file holds\n");
  r = cli({"delete", file, "2", "3"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(r.err, "trelvo: " + file + ": the file has no Type-2 record with IDC 3\n");
  r = cli({"set", file, "2", "0", "3", "x", "-o", at("no/such/dir/out.an2")});
  EXPECT_NE(r.exit_code, 0);
  // Written through the library: its message for a folder that does not exist.
  EXPECT_EQ(r.err, "trelvo: " + at("no/such/dir/out.an2") +
                       ": Error: invalid filename for file saving.\n");
  EXPECT_EQ(readFile(file), before);
}

TEST_F(CliEditTest, HeaderFieldOfACorpusFile) {
  SKIP_WITHOUT_CORPUS();
  const std::string file = at("slaps.an2");
  std::filesystem::copy_file(corpusDir() / "type-4-14-slaps.an2", file);
  // The corpus files are read-only, and so is the copy: a read-only file
  // is not replaced without --force.
  std::filesystem::permissions(file, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  const ProcessResult r = cli({"set", file, "4", "1", "HLL", "0800"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // What the file holds is printed: the number, as read back.
  EXPECT_EQ(r.out, "Type-4 IDC 1, HLL: \"1608\" -> \"800\"\nwrote " + file + " (267479 bytes)\n");
  ASSERT_EQ(ReadNISTFromFile(file.c_str()), 1);
  EXPECT_EQ(value(4, 1, 6), "800");
}

}  // namespace
}  // namespace writer_test
