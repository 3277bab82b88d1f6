#include "checking.h"

#include <Trelvo.h>

#include <cstdio>

#include "text_encoding.h"

namespace trelvo_cli {

namespace v = trelvo::validate;

namespace {

// The value with every control byte, DEL and every byte outside valid UTF-8
// written as \xNN, so that a value never reaches the terminal as a command.
std::string escaped(const std::string& value) {
  const bool utf8 = isValidUtf8(value);
  std::string out;
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7F || c == '\\' || c == '"' || (c >= 0x80 && !utf8)) {
      if (c == '\\' || c == '"') {
        out += '\\';
        out += static_cast<char>(c);
        continue;
      }
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

v::Report checkLoadedFile(const v::Options& options) {
  const unsigned char* bytes = ReadNISTByteArray();
  const int size = ReadSizeOfNISTByteArray();
  if (!bytes || size <= 0) return {};
  return v::check({bytes, static_cast<std::size_t>(size)}, options);
}

std::string findingLine(const std::string& file, const v::Finding& f) {
  std::string line = file + ":" + std::to_string(f.offset) + ": " + v::severityName(f.severity) + " " + f.rule;
  const std::string field = v::fieldLabel(f);
  if (!field.empty()) line += " " + field;
  line += " (" + v::recordLabel(f) + "): " + f.expected;
  if (!f.value.empty()) line += "; found \"" + escaped(f.value) + "\"";
  return line;
}

nlohmann::json findingJson(const v::Finding& f) {
  bool latin1 = false;
  nlohmann::json j = {
      {"rule", f.rule},
      {"severity", v::severityName(f.severity)},
      {"level", f.level},
      {"record_type", f.record_type},
      {"idc", f.idc},
      {"field", f.field},
      {"subfield", f.subfield},
      {"item", f.item},
      {"offset", f.offset},
      {"value", asUtf8(f.value, latin1)},
      {"expected", f.expected},
  };
  if (latin1) j["encoding"] = "latin-1";
  return j;
}

}  // namespace trelvo_cli
