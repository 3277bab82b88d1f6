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
  // The header is printed even when the MRC value is empty, so an empty table still appears under
  // the field list.
  std::printf("\n%5s %6s %6s %5s %7s %4s  %s\n", "index", "X", "Y", "theta", "quality", "type",
              "ridge counts");
  if (mrc.empty()) return;
  // Wraps terminalText so each string_view column becomes a printable std::string.
  auto c = [](std::string_view v) { return terminalText(std::string(v)); };
  for (const m::Row& row : m::rows(mrc)) {
    std::printf("%5s %6s %6s %5s %7s %4s  %s\n", c(row.index).c_str(), c(row.x).c_str(),
                c(row.y).c_str(), c(row.theta).c_str(), c(row.quality).c_str(), c(row.type).c_str(),
                terminalText(m::joinRidgeCounts(row, " ")).c_str());
  }
}

// Loads the file, checks that the type exists and is decoded, then walks the non-empty fields in
// order. Standard-format minutiae records get an extra table.
void runFields(const std::string& path, int type, int idc) {
  std::string status;
  if (!loadFile(path, status)) return;
  if (!CheckIfRecordTypeExists(type)) {
    fail(path + ": " + noSuchRecord(type));
    return;
  }
  // Asking for the name of field 1 tests whether the record was decoded. When the status is "OK.
  // No error", the type was listed but never decoded, so a specific message replaces the status.
  if (!ReadRecordTxtFieldName(type, idc, 1)) {
    // A type that is listed but never decoded has no fields, and no error.
    const std::string why = lastError();
    fail(path + ": " +
         (why == "OK. No error"
              ? "Type-" + std::to_string(type) + " records are listed in the file but not decoded"
              : why));
    return;
  }
  // Every field that holds a value, those beyond the rows of the type's
  // table included.
  for (int field = ReadNextRecordTxtFieldNumber(type, idc, 0); field > 0;
       field = ReadNextRecordTxtFieldNumber(type, idc, field)) {
    // A field number without a name ends the walk early.
    const char* code = ReadRecordTxtFieldName(type, idc, field);
    if (!code) break;
    const int size = ReadSizeOfRecordTxtField(type, idc, field, nullptr);
    if (size == 0) continue;
    // The value is built from a pointer and an explicit length, so embedded zero bytes are kept
    // and no terminator is needed. visible() then makes the value printable.
    const std::string value(ReadRecordTxtField(type, idc, field, nullptr),
                            static_cast<std::size_t>(size));
    const char* description = ReadRecordTxtFieldDescription(type, idc, field, nullptr);
    // %03d pads the field number, so type 2 field 5 prints as "2.005".
    std::printf("%d.%03d  %-5s %-40s %s\n", type, field, terminalText(code).c_str(),
                terminalText(description ? description : "").c_str(), visible(value).c_str());
  }
  // The minutiae table is printed only when the record has an MRC field, a non-empty IDC field and
  // an FMT equal to the standard format.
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
  cmd->add_option("FILE", *path, "Transaction file (- for standard input)")->required();
  cmd->add_option("TYPE", *type, "Record type")->required();
  cmd->add_option("IDC", *idc, "IDC of the record (ignored for Type-1)")->required();
  cmd->callback([=] { runFields(*path, *type, *idc); });
}

}  // namespace trelvo_cli
