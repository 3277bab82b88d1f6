// The entries of the Type-1 CNT field, read the one way the record walk and
// the editor both read them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trelvo::layout {

// One entry: the record type and IDC texts (digits only; anything else in
// the field is skipped). An entry without its own US has an empty type.
struct CntEntry {
  std::string type_text;
  std::string idc_text;
  int type() const;  // -1 when the type text is not a number
  int idc() const;   // 0 when the IDC text is not a number
};

// The completed entries of a CNT text in order, the first (the Type-1 entry
// with the record count) included. An entry is complete at its RS, or at
// the end of the text when the text does not end with a separator.
std::vector<CntEntry> readCnt(std::string_view cnt);

}  // namespace trelvo::layout
