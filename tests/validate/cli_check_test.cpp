// trelvo check as a user runs it: lines and summary, JSON that Python's
// parser reads, the severity switches, the edition override, exit statuses;
// and trelvo info's status after a load that reported a fault.
#include <gtest/gtest.h>

#include <fstream>

#include "nist_builder.h"
#include "process.h"

namespace {

using namespace nist_test;

std::string conforming() {
  Tagged t1(1);
  t1.field(2, "0500").field(3, cnt({{"2", "0"}})).field(4, "A").field(5, "20120726");
  t1.field(7, "DAI").field(8, "ORI").field(9, "TCN").field(11, "00.00").field(12, "00.00");
  Tagged t2(2);
  t2.field(2, "0");
  return t1.bytes() + t2.bytes();
}

// IDC 1 in the record where the CNT says 0, a priority of 0 and a control
// byte in a Type-2 value (a warning).
std::string faulty() {
  Tagged t1(1);
  t1.field(2, "0500").field(3, cnt({{"2", "0"}})).field(4, "A").field(5, "20120726").field(6, "0");
  t1.field(7, "DAI").field(8, "ORI").field(9, "TCN").field(11, "00.00").field(12, "00.00");
  Tagged t2(2);
  t2.field(2, "1").field(30, "a\x1b[31mb");
  return t1.bytes() + t2.bytes();
}

class CliCheck : public testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& bytes) {
    const auto path = folder_.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  TempFolder folder_{"check"};
};

TEST_F(CliCheck, CleanFileExitsZero) {
  const auto r = run(TRELVO_CLI, {"check", write("ok.an2", conforming())});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("0 errors, 0 warnings"), std::string::npos) << r.out;
}

TEST_F(CliCheck, FindingsOnePerLineThenTheSummary) {
  const std::string path = write("bad.an2", faulty());
  const auto r = run(TRELVO_CLI, {"check", path});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find(path + ":"), std::string::npos);
  EXPECT_NE(r.out.find(": error R-IDC-CNT 2.002 (Type-2 IDC 1): "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(": error R-TAB-VALUE 1.006 (Type-1): "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(": warning W-CTRL-CHAR 2.030 (Type-2 IDC 1): "), std::string::npos) << r.out;
  // The escape byte of the value never reaches the terminal.
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_NE(r.out.find("\\x1B[31m"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(path + ": 2 errors, 1 warning"), std::string::npos) << r.out;
}

TEST_F(CliCheck, ErrorsOnlyHidesWarnings) {
  const auto r = run(TRELVO_CLI, {"check", "--errors-only", write("bad.an2", faulty())});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out.find("W-CTRL-CHAR"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("R-IDC-CNT"), std::string::npos) << r.out;
  const auto w = run(TRELVO_CLI, {"check", "--errors-only", "--warnings", write("bad2.an2", faulty())});
  EXPECT_NE(w.out.find("W-CTRL-CHAR"), std::string::npos) << w.out;
}

TEST_F(CliCheck, UnreadableFileExitsTwo) {
  const auto r = run(TRELVO_CLI, {"check", write("ok.an2", conforming()), (folder_.path() / "absent.an2").string()});
  EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("absent.an2"), std::string::npos) << r.err;
}

TEST_F(CliCheck, EditionOverride) {
  const auto r = run(TRELVO_CLI, {"check", "--edition", "0400", write("bad.an2", faulty())});
  EXPECT_NE(r.out.find("checked as version 0400, as asked"), std::string::npos) << r.out;
  // The priority rule is the 2011 edition's: a warning for a 2007 file;
  // the IDC that disagrees with the CNT is an error in every edition.
  EXPECT_NE(r.out.find("warning R-TAB-VALUE 1.006"), std::string::npos) << r.out;
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(run(TRELVO_CLI, {"check", "--edition", "1999", write("ok.an2", conforming())}).exit_code, 2);
}

TEST_F(CliCheck, JsonParsesAndCarriesEveryFinding) {
  if (std::string(TRELVO_PYTHON).empty()) GTEST_SKIP() << "no Python to parse the JSON with";
  const std::string bad = write("bad.an2", faulty());
  const std::string script = write("read.py",
      "import json, sys\n"
      "d = json.load(sys.stdin)\n"
      "f = d['files'][0]\n"
      "print(f['edition'], f['errors'], f['warnings'], d['errors'])\n"
      "for x in f['findings']:\n"
      "    print(x['rule'], x['severity'], x['level'], x['record_type'], x['idc'], x['field'],"
      " x['subfield'], x['item'], x['offset'], repr(x['value']))\n");
  const std::string json_file = (folder_.path() / "out.json").string();
  const int status = std::system((shellQuoted(TRELVO_CLI) + " check --json " + shellQuoted(bad) + " > " +
                                  shellQuoted(json_file)).c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const auto r = run("/bin/sh", {"-c", shellQuoted(TRELVO_PYTHON) + " " + shellQuoted(script) + " < " + shellQuoted(json_file)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("0500 2 1 2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("R-IDC-CNT error 2 2 1 2 0 0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("W-CTRL-CHAR warning 2 2 1 30 0 0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("'a\\x1b[31mb'"), std::string::npos) << r.out;
}

TEST_F(CliCheck, InfoExitsOneWhenTheLoadReportedAFault) {
  EXPECT_EQ(run(TRELVO_CLI, {"info", write("ok.an2", conforming())}).exit_code, 0);
  // The CNT gives IDC 0, the record says 1: the load reports it and goes on.
  const auto r = run(TRELVO_CLI, {"info", write("bad.an2", faulty())});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("status: Error"), std::string::npos) << r.out;
}

}  // namespace
