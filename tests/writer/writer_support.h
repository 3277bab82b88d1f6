// What the editor's tests share: the current file's bytes, the library's
// settings switched for one test, and the records of a file as the
// independent layout checker reads them.
#pragma once

#include <Trelvo.h>

#include <ctime>
#include <string>

#include "api/module.h"
#include "layout_checker.h"
#include "test_support.h"

namespace writer_test {

using namespace nist_test;

inline std::string fileBytes() {
  const unsigned char* p = ReadNISTByteArray();
  const int n = ReadSizeOfNISTByteArray();
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n))
           : std::string();
}

inline std::string sep(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == GS)
      out += "<GS>";
    else if (c == FS)
      out += "<FS>";
    else if (c == RS)
      out += "<RS>";
    else if (c == US)
      out += "<US>";
    else
      out += c;
  }
  return out;
}

// The two INI settings of the running library, set for one scope.
class Settings {
 public:
  Settings(int type1TwoDigit, int idcTwoDigit) {
    SetTrelvoErrorReportMode(0);
    auto& f = trelvo::moduleFile();
    saved_ = {f.setting_type1_two_digit, f.setting_idc_two_digit};
    f.setting_type1_two_digit = type1TwoDigit;
    f.setting_idc_two_digit = idcTwoDigit;
  }
  ~Settings() {
    auto& f = trelvo::moduleFile();
    f.setting_type1_two_digit = saved_.first;
    f.setting_idc_two_digit = saved_.second;
  }
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

 private:
  std::pair<int, int> saved_;
};

inline std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &t);
  return text;
}

// The faults the layout checker finds in `bytes`, one per line; empty when none.
inline std::string faults(const std::string& bytes) {
  std::string out;
  for (const std::string& f : layout_check::check(bytes).faults) out += f + "\n";
  return out;
}

// The CNT text of the current file.
inline std::string cntNow() { return str(ReadRecordTxtField(1, 0, 3, nullptr)); }

}  // namespace writer_test
