// The conformance samples and the corpus: the passing samples give no
// error, each failing one an error of the rules its name targets, and every
// corpus file gives exactly the findings judged for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "test_support.h"
#include "validate/check.h"

namespace {

namespace v = trelvo::validate;
using nist_test::corpusDir;

v::Report checkPath(const std::filesystem::path& path) {
  const std::string bytes = nist_test::readFile(path);
  return v::check({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

std::multiset<std::string> errorRules(const v::Report& report) {
  std::multiset<std::string> out;
  for (const v::Finding& f : report.findings)
    if (f.severity == v::Severity::Error) out.insert(f.rule);
  return out;
}

std::string describe(const v::Report& report) {
  std::string out;
  for (const v::Finding& f : report.findings)
    out += "  " + std::string(v::severityName(f.severity)) + " " + f.rule + " " + v::fieldLabel(f) + " (" +
           v::recordLabel(f) + "): " + f.expected + "\n";
  return out;
}

TEST(ValidateConformance, PassingSamplesGiveNoError) {
  SKIP_WITHOUT_CORPUS();
  for (const char* name : {"pass-type-1.an2", "pass-type-14.an2"}) {
    const v::Report report = checkPath(corpusDir() / "conformance" / name);
    EXPECT_EQ(report.errors(), 0u) << name << "\n" << describe(report);
  }
}

TEST(ValidateConformance, FailingSamplesBreakTheRulesTheirNamesTarget) {
  SKIP_WITHOUT_CORPUS();
  // The rules each sample was built to break (read from the differences
  // with the passing sample of its record type).
  const std::map<std::string, std::set<std::string>> expected = {
      {"fail-type-1-L1.an2", {"R-TAB-LENGTH", "R-TAB-VALUE", "R-DATE", "R-DCS-NAME"}},
      {"fail-type-14-L1.an2", {"R-TAB-VALUE", "R-IMP-TYPE", "R-DATE", "R-SIF"}},
      {"fail-type-14-L2.an2", {"R-FGP-PPD", "R-FGP-PPC", "R-SEG-FGP", "R-POLYGON"}},
      {"fail-deprecated-records.an2", {"R-VER-TYPES"}},
  };
  for (const auto& [name, rules] : expected) {
    const v::Report report = checkPath(corpusDir() / "conformance" / name);
    const auto found = errorRules(report);
    for (const std::string& rule : rules)
      EXPECT_TRUE(found.count(rule)) << name << " gives no " << rule << " error:\n" << describe(report);
  }
}

// Every corpus file with the error findings judged for it (all of them real
// faults of the file; see the notes beside each).
TEST(ValidateCorpus, EveryFileGivesTheFindingsJudgedForIt) {
  SKIP_WITHOUT_CORPUS();
  const std::map<std::string, std::multiset<std::string>> judged = {
      // VER "0" names no edition; NSR and NTR 19.68 without any Type-3 to
      // Type-6 record; VLL 24 where the JPEG is 243 x 208.
      {"rec01_rec02_rec16.nst.an2", {"R-TAB-LENGTH", "R-TAB-VALUE", "R-NSR-NTR", "R-NSR-NTR", "R-HLL-IMAGE"}},
      {"type-10-branded-tattoo-mark.an2", {}},
      {"type-17-iris.an2", {}},
      {"type-4-14-slaps.an2", {}},
      {"type-5.an2", {}},
      {"type-8-sig-fax.an2", {}},
      {"type-8-sig-raw.an2", {}},
      {"type-9-14-std.an2", {}},
      {"2011/all-types.an2", {}},
  };
  for (const auto& [name, rules] : judged) {
    const v::Report report = checkPath(corpusDir() / name);
    EXPECT_EQ(errorRules(report), rules) << name << "\n" << describe(report);
  }
}

}  // namespace
