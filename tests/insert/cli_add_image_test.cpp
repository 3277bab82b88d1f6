// trelvo add-image, run as a user runs it.
#include "process.h"
#include "writer_support.h"
#include "wsq_test_encoder.h"

namespace insert_test {
namespace {

using namespace writer_test;

// Fixture that runs the built trelvo executable as a separate process; each test gets its own
// folder, so file names below never collide with other tests.
class CliAddImageTest : public testing::Test {
 protected:
  TempFolder folder_{"addimage"};
  std::string at(const std::string& name) const { return (folder_.path() / name).string(); }
  ProcessResult cli(std::vector<std::string> args) { return run(TRELVO_CLI, args); }
  // Writes the bytes in binary mode through a temporary stream that is closed at the end of the
  // statement, so the file is complete before the CLI reads it; returns the full path.
  std::string write(const std::string& name, const std::string& bytes) {
    std::ofstream(at(name), std::ios::binary) << bytes;
    return at(name);
  }
};

TEST_F(CliAddImageTest, AppendsReplacesAndWritesAtomically) {
  const std::string file = at("a.an2");
  ASSERT_EQ(cli({"new", file}).exit_code, 0);
  const auto pixels = wsqtest::encode(wsqtest::ridge_image(64, 48), 64, 48);
  // The upper-case extension .WSQ is still recognised as WSQ, as the WSQ20 in the message below
  // shows.
  const std::string wsq = write("finger.WSQ", std::string(pixels.begin(), pixels.end()));

  ProcessResult r = cli({"add-image", file, "14", "1", wsq});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string size = std::to_string(pixels.size());
  EXPECT_EQ(r.out, "Type-14 IDC 1: record appended -> WSQ20, 64 x 48, " + size +
                       " image bytes\nwrote " + file + " (" +
                       std::to_string(readFile(file).size()) + " bytes)\n");
  ASSERT_EQ(ReadNISTFromFile(file.c_str()), 1);
  EXPECT_EQ(value(14, 1, 11), "WSQ20");
  EXPECT_EQ(ReadSizeOfRecordBinaryField(14, 1), static_cast<int>(pixels.size()));

  r = cli({"add-image", file, "4", "0", wsq});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // For a Type-4 record the message also names the numeric compression code, here GCA 1.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "Type-4 IDC 0: record appended -> WSQ20 (GCA 1), 64 x 48, " + size + " image bytes");

  // Replacing with -o leaves FILE alone; bytes that are no image go in only with --force.
  const std::string before = readFile(file);
  const std::string raw = write("pixels.raw", std::string(10, 'x'));
  // Ten 'x' bytes under a .raw name: refused without --force with exit code 1, and b.an2 is not
  // written.
  r = cli({"add-image", file, "4", "0", raw, "-o", at("b.an2")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "trelvo: " + file + ": " + raw +
                       ": not named as an image (.wsq, .jpg, .jpeg, .jp2, .png); --force writes the "
                       "bytes as uncompressed pixels with width and height 0\n");
  r = cli({"add-image", file, "4", "0", raw, "-o", at("b.an2"), "--force"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Type-4 IDC 0: image replaced; kept IMP, FGP, ISR -> NONE (GCA 0), 0 x 0, 10 image bytes\nwrote " +
                       at("b.an2") + " (" + std::to_string(readFile(at("b.an2")).size()) +
                       " bytes)\n");
  EXPECT_EQ(readFile(file), before);
  // The replaced record keeps its header, so b.an2 differs from FILE only by its image: FILE's
  // size minus the WSQ stream plus the 10 raw bytes.
  EXPECT_EQ(readFile(at("b.an2")).size(), before.size() - pixels.size() + 10);

  // Failures change nothing and say why.
  r = cli({"add-image", file, "9", "0", wsq});
  // Type-9 is refused by the library itself; its message comes through prefixed with the program
  // name and FILE.
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(r.err, "trelvo: " + file + ": Error: Type-9 cannot contain binary data field\n");
  r = cli({"add-image", file, "14", "0", at("none.png")});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(r.err, "trelvo: " + at("none.png") + ": cannot read the file: No such file or directory\n");
  EXPECT_EQ(readFile(file), before);
  // No temporary file is left beside the result.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder_.path()))
    ++entries;
  // Four entries: a.an2, finger.WSQ, pixels.raw and b.an2; none.png was never created, and any
  // leftover temporary file would raise the count.
  EXPECT_EQ(entries, 4);
}

}  // namespace
}  // namespace insert_test
