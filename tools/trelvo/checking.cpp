/*
 * Runs the conformance checks on the bytes the library holds and formats each finding for the
 * commands: as one text line with the value escaped for a terminal, or as a JSON object with the
 * value passed through asUtf8.
 */
#include "checking.h"

#include <Trelvo.h>

#include <cstdio>

#include "host.h"
#include "text_encoding.h"

namespace trelvo_cli {

namespace v = trelvo::validate;

v::Report checkLoadedFile(const v::Options& options) {
  const unsigned char* bytes = ReadNISTByteArray();
  const int size = ReadSizeOfNISTByteArray();
  // A null buffer or a size of zero or less gives an empty report rather than an error.
  if (!bytes || size <= 0) return {};
  return v::check({bytes, static_cast<std::size_t>(size)}, options);
}

std::string findingLine(const std::string& file, const v::Finding& f) {
  std::string line = file + ":" + std::to_string(f.offset) + ": " + v::severityName(f.severity) + " " + f.rule;
  const std::string field = v::fieldLabel(f);
  if (!field.empty()) line += " " + field;
  line += " (" + v::recordLabel(f) + "): " + f.expected;
  if (!f.value.empty()) line += "; found \"" + terminalText(f.value) + "\"";
  return line;
}

nlohmann::json findingJson(const v::Finding& f) {
  // Set through asUtf8; when it comes back true, the object gets an "encoding" member naming
  // latin-1.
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
