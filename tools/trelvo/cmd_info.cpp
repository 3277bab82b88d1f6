// trelvo info FILE: one line per record, then the status the load left.
#include <Trelvo.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "host.h"

namespace trelvo_cli {

namespace {

// The compression and size of a record's image, when its type has them; the
// library's field names tell which mnemonic the type uses.
std::string imageSummary(int type, int idc) {
  std::string text;
  for (const char* name : {"GCA", "SRT", "CGA"}) {
    if (!hasField(type, idc, name)) continue;
    const std::string compression = fieldByName(type, idc, name);
    if (!compression.empty()) text += "  " + std::string(name) + " " + terminalText(compression);
    break;
  }
  const std::string width = fieldByName(type, idc, "HLL");
  const std::string height = fieldByName(type, idc, "VLL");
  if (!width.empty() || !height.empty())
    text += "  " + terminalText(width) + "x" + terminalText(height);
  return text;
}

struct Unparsed {
  int type, idc, length;
};

// The records the library stepped over, in file order.
std::vector<Unparsed> unparsedRecords() {
  std::vector<Unparsed> records;
  const int count = ReadNumberOfUnparsedRecords();
  for (int i = 1; i <= count; ++i) {
    Unparsed r{};
    if (ReadUnparsedRecordInfo(i, &r.type, &r.idc, nullptr, &r.length)) records.push_back(r);
  }
  return records;
}

void runInfo(const std::string& path) {
  std::string status;
  if (!loadFile(path, status)) return;
  const std::vector<Unparsed> unparsed = unparsedRecords();
  std::printf("%-8s %-5s %10s\n", "type", "IDC", "bytes");
  for (int type : recordTypes()) {
    bool stepped_over = false;
    for (const Unparsed& r : unparsed) stepped_over = stepped_over || r.type == type;
    if (CheckIfRecordTypeExists(type)) {
      const int count = ReadNumberOfRecords(type);
      if (count == 0 && !stepped_over)
        std::printf("Type-%-3d %-5s %10s  (listed, not decoded)\n", type, "-", "-");
      for (int i = 1; i <= count; ++i) {
        // The header record has no IDC field of its own.
        // An IDC that is not a number is shown as the record writes it.
        const int listed = ReadIDCofRecord(type, i);
        const int idc = queryIdc(type, listed);
        const std::string idc_text =
            !hasField(type, idc, "IDC") ? "-"
            : listed >= 0               ? std::to_string(listed)
                                        : terminalText(fieldByName(type, idc, "IDC"));
        const std::string len = terminalText(fieldByName(type, idc, "LEN"));
        const std::string summary = imageSummary(type, idc);
        std::printf("Type-%-3d %-5s %10s%s\n", type, idc_text.c_str(), len.c_str(),
                    summary.c_str());
      }
    }
    for (const Unparsed& r : unparsed) {
      if (r.type != type) continue;
      const std::string idc_text = r.idc < 0 ? "-" : std::to_string(r.idc);
      std::printf("Type-%-3d %-5s %10d  not parsed\n", type, idc_text.c_str(), r.length);
    }
  }
  std::printf("status: %s\n", visible(status).c_str());
}

}  // namespace

void add_info_command(CLI::App& app) {
  auto* cmd = app.add_subcommand("info", "List the records of a transaction file");
  auto path = std::make_shared<std::string>();
  cmd->add_option("FILE", *path, "Transaction file")->required();
  cmd->callback([path] { runInfo(*path); });
}

}  // namespace trelvo_cli
