// The tag and IDC forms the INI settings select, with a real Trelvo.ini next
// to a copy of the shared library, each in a fresh process.
#include "process.h"
#include "writer_support.h"

namespace writer_test {
namespace {

class EditorFreshProcessTest : public testing::Test {
 protected:
  // Copies the shared library into the temp folder, replaces any Trelvo.ini left by an earlier
  // call with `ini` (none when null), then runs the host on the copy, so each case starts in a new
  // process that reads only its own settings.
  ProcessResult host(const std::string& scenario, const char* ini) {
    const auto library = folder_.path() / "libtrelvo.so";
    std::filesystem::copy_file(TRELVO_SHARED_LIBRARY, library,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(folder_.path() / "Trelvo.ini");
    if (ini) std::ofstream(folder_.path() / "Trelvo.ini") << ini;
    return run(TRELVO_WRITER_HOST, {library.string(), scenario});
  }
  TempFolder folder_{"editlib"};
};

// The new Type-1 record as the host shows it, with `extra` after the date
// field and a LEN that counts the record.
std::string newRecord(bool two, const std::string& extra = "") {
  // Pads the field number to two or three digits: tag(6) is 1.06: or 1.006:.
  auto tag = [two](int n) {
    const std::string number = std::to_string(n);
    const std::size_t width = two ? 2 : 3;
    return "1." + std::string(width > number.size() ? width - number.size() : 0, '0') + number +
           ":";
  };
  std::string rest;
  const std::pair<int, std::string> fields[] = {
      {2, "0300"}, {3, "1<US>0"}, {4, ""},       {5, today() + extra}, {7, ""},
      {8, ""},     {9, ""},       {11, "19.69"}, {12, "19.69"}};
  for (const auto& [n, v] : fields) rest += "<GS>" + tag(n) + v;
  rest += "<FS>";
  // Each placeholder such as <GS> is four printed characters for one byte of the file, so three
  // are taken off the length for every '<'; `extra` may bring markers of its own.
  std::size_t markers = 0;
  for (std::size_t at = rest.find("<"); at != std::string::npos; at = rest.find("<", at + 1))
    ++markers;
  // bytes leaves out the LEN value's own digits, which selfCountingLength settles; the new-file
  // case expects 97 with three-digit tags.
  const long bytes = static_cast<long>(tag(1).size() + rest.size() - 3 * markers);
  return tag(1) + std::to_string(selfCountingLength(bytes)) + rest;
}

TEST_F(EditorFreshProcessTest, EditingFunctionsAreExportedUnderBothNames) {
  const ProcessResult r = host("symbols", nullptr);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "found=4\n");
}

TEST_F(EditorFreshProcessTest, NewFileInEachTagForm) {
  struct Case {
    const char* ini;
    bool two;
  };
  // No INI and setting 0 keep three-digit tags; setting 1 or 2, or the IDC double-digit setting,
  // create the record with two-digit tags.
  for (const Case& c : {Case{nullptr, false}, Case{"[Trelvo]\ntype1_record_1_01=0\n", false},
                        Case{"[Trelvo]\ntype1_record_1_01=1\n", true},
                        Case{"[Trelvo]\ntype1_record_1_01=2\n", true},
                        Case{"[Trelvo]\ntype1_record_1_01_IDC_double_digit=1\n", true}}) {
    const ProcessResult r = host("new", c.ini);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "new=1\nstatus=OK. No error\nbytes=" + newRecord(c.two) + "\n")
        << (c.ini ? c.ini : "no INI");
    // Ten tags each lose a digit in the two-digit form, so LEN drops from 97 to 87.
    EXPECT_NE(r.out.find(c.two ? "bytes=1.01:87<GS>" : "bytes=1.001:97<GS>"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(EditorFreshProcessTest, Type1FieldTagForms) {
  // A field inserted into Type-1 gets a two-digit tag when a setting is 1,
  // a three-digit one otherwise, whatever form the record was created in.
  struct Case {
    const char* ini;
    bool twoCreated;
    const char* tag;
  };
  // Setting 2 creates the record with two-digit tags yet inserts field 6 with a three-digit tag,
  // so one record mixes both forms.
  for (const Case& c :
       {Case{nullptr, false, "1.006:"}, Case{"[Trelvo]\ntype1_record_1_01=1\n", true, "1.06:"},
        Case{"[Trelvo]\ntype1_record_1_01=2\n", true, "1.006:"},
        Case{"[Trelvo]\ntype1_record_1_01_IDC_double_digit=1\n", true, "1.06:"}}) {
    const ProcessResult r = host("type1", c.ini);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string expected = newRecord(c.twoCreated, std::string("<GS>") + c.tag + "1");
    EXPECT_EQ(r.out, "new=1\nstatus=OK. No error\ninsert=1\nbytes=" + expected + "\n")
        << (c.ini ? c.ini : "no INI");
  }
}

TEST_F(EditorFreshProcessTest, Type2RecordsOf25And26Bytes) {
  struct Case {
    const char* ini;
    const char* cnt;
    const char* record;
  };
  // With the IDC double-digit setting the IDC is written 00, in CNT and in 2.002, which makes the
  // record 26 bytes instead of 25.
  for (const Case& c : {Case{nullptr, "1<US>1<RS>2<US>0", "2.001:25<GS>2.002:0<GS>2.005:X<FS>"},
                        Case{"[Trelvo]\ntype1_record_1_01_IDC_double_digit=1\n",
                             "1<US>1<RS>2<US>00", "2.001:26<GS>2.002:00<GS>2.005:X<FS>"}}) {
    const ProcessResult r = host("type2", c.ini);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // insert=0 is the IDC of the created record.
    EXPECT_NE(r.out.find("insert=0\nstatus=OK. No error\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string(":") + c.cnt + "<GS>"), std::string::npos) << r.out;
    const std::string tail = std::string(c.record) + "\n";
    // The created record is the last thing the host prints.
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
  }
}

}  // namespace
}  // namespace writer_test
