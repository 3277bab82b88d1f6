// trelvo info FILE...: one line per record in file order, then the status
// the load left; --json gives the same as one JSON document per file.
#include <Trelvo.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands.h"
#include "host.h"
#include "text_encoding.h"

namespace trelvo_cli {

namespace {

using nlohmann::ordered_json;

// One output row. Fields are strings: "-" marks an unknown IDC or length, which JSON shows as
// null, and an empty field is left out.
struct Line {
  int type = 0;
  std::string idc = "-";
  std::string length;
  std::string compression;  // "WSQ20 (GCA 1)", "JPEGB"
  std::string width, height;
  std::string note;  // "not read", ...
};

// unparsedSeen counts, per type, the unparsed entries already used. This pairs the n-th undecoded
// record of a type with the n-th unparsed entry of that type.
Line describe(const RecordEntry& entry, std::map<int, int>& unparsedSeen) {
  Line line;
  line.type = entry.type;
  // Type-1 rows show only the length from the LEN field.
  if (entry.type == 1) {
    line.length = fieldByName(1, 0, "LEN");
    return line;
  }
  if (!entry.decoded) {
    // The records the library steps over, in file order.
    int seen = 0;
    const int count = ReadNumberOfUnparsedRecords();
    for (int i = 1; i <= count; ++i) {
      int type = 0, idc = 0, length = 0;
      if (!ReadUnparsedRecordInfo(i, &type, &idc, nullptr, &length) || type != entry.type) continue;
      // For example, with two undecoded Type-8 records, the first call finds unparsedSeen[8] at 0
      // and takes the first Type-8 entry, raising it to 1. The second call skips one match and
      // takes the second entry.
      if (seen++ < unparsedSeen[entry.type]) continue;
      ++unparsedSeen[entry.type];
      // A negative IDC from the library is shown as "-".
      line.idc = idc < 0 ? "-" : std::to_string(idc);
      line.length = std::to_string(length);
      line.note = "not read";
      return line;
    }
    // When no unparsed entry is left for this record, the IDC listed for it is used instead.
    line.idc = entry.listed_idc.empty() ? "-" : entry.listed_idc;
    line.length = "-";
    line.note = "listed, not decoded";
    return line;
  }
  // An IDC that is not a number is shown as the record writes it.
  line.idc = entry.idc >= 0 ? std::to_string(entry.idc) : entry.idc_text;
  if (!entry.reachable) {
    line.length = "-";
    line.note = "an earlier record of its type has this IDC";
    return line;
  }
  // Fields are queried with query_idc, not the IDC that is displayed.
  const int idc = entry.query_idc;
  line.length = fieldByName(entry.type, idc, "LEN");
  const std::string mnemonic = compressionMnemonic(entry.type, idc);
  if (!mnemonic.empty()) {
    const std::string value = fieldByName(entry.type, idc, mnemonic.c_str());
    // For CGA on types other than 7, the raw value is shown as is. Otherwise a non-empty value
    // becomes the name, then the mnemonic and value in parentheses.
    if (mnemonic == "CGA" && entry.type != 7) {
      line.compression = value;
    } else if (!value.empty()) {
      line.compression = binaryCompressionName(entry.type, value) + " (" + mnemonic + " " + value + ")";
    }
  }
  line.width = fieldByName(entry.type, idc, "HLL");
  line.height = fieldByName(entry.type, idc, "VLL");
  return line;
}

// Files that fail to load are skipped and the rest are still listed.
void runInfo(const std::vector<std::string>& paths, bool json) {
  for (const std::string& path : paths) {
    std::string status;
    if (!loadFile(path, status)) continue;
    // A load that reported a fault is not a clean result.
    if (status != "OK. No error") exit_status() = 1;
    // The pairing counts start fresh for each file.
    std::map<int, int> unparsedSeen;
    std::vector<Line> lines;
    for (const RecordEntry& entry : recordsInFileOrder()) lines.push_back(describe(entry, unparsedSeen));
    bool latin1 = false;
    if (json) {
      ordered_json doc;
      doc["file"] = asUtf8(path, latin1);
      doc["status"] = asUtf8(status, latin1);
      ordered_json records = ordered_json::array();
      for (const Line& l : lines) {
        ordered_json r;
        r["type"] = l.type;
        r["idc"] = l.idc == "-" ? ordered_json(nullptr) : ordered_json(asUtf8(l.idc, latin1));
        r["length"] = l.length == "-" ? ordered_json(nullptr) : ordered_json(asUtf8(l.length, latin1));
        if (!l.compression.empty()) r["compression"] = asUtf8(l.compression, latin1);
        if (!l.width.empty()) r["width"] = asUtf8(l.width, latin1);
        if (!l.height.empty()) r["height"] = asUtf8(l.height, latin1);
        // note needs no conversion: describe sets it only to fixed ASCII phrases.
        if (!l.note.empty()) r["note"] = l.note;
        records.push_back(r);
      }
      doc["records"] = records;
      // dump() without an indent puts each document on one line.
      std::printf("%s\n", doc.dump().c_str());
      continue;
    }
    // The path is shown as a heading only when several files are listed.
    if (paths.size() > 1) std::printf("%s:\n", terminalText(path).c_str());
    std::printf("%-8s %-5s %10s\n", "type", "IDC", "bytes");
    for (const Line& l : lines) {
      std::string rest;
      if (!l.compression.empty()) rest += "  " + l.compression;
      // For example, HLL 500 and VLL 600 add "  500x600".
      if (!l.width.empty() || !l.height.empty()) rest += "  " + l.width + "x" + l.height;
      if (!l.note.empty()) rest += "  " + l.note;
      std::printf("Type-%-3d %-5s %10s%s\n", l.type, visible(l.idc).c_str(), visible(l.length).c_str(),
                  visible(rest).c_str());
    }
    std::printf("status: %s\n", visible(status).c_str());
  }
}

}  // namespace

void add_info_command(CLI::App& app) {
  auto* cmd = app.add_subcommand("info", "List the records of transaction files, in file order");
  auto paths = std::make_shared<std::vector<std::string>>();
  auto json = std::make_shared<bool>(false);
  cmd->add_option("FILE", *paths, "Transaction files (- for standard input)")->required();
  cmd->add_flag("--json", *json, "One JSON document per file, one per line");
  // The lambda holds copies of the shared_ptrs, which keeps the option storage alive until the
  // callback runs.
  cmd->callback([paths, json] { runInfo(*paths, *json); });
}

}  // namespace trelvo_cli
