// trelvo edit and its shortcuts, and the tool's basics (--version, unknown
// commands, standard input and output, info in file order), run as a user
// runs them. What an edit wrote is read with the independent layout checker.
#include <Trelvo.h>

#include <nlohmann/json.hpp>

#include "layout_checker.h"
#include "nist_builder.h"
#include "process.h"

namespace nist_test {
namespace {

// Fixture for running the built tool the way a user does. Google Test builds a new fixture object
// for each test, so each test gets its own TempFolder member, and every path the helpers make lies
// inside it.
class EditTest : public testing::Test {
 protected:
  TempFolder folder_{"edit"};
  std::string at(const std::string& name) const { return (folder_.path() / name).string(); }
  // Runs TRELVO_CLI with the arguments as given and returns its exit code, standard output and
  // standard error, which the tests compare exactly.
  ProcessResult cli(const std::vector<std::string>& args) { return run(TRELVO_CLI, args); }
  // Binary mode writes the bytes unchanged, with no newline translation. An existing file of that
  // name is overwritten. Returns the full path so the test can pass it straight to the tool.
  std::string write(const std::string& name, const std::string& bytes) {
    std::ofstream(at(name), std::ios::binary) << bytes;
    return at(name);
  }
  // Edits rewrite their input file, so tests work on a copy. Owner write permission is added
  // because the copy may keep the corpus file's read-only bits. copy_file with default options
  // fails if the target already exists, so each name is copied once per test.
  std::string copyOfCorpus(const char* name) {
    const std::string path = at(name);
    std::filesystem::copy_file(corpusDir() / name, path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    return path;
  }
  // A small file: Type-1, Type-2 IDC 0 with a name, Type-4 IDC 1.
  std::string smallFile() {
    // Records in order: Type-1 at index 0, Type-2 at index 1, Type-4 at index 2. The CNT lists
    // Type-2 IDC 0 and Type-4 IDC 1. The first test's expected output shows the Type-4 FGP
    // starting as 2 followed by five 255s.
    return write("small.an2",
                 join({type1(cnt({{"2", "0"}, {"4", "1"}})), type2("0"),
                       binaryRecord(fingerprintHeader(1, 1, {2}, 1, 2, 2, 0), "abcd")}));
  }
  // Reads bytes 6 to 11 of one record's raw bytes, as split up by the independent layout checker
  // rather than the library. These are the six FGP bytes of the Type-4 header. The cast to
  // unsigned char keeps 255 as 255 instead of -1. records.at throws if the index is out of range.
  static std::vector<int> fingerPositions(const std::string& bytes, std::size_t record) {
    const layout_check::File f = layout_check::check(bytes);
    std::vector<int> out;
    for (int i = 6; i < 12; ++i) out.push_back(static_cast<unsigned char>(f.records.at(record).bytes[static_cast<std::size_t>(i)]));
    return out;
  }
};

TEST_F(EditTest, SetWritesWhatItPrintsOrRefuses) {
  const std::string file = smallFile();
  const std::string out = at("out.an2");
  // After a successful set, the tool prints the old and new value and then the written file's
  // size. The size is compared with the real size of out.
  ProcessResult r = cli({"set", file, "4", "1", "FGP", "14", "-o", out});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Type-4 IDC 1, FGP: \"2,255,255,255,255,255\" -> \"14,255,255,255,255,255\"\nwrote " +
                       out + " (" + std::to_string(readFile(out).size()) + " bytes)\n");
  EXPECT_EQ(fingerPositions(readFile(out), 2), (std::vector<int>{14, 255, 255, 255, 255, 255}));
  // Without -o, set rewrites its input in place. Two positions fill the first two FGP bytes and
  // the rest stay 255: {13, 12, 255, 255, 255, 255}.
  r = cli({"set", out, "4", "1", "FGP", "13,12"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(fingerPositions(readFile(out), 2), (std::vector<int>{13, 12, 255, 255, 255, 255}));

  // Values the header cannot hold: refused, nothing written.
  const std::string before = readFile(out);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {{"set", out, "4", "1", "HLL", "70000"},
            "Type-4 HLL 70000 does not fit: its 2-byte header field holds at most 65535"},
           {{"set", out, "4", "1", "FGP", "1,2,3,4,5,6,7"}, "Type-4 FGP has 6 bytes; 7 values do not fit"},
           {{"set", out, "4", "1", "FGP", "300"}, "Type-4 FGP: 300 does not fit in a byte"},
           {{"set", out, "4", "1", "HLL", "wide"}, "Type-4 HLL takes a number"},
           {{"set", out, "4", "1", "LEN", "5"}, "LEN is computed when the file is written"},
           {{"set", out, "1", "0", "CNT", "x"}, "1.003 CNT is written from the records the file holds"},
           {{"set", out, "14", "1", "5", "x"}, "the file has no Type-14 record with IDC 1"},
           {{"delete", out, "2", "3"}, "the file has no Type-2 record with IDC 3"},
           {{"set", out, "2", "0", "30", "a\\x1db"}, "2.030 NAM: a text value cannot hold GS or FS"},
           {{"set", out, "2", "0", "IDC", "x"}, "an IDC is a number"},
       }) {
    // Labels any failure with the case's message so the failing case can be told apart.
    SCOPED_TRACE(c.message);
    r = cli(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "trelvo: " + out + ": " + c.message + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(out), before);
  }
}

TEST_F(EditTest, SeveralEditsInOneWriteOrNone) {
  const std::string file = smallFile();
  const std::string before = readFile(file);
  // The last edit is refused: nothing is written.
  ProcessResult r = cli({"edit", file, "set", "2:0:31=x", "set", "1:0:TOT=NEW", "delete", "4:9"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "trelvo: " + file + ": the file has no Type-4 record with IDC 9\n");
  EXPECT_EQ(readFile(file), before);

  // Escapes in values: \x1f and \x1e become the US and RS separators, and the C++ literal's four
  // backslashes reach the tool as \\, which ends up as a single backslash. Operations are applied
  // in argument order. Setting a field of an absent Type-2 IDC 4 creates that record.
  r = cli({"edit", file, "set", "2:0:31=A\\x1fB\\x1eC", "set", "2:0:31.2.2=D", "set", "2:0:31.3=E",
           "set", "1:0:TOT=NEW", "delete-field", "2:0:NAM", "set", "2:4:5=new record", "delete", "4:1",
           "set", "2:0:32=back\\\\slash"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Type-2 IDC 0, 2.031 MNA: \"\" -> \"A<US>B<RS>C\"\n"
            "Type-2 IDC 0, 2.031 MNA subfield 2 item 2: \"\" -> \"D\"\n"
            "Type-2 IDC 0, 2.031 MNA subfield 3: \"\" -> \"E\"\n"
            "Type-1, 1.004 TOT: \"TST\" -> \"NEW\"\n"
            "Type-2 IDC 0, 2.030 NAM: deleted (was \"DOE, JOHN\")\n"
            "created the Type-2 IDC 4 record\n"
            "Type-2 IDC 4, 2.005 DLU: \"\" -> \"new record\"\n"
            "deleted the Type-4 IDC 1 record\n"
            "Type-2 IDC 0, 2.032 ADD: \"\" -> \"back\\slash\"\n"
            "wrote " + file + " (" + std::to_string(readFile(file).size()) + " bytes)\n");
  // Expected result: Type-1, Type-2 IDC 0 and the new Type-2 IDC 4. The deleted Type-4 record is
  // gone, and the CNT now lists only the two Type-2 records.
  const layout_check::File f = layout_check::check(readFile(file));
  ASSERT_EQ(f.faults, std::vector<std::string>{});
  ASSERT_EQ(f.records.size(), 3u);
  EXPECT_EQ(f.records[0].fields.at(4), "NEW");
  // Field 31 as assembled by the three sets: "A" US "B" RS "C", then item 2 "D" added to subfield
  // 2, then subfield 3 "E".
  EXPECT_EQ(f.records[1].fields.at(31), std::string("A") + US + "B" + RS + "C" + US + "D" + RS + "E");
  EXPECT_EQ(f.records[1].fields.count(30), 0u);
  EXPECT_EQ(f.records[1].fields.at(32), "back\\slash");
  // The created record's IDC field (2.002) holds the IDC named in the spec.
  EXPECT_EQ(f.records[2].fields.at(2), "4");
  EXPECT_EQ(f.records[2].fields.at(5), "new record");
  EXPECT_EQ(f.cnt, (std::vector<std::pair<std::string, std::string>>{{"2", "0"}, {"2", "4"}}));

  // Subfields and items: as JSON lists, deleted one by one, and no gaps.
  r = cli({"edit", file, "--subfields", "set", R"(2:0:31=[["a","b"],["c"]])", "set", R"(2:0:33=["x","y"])"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Deleting an item closes up the field with no empty item left behind. Removing "b" from
  // subfield 1 leaves "a" RS "c".
  r = cli({"edit", file, "delete-field", "2:0:31.1.2", "delete-field", "2:0:33.1.1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const layout_check::File g = layout_check::check(readFile(file));
  EXPECT_EQ(g.records[1].fields.at(31), std::string("a") + RS + "c");
  EXPECT_EQ(g.records[1].fields.at(33), "y");
  // Field 31 now has 2 subfields, so setting subfield 5 would skip 3 and 4, and the tool refuses
  // it.
  r = cli({"edit", file, "set", "2:0:31.5=x"});
  EXPECT_EQ(r.err, "trelvo: " + file + ": the field has 2 subfield(s); subfield 5 would leave a gap\n");
  // An empty value is a value; delete-field removes the field.
  ASSERT_EQ(cli({"set", file, "2", "0", "33", ""}).exit_code, 0);
  EXPECT_EQ(layout_check::check(readFile(file)).records[1].fields.at(33), "");
  // An IDC another record of the type has is taken.
  r = cli({"set", file, "2", "0", "IDC", "4"});
  EXPECT_EQ(r.err, "trelvo: " + file + ": IDC 4 is taken: the file has a Type-2 IDC 4 record\n");
}

// Replacing an existing record's image keeps the descriptive fields listed in the output.
// Compression, size and image bytes come from the WSQ file: here 344 x 370 and 6081 bytes, read
// back through the library.
TEST_F(EditTest, AddImageKeepsTheFieldsOfTheRecordItReplaces) {
  SKIP_WITHOUT_CORPUS();
  const std::string file = copyOfCorpus("type-4-14-slaps.an2");
  const std::string wsq = (corpusDir() / "wsq" / "finger-344x370.wsq").string();
  const std::string out = at("out.an2");
  ProcessResult r = cli({"add-image", file, "14", "3", wsq, "-o", out});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "Type-14 IDC 3: image replaced; kept 14.003 IMP, 14.004 SRC, 14.005 TCD, 14.008 SLC, "
            "14.009 HPS, 14.010 VPS, 14.012 BPX, 14.013 FGP -> WSQ20, 344 x 370, 6081 image bytes");
  ASSERT_EQ(ReadNISTFromFile(out.c_str()), 1);
  EXPECT_STREQ(ReadRecordTxtField(14, 3, -1, "SRC"), "MDNISTIMG");
  EXPECT_STREQ(ReadRecordTxtField(14, 3, -1, "FGP"), "15");
  EXPECT_STREQ(ReadRecordTxtField(14, 3, -1, "HLL"), "344");
  EXPECT_EQ(ReadSizeOfRecordBinaryField(14, 3), 6081);
  EXPECT_EQ(layout_check::check(readFile(out)).faults, std::vector<std::string>{});

  // The IDC asked for, never another; none given: the next free one.
  r = cli({"edit", out, "add-image", "14:5", wsq, "add-image", "4", wsq});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Type-14 IDC 5: record appended -> WSQ20, 344 x 370"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Type-4 IDC 6: record appended -> WSQ20 (GCA 1), 344 x 370"), std::string::npos) << r.out;
  // A Type-4 IDC is stored in one header byte, so 300 is refused.
  r = cli({"add-image", out, "4", "300", wsq});
  EXPECT_EQ(r.err, "trelvo: " + out + ": IDC 300 is not available: a Type-4 record's IDC is one byte (0 to 255)\n");

  // Bytes that are no image of the kind their name says: refused unless --force.
  const std::string before = readFile(out);
  // The file's name claims a kind of image and the bytes are checked against that claim. These
  // bytes do not match it.
  const std::string fake = write("template.jpg", "FMR\0 20\0\0\0\0\x30 not an image");
  r = cli({"add-image", out, "14", "7", fake});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "trelvo: " + out + ": " + fake +
                       ": the name says a JPEG stream, but the bytes are not (--force writes them as JPEGB)\n");
  // Real WSQ bytes under a .png name: the message gives both the kind the name claims and the kind
  // the bytes actually are.
  const std::string named = write("finger.png", readFile(wsq));
  r = cli({"add-image", out, "14", "7", named});
  EXPECT_EQ(r.err, "trelvo: " + out + ": " + named +
                       ": the name says a PNG file, but the bytes are a WSQ stream (--force writes them as PNG)\n");
  // Both refusals left the output file unchanged.
  EXPECT_EQ(readFile(out), before);
  // --force writes the bytes under the kind the name gives.
  r = cli({"add-image", out, "14", "7", fake, "--force"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

// "-" as input reads standard input, and "-o -" writes the file to standard output. Messages go to
// standard error so they stay out of the written bytes, and the last line reports "wrote -".
TEST_F(EditTest, StandardInputAndOutput) {
  const std::string file = smallFile();
  const std::string out = at("out.an2");
  const std::string command = "cat " + shellQuoted(file) + " | " + shellQuoted(TRELVO_CLI) +
                              " edit - -o - set 2:0:NAM=ROE >" + shellQuoted(out) + " 2>" +
                              shellQuoted(at("err"));
  // The shell's status is that of the pipeline's last command, which is trelvo.
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(layout_check::check(readFile(out)).records.at(1).fields.at(30), "ROE");
  EXPECT_EQ(readFile(at("err")), "Type-2 IDC 0, 2.030 NAM: \"DOE, JOHN\" -> \"ROE\"\nwrote - (" +
                                     std::to_string(readFile(out).size()) + " bytes)\n");
}

// --- the tool's basics ---

TEST_F(EditTest, VersionUnknownCommandsAndExitCodes) {
  // rfind with position 0 is a starts-with check on the version line.
  ProcessResult r = cli({"--version"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.rfind("trelvo ", 0), 0u) << r.out;
  // A usage error, such as an unknown command or a missing file argument, exits 2. An unknown
  // command also lists the known commands.
  r = cli({"infoo", "x.an2"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err.rfind("trelvo: unknown command 'infoo' (commands: info, fields,", 0), 0u) << r.err;
  r = cli({"info"});
  EXPECT_EQ(r.exit_code, 2);
  r = cli({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Exit status: 0 when"), std::string::npos) << r.out;
}

TEST_F(EditTest, InfoInFileOrderWithCompressionNames) {
  SKIP_WITHOUT_CORPUS();
  const std::string slaps = (corpusDir() / "type-4-14-slaps.an2").string();
  const std::string iris = (corpusDir() / "type-17-iris.an2").string();
  ProcessResult r = cli({"info", slaps, iris});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The exact column spacing is part of the expected output. Type-4 shows its GCA beside WSQ20.
  // Finding the Type-4 line before the Type-14 line proves the records are listed in file order.
  const std::size_t four = r.out.find("Type-4   1         104277  WSQ20 (GCA 1)  1608x1000\n");
  const std::size_t fourteen = r.out.find("Type-14  3          50415  WSQ20  804x1000\n");
  EXPECT_NE(four, std::string::npos) << r.out;
  EXPECT_LT(four, fourteen);
  EXPECT_NE(r.out.find(iris + ":\n"), std::string::npos);
  EXPECT_NE(r.out.find("Type-17  1         107132  PNG  449x312"), std::string::npos) << r.out;
  // Standard input, and one JSON document per file.
  const std::string command = shellQuoted(TRELVO_CLI) + " info --json - <" + shellQuoted(slaps) +
                              " >" + shellQuoted(at("info.json"));
  ASSERT_EQ(std::system(command.c_str()), 0);
  // With standard input as the file, --json prints a single JSON document. Widths appear as
  // strings.
  const auto doc = nlohmann::json::parse(readFile(at("info.json")));
  EXPECT_EQ(doc.at("records")[2].at("compression"), "WSQ20 (GCA 1)");
  EXPECT_EQ(doc.at("records")[4].at("width"), "804");
}

// extract writes the raw image bytes to standard output and image writes a PNG. Because of &&,
// image runs only if extract succeeded, and its standard error is discarded.
TEST_F(EditTest, ImagesAndBytesToStandardOutput) {
  SKIP_WITHOUT_CORPUS();
  const std::string slaps = (corpusDir() / "type-4-14-slaps.an2").string();
  const std::string command = shellQuoted(TRELVO_CLI) + " extract " + shellQuoted(slaps) +
                              " 14 3 - >" + shellQuoted(at("x.wsq")) + " && " + shellQuoted(TRELVO_CLI) +
                              " image " + shellQuoted(slaps) + " 14 3 - >" + shellQuoted(at("x.png")) +
                              " 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(readFile(at("x.wsq")).size(), 50256u);
  // Bytes 1 to 3 of every PNG signature read "PNG".
  EXPECT_EQ(readFile(at("x.png")).substr(1, 3), "PNG");
}

}  // namespace
}  // namespace nist_test
