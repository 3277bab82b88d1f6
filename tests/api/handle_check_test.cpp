// trelvo_check: the findings of the handle interface are those `trelvo check
// --json` prints for the same file, field for field, on a built file with
// faults of several kinds and on the conformance samples of the corpus.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "handle_support.h"
#include "nist_builder.h"
#include "process.h"

namespace {

using namespace handle_test;
using namespace nist_test;

// A CNT that gives IDC 0 to a record that says 1, a priority of 0, a control
// byte and a byte that is not UTF-8 in Type-2 values, bytes after the last
// record.
std::string faulty() {
  Tagged t1(1);
  t1.field(2, "0500").field(3, cnt({{"2", "0"}})).field(4, "A").field(5, "20120726").field(6, "0");
  t1.field(7, "DAI").field(8, "ORI").field(9, "TCN").field(11, "00.00").field(12, "00.00");
  Tagged t2(2);
  t2.field(2, "1").field(30, "a\x1b[31mb").field(31, std::string("Z\xe9") + std::string(100, 'x'));
  return t1.bytes() + t2.bytes() + "tail";
}

// The bytes a value of the tool's JSON stands for: UTF-8 as it is, a value
// marked latin-1 one byte per character.
std::string valueBytes(const nlohmann::json& finding) {
  const std::string text = finding["value"].get<std::string>();
  if (!finding.contains("encoding")) return text;
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else {
      bytes += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
    }
  }
  return bytes;
}

nlohmann::json toolReport(const std::filesystem::path& path) {
  const ProcessResult r = run(TRELVO_CLI, {"check", "--json", path.string()});
  EXPECT_NE(r.exit_code, 2) << r.err;
  return nlohmann::json::parse(r.out)["files"][0];
}

void expectSame(const trelvo_check_result& result, const nlohmann::json& tool) {
  EXPECT_EQ(result.edition, tool["edition"].get<std::string>());
  EXPECT_EQ(result.edition_stated != 0, tool["edition_stated"].get<bool>());
  EXPECT_EQ(result.errors, tool["errors"].get<std::size_t>());
  EXPECT_EQ(result.warnings, tool["warnings"].get<std::size_t>());
  ASSERT_EQ(result.count, tool["findings"].size());
  for (std::size_t i = 0; i < result.count; ++i) {
    const trelvo_finding& c = result.findings[i];
    const nlohmann::json& t = tool["findings"][i];
    SCOPED_TRACE(t.dump());
    EXPECT_EQ(c.rule, t["rule"].get<std::string>());
    EXPECT_EQ(c.severity == TRELVO_SEVERITY_ERROR ? "error" : "warning", t["severity"].get<std::string>());
    EXPECT_EQ(c.level, t["level"].get<int>());
    EXPECT_EQ(c.record_type, t["record_type"].get<int>());
    EXPECT_EQ(c.idc, t["idc"].get<int>());
    EXPECT_EQ(c.field, t["field"].get<int>());
    EXPECT_EQ(c.subfield, t["subfield"].get<int>());
    EXPECT_EQ(c.item, t["item"].get<int>());
    EXPECT_EQ(c.offset, t["offset"].get<std::size_t>());
    EXPECT_EQ(std::string(c.value, c.value_size), valueBytes(t));
    EXPECT_EQ(c.value[c.value_size], '\0');
    EXPECT_EQ(c.expected, t["expected"].get<std::string>());
  }
}

// Checks `path` as the tool does, as a loaded file and as bytes, and compares.
void expectSameAsTool(const std::filesystem::path& path) {
  SCOPED_TRACE(path.string());
  const nlohmann::json tool = toolReport(path);
  const std::string bytes = handle_test::readFile(path);
  File h = create();
  ASSERT_EQ(trelvo_open_memory(h.get(), bytes.data(), bytes.size()), TRELVO_OK) << trelvo_last_message(h.get());
  trelvo_check_result result{};
  ASSERT_EQ(trelvo_check(h.get(), nullptr, &result), TRELVO_OK) << trelvo_last_message(h.get());
  expectSame(result, tool);
  File other = create();
  ASSERT_EQ(trelvo_check_memory(other.get(), bytes.data(), bytes.size(), nullptr, &result), TRELVO_OK);
  expectSame(result, tool);
}

TEST(HandleCheck, BuiltFileGivesTheToolsFindings) {
  TempFolder folder("handle-check");
  const auto path = folder.path() / "bad.an2";
  std::ofstream(path, std::ios::binary) << faulty();
  expectSameAsTool(path);

  File h = create();
  const std::string bytes = faulty();
  ASSERT_EQ(trelvo_open_memory(h.get(), bytes.data(), bytes.size()), TRELVO_OK);
  trelvo_check_result result{};
  ASSERT_EQ(trelvo_check(h.get(), nullptr, &result), TRELVO_OK);
  ASSERT_GE(result.errors, 3u);  // the IDC, the priority, the trailing bytes
  bool long_value_cut = false;
  for (std::size_t i = 0; i < result.count; ++i)
    long_value_cut = long_value_cut || (result.findings[i].field == 31 && result.findings[i].value_size == 80);
  EXPECT_TRUE(long_value_cut);
}

TEST(HandleCheck, ConformanceSamplesGiveTheToolsFindings) {
  const auto folder = handle_test::corpusDir() / "conformance";
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "the corpus is absent: " << folder;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (const auto& path : files) expectSameAsTool(path);
}

TEST(HandleCheck, BytesThatDoNotLoadAreCheckedToo) {
  TempFolder folder("handle-check");
  const auto path = folder.path() / "junk.an2";
  const std::string junk = "this is no transaction";
  std::ofstream(path, std::ios::binary) << junk;
  const nlohmann::json tool = toolReport(path);
  ASSERT_GT(tool["errors"].get<int>(), 0);
  EXPECT_EQ(trelvo_open_memory(create().get(), junk.data(), junk.size()), TRELVO_E_FORMAT);

  // The held transaction stays as it was.
  File h = create();
  const std::string bytes = faulty();
  ASSERT_EQ(trelvo_open_memory(h.get(), bytes.data(), bytes.size()), TRELVO_OK);
  trelvo_check_result result{};
  ASSERT_EQ(trelvo_check_memory(h.get(), junk.data(), junk.size(), nullptr, &result), TRELVO_OK);
  expectSame(result, tool);
  const uint8_t* data = nullptr;
  size_t size = 0;
  ASSERT_EQ(trelvo_bytes(h.get(), &data, &size), TRELVO_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), bytes);
  EXPECT_EQ(trelvo_check_memory(h.get(), nullptr, 3, nullptr, &result), TRELVO_E_ARGUMENT);
}

TEST(HandleCheck, EditionEditsAndRefusals) {
  File h = create();
  trelvo_check_result result{};
  EXPECT_EQ(trelvo_check(h.get(), nullptr, &result), TRELVO_E_NO_FILE);
  EXPECT_EQ(trelvo_check(nullptr, nullptr, &result), TRELVO_E_ARGUMENT);
  const std::string bytes = faulty();
  ASSERT_EQ(trelvo_open_memory(h.get(), bytes.data(), bytes.size()), TRELVO_OK);
  EXPECT_EQ(trelvo_check(h.get(), nullptr, nullptr), TRELVO_E_ARGUMENT);
  EXPECT_EQ(trelvo_check(h.get(), "1999", &result), TRELVO_E_ARGUMENT);
  EXPECT_NE(std::string(trelvo_last_message(h.get())).find("unknown edition 1999"), std::string::npos);

  // As a 2007 file the priority breach is a warning; the IDC that
  // disagrees with the CNT stays an error in every edition.
  for (const char* edition : {"0400", "2007"}) {
    ASSERT_EQ(trelvo_check(h.get(), edition, &result), TRELVO_OK);
    EXPECT_STREQ(result.edition, "0400");
    EXPECT_EQ(result.edition_stated, 1);
    for (std::size_t i = 0; i < result.count; ++i) {
      const std::string rule = result.findings[i].rule;
      if (rule == "R-TAB-VALUE" && result.findings[i].field == 6) {
        EXPECT_EQ(result.findings[i].severity, TRELVO_SEVERITY_WARNING);
      }
      if (rule == "R-IDC-CNT") {
        EXPECT_EQ(result.findings[i].severity, TRELVO_SEVERITY_ERROR);
      }
    }
  }

  // The bytes as they stand after an edit: the priority set right is no
  // longer found (an edit also writes the file's trailing bytes away).
  auto priorityFindings = [&] {
    EXPECT_EQ(trelvo_check(h.get(), nullptr, &result), TRELVO_OK);
    int n = 0;
    for (std::size_t i = 0; i < result.count; ++i)
      n += result.findings[i].record_type == 1 && result.findings[i].field == 6;
    return n;
  };
  EXPECT_EQ(priorityFindings(), 1);
  ASSERT_EQ(trelvo_set_field(h.get(), 1, 0, 6, nullptr, "4", 1), TRELVO_OK) << trelvo_last_message(h.get());
  EXPECT_EQ(priorityFindings(), 0);
}

}  // namespace
