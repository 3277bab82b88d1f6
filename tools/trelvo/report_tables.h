// What the standard's tables say about a value in the report: the meaning of
// a coded value, the name of an information item, the meaning of a record
// type. The tables are generated (report_tables.inc) from the standard's
// codes.tsv and fields.tsv by tools/report/make_report_tables.py.
#pragma once

#include <string>
#include <string_view>

namespace trelvo_cli {

// The meaning of `value` in field `field` of a record of type `type`: of the
// whole field (item 0) or of item `item` of a subfield (`subfield` counted
// from 1). "" when the field takes no codes or the code is not in its table.
std::string codeMeaning(int type, int field, int subfield, int item, std::string_view value);

// The mnemonic and name of item `item` of field `field` ("" when the tables
// do not name it).
struct ItemName {
  std::string_view mnemonic;
  std::string_view name;
};
ItemName itemName(int type, int field, int item);

// What a record of this type holds ("" for a type the tables do not list).
std::string_view recordTypeMeaning(int type);

}  // namespace trelvo_cli
