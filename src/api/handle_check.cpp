// The handle interface: the conformance checks of a file's bytes as they
// stand, as an array of findings the file owns.
#include <string>

#include "api/handle.h"
#include "validate/check_file.h"

using namespace trelvo;
using namespace trelvo::handle;

namespace {

// This builds the C view without copying any text: `rule`, `value` and `expected` point into the
// strings of `f`, so the view is valid only while that Finding lives. `value_size` carries the
// full length, so bytes after an embedded NUL still count. Any severity other than Error becomes a
// warning.
trelvo_finding asC(const validate::Finding& f) {
  trelvo_finding c{};
  c.rule = f.rule.c_str();
  c.severity = f.severity == validate::Severity::Error ? TRELVO_SEVERITY_ERROR : TRELVO_SEVERITY_WARNING;
  c.level = f.level;
  c.record_type = f.record_type;
  c.idc = f.idc;
  c.field = f.field;
  c.subfield = f.subfield;
  c.item = f.item;
  c.offset = static_cast<size_t>(f.offset);
  c.value = f.value.c_str();
  c.value_size = f.value.size();
  c.expected = f.expected.c_str();
  return c;
}

// Parses the edition argument (null: the one the file states).
trelvo_status editionOption(trelvo_file* h, const char* edition, validate::Options& options) {
  if (edition == nullptr) return TRELVO_OK;
  // `editionFromName` is tested as a truth value. A name it does not know leaves `options.edition`
  // false, which becomes an argument error whose message lists the accepted names.
  options.edition = validate::editionFromName(edition);
  if (options.edition) return TRELVO_OK;
  return fail(h, TRELVO_E_ARGUMENT,
              "Error: unknown edition " + std::string(edition) + " (0300, 0400, 0500, 0501, 0502, or its year)");
}

// Keeps the report's findings in the file and points `result` at them.
trelvo_status deliver(trelvo_file* h, validate::Report report, trelvo_check_result* result) {
  *result = trelvo_check_result{};
  // `result` was zeroed first, so every member not set below reads as 0. The error and warning
  // counts, the edition checked and whether the file stated its edition all come from the report.
  result->errors = report.errors();
  result->warnings = report.warnings();
  result->edition = validate::versionOf(report.edition);
  result->edition_stated = report.edition_stated ? 1 : 0;
  // The findings are moved into the handle before the C array is built. The pointers that `asC`
  // takes therefore refer to storage that stays in place until the next check replaces it.
  h->findings.clear();
  h->check_findings = std::move(report.findings);
  h->findings.reserve(h->check_findings.size());
  for (const validate::Finding& f : h->check_findings) h->findings.push_back(asC(f));
  result->findings = h->findings.data();
  result->count = h->findings.size();
  return succeed(h);
}

}  // namespace

extern "C" {

trelvo_status trelvo_check(trelvo_file* h, const char* edition, trelvo_check_result* result) {
  return run(h, [&]() -> trelvo_status {
    if (result == nullptr) return fail(h, TRELVO_E_ARGUMENT, "Error: null output");
    validate::Options options;
    // The check returns early on any nonzero status, which relies on `TRELVO_OK` being 0.
    if (const trelvo_status s = editionOption(h, edition, options)) return s;
    // When no file is loaded, this gives `TRELVO_E_NO_FILE`, or the status the file's own message
    // classifies as.
    if (!h->file.entryCheck()) return failedCall(h, TRELVO_E_NO_FILE, "");
    return deliver(h, validate::checkFile(h->file, options), result);
  });
}

// This checks the caller's bytes directly, so no file needs to be loaded. `data` may be null only
// when `size` is 0.
trelvo_status trelvo_check_memory(trelvo_file* h, const void* data, size_t size, const char* edition,
                                  trelvo_check_result* result) {
  return run(h, [&]() -> trelvo_status {
    if (result == nullptr || (data == nullptr && size > 0))
      return fail(h, TRELVO_E_ARGUMENT, "Error: null data or output");
    validate::Options options;
    if (const trelvo_status s = editionOption(h, edition, options)) return s;
    return deliver(h, validate::check({static_cast<const unsigned char*>(data), size}, options), result);
  });
}

}  // extern "C"
