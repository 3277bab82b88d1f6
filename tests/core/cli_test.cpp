// The command-line tool, run as a user runs it.
#include <sys/stat.h>

#include <fstream>

#include "process.h"

namespace nist_test {
namespace {

// Fixture for tests that run the built tool on the corpus files; every test of it is skipped when
// the corpus folder is absent.
class CliTest : public testing::Test {
 protected:
  void SetUp() override { SKIP_WITHOUT_CORPUS(); }
  // Builds the path of a corpus file. Names may hold a subfolder, as in "2011/all-types.an2".
  std::string corpus(const char* name) { return (corpusDir() / name).string(); }
};

// In type-4-14-slaps.an2 the Type-4 record with IDC 1 has GCA "1" and is 1608x1000 (see the corpus
// image table), and info shows it as "WSQ20 (GCA 1)". The Type-14 record with IDC 3 already names
// WSQ20 and is shown as it stands.
TEST_F(CliTest, InfoListsTheRecords) {
  // run starts the tool as a separate process and captures its standard output, standard error and
  // exit status.
  const ProcessResult r = run(TRELVO_CLI, {"info", corpus("type-4-14-slaps.an2")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Type-4   1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Type-14  3"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  WSQ20  804x1000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  WSQ20 (GCA 1)  1608x1000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("status: OK. No error"), std::string::npos) << r.out;
  // A successful run writes nothing at all to standard error.
  EXPECT_EQ(r.err, "");
}

TEST_F(CliTest, InfoListsEveryRecordOfThe2011Sample) {
  const ProcessResult r = run(TRELVO_CLI, {"info", corpus("2011/all-types.an2")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Each expected line is framed by newlines on both sides, so it must match a whole output line,
  // column spacing included.
  for (const char* line :
       {"\nType-17  5         107495  PNG  449x312\n", "\nType-18  13        278743\n",
        "\nType-19  16            96\n", "\nType-20  6            238\n",
        "\nType-20  7            152\n", "\nType-21  9            121\n",
        "\nType-98  11           224\n", "\nType-99  12           161\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  // No record of this file may be reported as unread.
  EXPECT_EQ(r.out.find("not read"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("status: OK. No error"), std::string::npos) << r.out;
  // Every record answers fields.
  const std::pair<const char*, const char*> records[] = {
      {"18", "13"}, {"19", "16"}, {"20", "6"}, {"20", "7"}, {"21", "8"}, {"21", "9"}, {"98", "11"}};
  for (const auto& [type, idc] : records) {
    const ProcessResult f = run(TRELVO_CLI, {"fields", corpus("2011/all-types.an2"), type, idc});
    EXPECT_EQ(f.exit_code, 0) << type << " " << f.err;
    // The fields listing starts a row with the field tag and its name, e.g. "18.002  IDC" for a
    // Type-18 record.
    EXPECT_NE(f.out.find(std::string(type) + ".002  IDC"), std::string::npos) << f.out;
  }
}

TEST_F(CliTest, FieldsPrintsTheMinutiae) {
  const ProcessResult r = run(TRELVO_CLI, {"fields", corpus("type-9-14-std.an2"), "9", "1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("9.010  MIN"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("index"), std::string::npos) << r.out;
}

TEST_F(CliTest, ExtractWritesTheWsqFieldByteForByte) {
  TempFolder out("cli");
  const std::string target = (out.path() / "14-03.wsq").string();
  const ProcessResult r =
      run(TRELVO_CLI, {"extract", corpus("type-4-14-slaps.an2"), "14", "3", target});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The field as it stands in the file: after "14.999:" up to the record's final FS.
  const std::string file = readFile(corpus("type-4-14-slaps.an2"));
  // Assumes the first "14.001:" in the file opens the Type-14 record, so that offset is the
  // record's start.
  const std::size_t record = file.find("14.001:");
  // LEN is the digits between the seven characters of "14.001:" and the first GS after them.
  const std::size_t len = std::stoul(file.substr(record + 7, file.find(GS, record) - record - 7));
  const std::size_t image = file.find("14.999:", record) + 7;
  // The record's last byte is its FS, which is not part of the field. Example: a record at 1000
  // with LEN 500 has its FS at 1499, so the field runs from image up to 1498.
  const std::string expected = file.substr(image, record + len - 1 - image);
  const std::string written = readFile(target);
  // Sizes are compared first, so a mismatch reports two numbers; EXPECT_TRUE then avoids printing
  // binary contents on failure.
  EXPECT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected);
  // The written image must begin with FF A0, the same bytes the corpus test requires of every WSQ
  // field.
  EXPECT_EQ(written.substr(0, 2), "\xFF\xA0");
}

TEST_F(CliTest, FailuresGiveOneLineAndAnExitStatus) {
  // Failure lines have the form "trelvo: PATH: message (system reason)".
  const ProcessResult missing = run(TRELVO_CLI, {"info", "/nonexistent/x.an2"});
  EXPECT_NE(missing.exit_code, 0);
  EXPECT_EQ(missing.err,
            "trelvo: /nonexistent/x.an2: Error: file not found. Unable to read file: "
            "/nonexistent/x.an2 (No such file or directory)\n");
  // A type argument that is not a number only has to fail with some message.
  const ProcessResult bad_type =
      run(TRELVO_CLI, {"extract", corpus("type-5.an2"), "five", "1", "/dev/null"});
  EXPECT_NE(bad_type.exit_code, 0);
  EXPECT_FALSE(bad_type.err.empty());
  const ProcessResult no_record =
      run(TRELVO_CLI, {"extract", corpus("type-5.an2"), "14", "1", "/dev/null"});
  EXPECT_NE(no_record.exit_code, 0);
  EXPECT_NE(no_record.err.find("Record Type-14 was not found"), std::string::npos) << no_record.err;
}

// Values from a file reach the terminal escaped in every place the tool
// prints them: control characters (C0, DEL, C1 raw or encoded) and bytes
// that are not UTF-8 as \xNN, printable UTF-8 as it is.
class CliHostileTest : public testing::Test {
 protected:
  // A member, so each test gets a folder of its own.
  TempFolder folder_{"cli-hostile"};
  std::string at(const std::string& name) const { return (folder_.path() / name).string(); }
  std::string write(const std::string& name, const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of this statement, before the tool
    // reads the file.
    std::ofstream(at(name), std::ios::binary) << bytes;
    return at(name);
  }
};

const std::string kHostile = "\x1B]0;PWNED\x07\x1B[2J\x9B" "6n\xC2\x9B" "1m\x7F\xFF x\xC2\xB2";
const std::string kShown = "\\x1B]0;PWNED\\x07\\x1B[2J\\x9B6n\\xC2\\x9B1m\\x7F\\xFF x\xC2\xB2";

void expectNoControlBytes(const std::string& text) {
  for (unsigned char c : text) {
    // Newline is the only byte below 0x20 allowed, and DEL is refused; bytes from 0x80 up pass,
    // since printable UTF-8 such as the end of kShown must survive.
    EXPECT_FALSE((c < 0x20 && c != '\n') || c == 0x7F) << "byte " << int(c) << " in: " << text;
  }
  // The C1 byte is checked separately, in its two-byte and raw forms, because the loop above lets
  // high bytes through.
  EXPECT_EQ(text.find("\xC2\x9B"), std::string::npos) << text;
  EXPECT_EQ(text.find("\x9B" "6n"), std::string::npos) << text;
}

TEST_F(CliHostileTest, EveryPrintedValueIsEscaped) {
  // kHostile is placed in a Type-2 field and in three values of the Type-14 record.
  const std::string file = write(
      "hostile.an2",
      join({type1(cnt({{"2", "1"}, {"14", "1"}})), type2("1", kHostile),
            taggedImage(14, "1", "abcdefgh", kHostile, kHostile, kHostile)}));
  const ProcessResult info = run(TRELVO_CLI, {"info", file});
  EXPECT_EQ(info.exit_code, 0) << info.err;
  expectNoControlBytes(info.out);
  // The three values land where info prints a compression and then width x height, as in "  WSQ20
  // 804x1000".
  EXPECT_NE(info.out.find("  " + kShown + "  " + kShown + "x" + kShown), std::string::npos)
      << info.out;
  const ProcessResult fields = run(TRELVO_CLI, {"fields", file, "2", "1"});
  EXPECT_EQ(fields.exit_code, 0) << fields.err;
  expectNoControlBytes(fields.out);
  EXPECT_NE(fields.out.find(kShown), std::string::npos) << fields.out;
  // set prints the old and new value of field 2.030 and writes the result to out.an2.
  const ProcessResult set =
      run(TRELVO_CLI, {"set", file, "2", "1", "30", "plain", "-o", at("out.an2")});
  EXPECT_EQ(set.exit_code, 0) << set.err;
  expectNoControlBytes(set.out);
  EXPECT_NE(set.out.find("\"" + kShown + "\" -> \"plain\""), std::string::npos) << set.out;
  // An error message naming a hostile value is escaped as well.
  const ProcessResult failed = run(TRELVO_CLI, {"set", file, "2", "1", kHostile, "v"});
  EXPECT_NE(failed.exit_code, 0);
  expectNoControlBytes(failed.err);
}

// The tool says what failed, with the system's reason, and exits non-zero.
TEST_F(CliHostileTest, FailuresCarryTheirReason) {
  // ASSERT stops the test if the FIFO cannot be made, since later cases depend on it.
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0644), 0);
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"info", at("fifo")},
       "trelvo: " + at("fifo") + ": Error: file not found. Unable to read file: " + at("fifo") +
           " (a FIFO, not a regular file)\n"},
      {{"info", "/dev/zero"},
       "trelvo: /dev/zero: Error: file not found. Unable to read file: /dev/zero (a device, not "
       "a regular file)\n"},
      {{"info", folder_.path().string()},
       "trelvo: " + folder_.path().string() + ": Error: file not found. Unable to read file: " +
           folder_.path().string() + " (a folder, not a file)\n"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = run(TRELVO_CLI, c.args);
    // These read failures exit with exactly 1, not just with a non-zero status.
    EXPECT_EQ(r.exit_code, 1) << c.args[1];
    EXPECT_EQ(r.err, c.err);
  }
  // Writing over a FIFO or a read-only file is refused; --force replaces the latter.
  const std::string file = write("f.an2", join({type1(cnt({{"2", "1"}})), type2("1")}));
  const ProcessResult fifo = run(TRELVO_CLI, {"set", file, "2", "1", "30", "X", "-o", at("fifo")});
  EXPECT_EQ(fifo.exit_code, 1);
  EXPECT_NE(fifo.err.find(at("fifo") + " is a FIFO, not a regular file"), std::string::npos)
      << fifo.err;
  // This leaves only the owner's read permission. Without -o, set writes over its input, so this
  // write is refused.
  std::filesystem::permissions(file, std::filesystem::perms::owner_read);
  const ProcessResult locked = run(TRELVO_CLI, {"set", file, "2", "1", "30", "X"});
  EXPECT_EQ(locked.exit_code, 1);
  EXPECT_NE(locked.err.find(file + " is read-only"), std::string::npos) << locked.err;
  const ProcessResult forced = run(TRELVO_CLI, {"set", file, "2", "1", "30", "X", "--force"});
  EXPECT_EQ(forced.exit_code, 0) << forced.err;
  // Every picture that cannot be written fails `images`.
  const std::string images = write(
      "images.an2", join({type1(cnt({{"14", "1"}})), taggedImage(14, "1", "abcdefgh")}));
  std::filesystem::create_directory(at("out"));
  // A folder stands at the exact path where images would write the record's PNG, so that write has
  // to fail.
  std::filesystem::create_directory(at("out/type-14-idc-1.png"));
  const ProcessResult png = run(TRELVO_CLI, {"images", images, at("out")});
  EXPECT_EQ(png.exit_code, 1);
  EXPECT_NE(png.err.find("cannot write"), std::string::npos) << png.err;
}

// Records of a negative IDC, or one that is not a number, are shown as
// they are; a CNT type text is read as the library reads it (its digits).
TEST_F(CliHostileTest, UnusualIdcsAndTypeTextsAreShownAsTheLibraryReadsThem) {
  // CNT lists IDCs 3, -5 and "x", plus a type text with a non-digit between 1 and 4.
  const std::string file = write(
      "idcs.an2", join({type1(cnt({{"2", "3"}, {"2", "-5"}, {"2", "x"}, {"1\xC2\xB2" "4", "1"}})),
                        type2("3", "THREE"), type2("-5", "MINUS"), type2("x", "LETTER"),
                        taggedImage(14, "1", "abcdefgh")}));
  const ProcessResult dump = run(TRELVO_CLI, {"dump", file});
  EXPECT_EQ(dump.exit_code, 0) << dump.err;
  // A negative IDC stays a number, while one that is not a number is shown as text under idc_text.
  EXPECT_NE(dump.out.find("\"idc\": -5"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("MINUS"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("\"idc_text\": \"x\""), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("LETTER"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("\"type\": 14"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("\"compression\": \"NONE\""), std::string::npos) << dump.out;
}

}  // namespace
}  // namespace nist_test
