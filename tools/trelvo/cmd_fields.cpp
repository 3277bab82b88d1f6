// trelvo fields FILE TYPE IDC: every non-empty field of one record.
#include <Trelvo.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "host.h"
#include "layout/layout.h"

namespace trelvo_cli {

namespace {

// The minutiae of a standard-format MRC field: one line per minutia.
void printMinutiae(const std::string& mrc) {
  namespace m = trelvo::layout::minutiae;
  std::printf("\n%5s %6s %6s %5s %7s %4s  %s\n", "index", "X", "Y", "theta", "quality", "type",
              "ridge counts");
  if (mrc.empty()) return;
  for (const auto& items : m::split(mrc)) {
    auto item = [&items](std::size_t n) {
      return n < items.size() ? std::string(items[n]) : std::string();
    };
    // The views point into `mrc`, which outlives them.
    const m::Position pos = m::splitPosition(
        m::kPositionItem < items.size() ? items[m::kPositionItem] : std::string_view());
    std::string ridges;
    for (std::size_t n = m::kFirstRidgeCountItem; n < items.size(); ++n)
      ridges += (n > m::kFirstRidgeCountItem ? " " : "") + std::string(items[n]);
    std::printf("%5s %6s %6s %5s %7s %4s  %s\n", item(m::kIndexItem).c_str(),
                std::string(pos.x).c_str(), std::string(pos.y).c_str(),
                std::string(pos.theta).c_str(), item(m::kQualityItem).c_str(),
                item(m::kTypeItem).c_str(), ridges.c_str());
  }
}

void runFields(const std::string& path, int type, int idc) {
  std::string status;
  if (!loadFile(path, status)) return;
  if (!CheckIfRecordTypeExists(type)) {
    fail(path + ": no Type-" + std::to_string(type) + " record in the file");
    return;
  }
  if (!ReadRecordTxtFieldName(type, idc, 1)) {
    // A type that is listed but never decoded has no fields, and no error.
    const std::string why = lastError();
    fail(path + ": " +
         (why == "OK. No error"
              ? "Type-" + std::to_string(type) + " records are listed in the file but not decoded"
              : why));
    return;
  }
  for (int field = 1;; ++field) {
    const char* code = ReadRecordTxtFieldName(type, idc, field);
    if (!code) break;  // past the last row of the record's table
    const int size = ReadSizeOfRecordTxtField(type, idc, field, nullptr);
    if (size == 0) continue;
    const std::string value(ReadRecordTxtField(type, idc, field, nullptr),
                            static_cast<std::size_t>(size));
    const char* description = ReadRecordTxtFieldDescription(type, idc, field, nullptr);
    std::printf("%d.%03d  %-5s %-40s %s\n", type, field, code, description ? description : "",
                visible(value).c_str());
  }
  if (hasField(type, idc, "MRC") && !fieldByName(type, idc, "IDC").empty() &&
      fieldByName(type, idc, "FMT") == trelvo::layout::type9::kStandardFormat)
    printMinutiae(fieldByName(type, idc, "MRC"));
}

}  // namespace

void add_fields_command(CLI::App& app) {
  auto* cmd = app.add_subcommand("fields", "Print every field of one record");
  auto path = std::make_shared<std::string>();
  auto type = std::make_shared<int>();
  auto idc = std::make_shared<int>();
  cmd->add_option("FILE", *path, "Transaction file")->required();
  cmd->add_option("TYPE", *type, "Record type")->required();
  cmd->add_option("IDC", *idc, "IDC of the record (ignored for Type-1)")->required();
  cmd->callback([=] { runFields(*path, *type, *idc); });
}

}  // namespace trelvo_cli
