#include "checking.h"

#include <Trelvo.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "host.h"
#include "text_encoding.h"

namespace trelvo_cli {

namespace v = trelvo::validate;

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
  if (!f.value.empty()) line += "; found \"" + terminalText(f.value) + "\"";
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

namespace {

bool readWhole(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

FileCheck checkPath(const std::string& path, const v::Options& options) {
  FileCheck out;
  std::string bytes;
  out.unreadable = unreadableReason(path);
  if (out.unreadable.empty() && (!readWhole(path, bytes) || bytes.empty()))
    out.unreadable = bytes.empty() && std::ifstream(path) ? "an empty file" : "cannot be read";
  if (out.unreadable.empty())
    out.report = v::check({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}, options);
  return out;
}

std::string reportText(const std::string& path, const v::Report& report, bool errors_only,
                       bool edition_asked) {
  const std::string shown = terminalText(path);
  std::string text;
  for (const v::Finding& f : report.findings)
    if (!errors_only || f.severity == v::Severity::Error) text += findingLine(shown, f) + "\n";
  const std::size_t errors = report.errors(), warnings = report.warnings();
  text += shown + ": " + std::to_string(errors) + (errors == 1 ? " error, " : " errors, ") +
          std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings") + " (checked as version " +
          v::versionOf(report.edition) +
          (edition_asked ? ", as asked" : report.edition_stated ? "" : ", the file names no known version") +
          ")\n";
  return text;
}

}  // namespace trelvo_cli
