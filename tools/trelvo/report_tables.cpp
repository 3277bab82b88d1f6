#include "report_tables.h"

#include <cstdlib>

namespace trelvo_cli {

namespace {

struct CodeRow {
  const char* table;
  const char* code;
  const char* meaning;
};

struct FieldTableRow {
  int type;
  int field;
  int item;
  const char* table;
};

struct ItemRow {
  int type;
  int field;
  int item;
  const char* mnemonic;
  const char* name;
};

#include "report_tables.inc"

// Coded fields the standard's field list gives as ranges or lists rather
// than by table name, and the fields of the older binary records.
const FieldTableRow kMoreFieldTables[] = {
    {1, 6, 0, "PRY"},       {3, 3, 0, "IMP"},         {3, 4, 0, "FGP"},
    {3, 8, 0, "CGA_BIN"},   {4, 3, 0, "IMP"},         {4, 4, 0, "FGP"},
    {5, 3, 0, "IMP"},       {5, 4, 0, "FGP"},         {6, 3, 0, "IMP"},
    {6, 4, 0, "FGP"},       {9, 4, 0, "FMT"},         {9, 5, 2, "OFR_METHOD"},
    {9, 6, 0, "FGP"},       {10, 8, 0, "SLC"},        {10, 11, 0, "CGA"},
    {10, 20, 0, "POS"},     {13, 3, 0, "IMP"},        {13, 8, 0, "SLC"},
    {13, 11, 0, "CGA"},     {13, 13, 0, "FGP"},       {13, 14, 1, "FGP"},
    {13, 14, 2, "FIC"},     {13, 24, 2, "QVU"},       {14, 3, 0, "IMP"},
    {14, 8, 0, "SLC"},      {14, 13, 0, "FGP"},       {14, 14, 1, "FGP"},
    {14, 14, 2, "FIC"},     {14, 18, 1, "FGP"},       {14, 18, 2, "ABC"},
    {14, 21, 1, "FGP"},     {14, 22, 1, "FGP"},       {14, 22, 2, "NQM"},
    {14, 23, 1, "FGP"},     {14, 23, 2, "QVU"},       {14, 24, 1, "FGP"},
    {14, 24, 2, "QVU"},     {14, 25, 1, "FGP"},       {15, 3, 0, "IMP"},
    {15, 8, 0, "SLC"},      {15, 13, 0, "FGP"},       {16, 8, 0, "SLC"},
    {16, 11, 0, "CGA"},     {17, 8, 0, "SLC"},        {17, 11, 0, "CGA"},
};

const char* tableOf(int type, int field, int item) {
  for (const FieldTableRow& r : kFieldTableRows)
    if (r.type == type && r.field == field && r.item == item) return r.table;
  for (const FieldTableRow& r : kMoreFieldTables)
    if (r.type == type && r.field == field && r.item == item) return r.table;
  return nullptr;
}

bool isNumber(std::string_view text) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

long number(std::string_view text) { return std::strtol(std::string(text).c_str(), nullptr, 10); }

// A code of the table: the code itself, or a range "a-b" holding the number.
bool matches(std::string_view code, std::string_view value) {
  if (code == value) return true;
  const std::size_t dash = code.find('-');
  if (dash == std::string_view::npos || !isNumber(value)) return false;
  const std::string_view low = code.substr(0, dash);
  const std::string_view high = code.substr(dash + 1);
  if (!isNumber(low) || !isNumber(high)) return false;
  const long v = number(value);
  return number(low) <= v && v <= number(high);
}

std::string lookUp(std::string_view table, std::string_view value) {
  // Codes are written without leading zeros ("1"), values sometimes with ("01").
  std::string_view bare = value;
  while (bare.size() > 1 && bare.front() == '0' && isNumber(bare)) bare.remove_prefix(1);
  for (const CodeRow& r : kCodeRows) {
    if (table != r.table) continue;
    if (matches(r.code, value) || (bare != value && matches(r.code, bare))) return r.meaning;
  }
  return "";
}

}  // namespace

std::string codeMeaning(int type, int field, int subfield, int item, std::string_view value) {
  if (value.empty()) return "";
  // CNT: the record types of every subfield after the first (its first item).
  if (type == 1 && field == 3) return subfield > 1 && item == 1 ? lookUp("REC", value) : "";
  const char* table = tableOf(type, field, item);
  if (!table) return "";
  if (std::string_view(table) == "FGP") {
    // The union of the finger, palm and sole position tables.
    for (const char* part : {"FGP_FINGER", "FGP_PALM", "FGP_PLANTAR"}) {
      const std::string meaning = lookUp(part, value);
      if (!meaning.empty()) return meaning;
    }
    return "";
  }
  return lookUp(table, value);
}

ItemName itemName(int type, int field, int item) {
  // CNT: items 3 and 4 of the list are the two items of every later subfield.
  if (type == 1 && field == 3 && item > 0) item += 2;
  for (const ItemRow& r : kItemRows)
    if (r.type == type && r.field == field && r.item == item) return {r.mnemonic, r.name};
  return {};
}

std::string_view recordTypeMeaning(int type) {
  const std::string code = std::to_string(type);
  for (const CodeRow& r : kCodeRows)
    if (std::string_view(r.table) == "REC" && code == r.code) return r.meaning;
  return "";
}

}  // namespace trelvo_cli
