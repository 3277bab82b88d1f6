// trelvo check FILE...: the conformance checks of each file, one line per
// finding and a summary (or JSON), exit 0 clean, 1 errors, 2 unreadable.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "checking.h"
#include "commands.h"
#include "host.h"
#include "text_encoding.h"

namespace trelvo_cli {

namespace v = trelvo::validate;

namespace {

// Runs the library's conformance check over each named file and reports what it finds, either as
// text lines or as one JSON document. The command line fills a shared options object, and the
// callback passes it to the runner once parsing is done. An explicit edition is resolved once and
// applies to every file. Files that cannot be read are noted on stderr and skipped, while the
// other files' totals still add up. The exit status is set last, from flags gathered across all
// files.
struct CheckOptions {
  std::vector<std::string> files;
  bool json = false;
  bool errors_only = false;
  std::string edition;
};

// Fails only if the file will not open or a read error leaves the stream bad. Reaching end of file
// is not treated as failure.
bool readWhole(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Accepts whatever the library parses as a version first. After that it matches the text against
// the decimal value of each of the five listed enumerators.
std::optional<v::Edition> editionOption(const std::string& text) {
  if (auto e = v::editionFromVersion(text)) return e;
  for (v::Edition e : {v::Edition::E2000, v::Edition::E2007, v::Edition::E2011, v::Edition::E2013,
                       v::Edition::E2015})
    if (text == std::to_string(static_cast<int>(e))) return e;
  return std::nullopt;
}

void runCheck(const CheckOptions& o) {
  v::Options options;
  // An empty option leaves the edition unset, so each file is checked as the edition it states.
  if (!o.edition.empty()) {
    options.edition = editionOption(o.edition);
    if (!options.edition) {
      std::fprintf(stderr, "trelvo: unknown edition %s (0300, 0400, 0500, 0501, 0502 or 2000 ... 2015)\n",
                   o.edition.c_str());
      exit_status() = 2;
      return;
    }
  }
  bool unreadable = false, errors = false;
  nlohmann::json files = nlohmann::json::array();
  std::size_t total_errors = 0, total_warnings = 0;
  for (const std::string& path : o.files) {
    std::string bytes;
    // A library-given reason wins. The file is read only when there is none, and an empty result
    // counts as unreadable, with "an empty file" shown when the file still opens.
    std::string why = unreadableReason(path);
    if (why.empty() && (!readWhole(path, bytes) || bytes.empty()))
      why = bytes.empty() && std::ifstream(path) ? "an empty file" : "cannot be read";
    if (!why.empty()) {
      std::fprintf(stderr, "trelvo: %s: %s\n", terminalText(path).c_str(), terminalText(why).c_str());
      unreadable = true;
      bool latin1 = false;
      files.push_back(nlohmann::json{{"file", asUtf8(path, latin1)}, {"readable", false}});
      continue;
    }
    // The byte string is passed as an unsigned pointer and size, so each file gets its own report.
    const v::Report report = v::check(
        {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}, options);
    errors = errors || report.errors() > 0;
    total_errors += report.errors();
    total_warnings += report.warnings();
    // The errors and warnings counts stay whole even under --errors-only. For example, 2 errors
    // and 3 warnings still report warnings 3 while only the 2 errors are listed.
    if (o.json) {
      nlohmann::json findings = nlohmann::json::array();
      for (const v::Finding& f : report.findings)
        if (!o.errors_only || f.severity == v::Severity::Error) findings.push_back(findingJson(f));
      bool latin1 = false;
      files.push_back(nlohmann::json{{"file", asUtf8(path, latin1)},
                       {"readable", true},
                       {"edition", v::versionOf(report.edition)},
                       {"edition_stated", report.edition_stated},
                       {"errors", report.errors()},
                       {"warnings", report.warnings()},
                       {"findings", findings}});
      continue;
    }
    for (const v::Finding& f : report.findings)
      if (!o.errors_only || f.severity == v::Severity::Error)
        std::printf("%s\n", findingLine(terminalText(path), f).c_str());
    // The suffix is ", as asked" for a chosen edition, empty when the file stated one, and
    // otherwise says that no known version was named.
    std::printf("%s: %zu error%s, %zu warning%s (checked as version %s%s)\n", terminalText(path).c_str(),
                report.errors(), report.errors() == 1 ? "" : "s", report.warnings(),
                report.warnings() == 1 ? "" : "s", v::versionOf(report.edition),
                options.edition ? ", as asked" : report.edition_stated ? "" : ", the file names no known version");
  }
  // A grand total line appears only in text mode and for more than one file.
  if (o.json) {
    std::printf("%s\n", nlohmann::json({{"files", files}, {"errors", total_errors}, {"warnings", total_warnings}})
                            .dump(2)
                            .c_str());
  } else if (o.files.size() > 1) {
    std::printf("%zu files: %zu errors, %zu warnings\n", o.files.size(), total_errors, total_warnings);
  }
  // Unreadable outranks errors, so a run with both exits 2.
  exit_status() = unreadable ? 2 : errors ? 1 : 0;
}

}  // namespace

void add_check_command(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "check",
      "Check files against the standard's rules: one line per finding and a summary; exit status "
      "0 when no error was found, 1 when one was, 2 when a file could not be read");
  // The options live in a shared_ptr, so the callback can read the parsed values after this
  // function returns.
  auto o = std::make_shared<CheckOptions>();
  cmd->add_option("FILE", o->files, "Transaction files")->required();
  cmd->add_flag("--json", o->json, "The findings as one JSON document");
  // The negated name makes --warnings clear errors_only.
  cmd->add_flag("--errors-only,!--warnings", o->errors_only,
                "Show errors only (--warnings, the default, shows warnings too)");
  cmd->add_option("--edition", o->edition,
                  "Check against this edition (0300, 0400, 0500, 0501, 0502, or its year) instead of "
                  "the one 1.002 names");
  cmd->callback([o] { runCheck(*o); });
}

}  // namespace trelvo_cli
