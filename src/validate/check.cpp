// The checks as a whole: the edition, the field rules, the relation rules,
// and how findings are made and named.
#include "validate/check.h"

#include <algorithm>
#include <cstdio>

#include "layout/layout.h"
#include "validate/engine.h"

namespace trelvo::validate {

namespace {

// The rules that hold in every edition: the framing of the file. Any other
// rule is stated for the 2011 edition and later; a file of an earlier
// edition gets its breaches as warnings.
bool everyEdition(std::string_view rule) {
  // A plain linear search over these eight ids. Only an exact match counts, so a rule id with any
  // other spelling is treated as a 2011-edition rule.
  static constexpr std::string_view kRules[] = {"R-TYPE1-FIRST", "R-FIELD-ORDER", "R-LEN",
                                                "R-STRUCTURE",   "R-FILE-END",    "R-CNT-COUNT",
                                                "R-CNT-ORDER",   "R-IDC-CNT"};
  return std::find(std::begin(kRules), std::end(kRules), rule) != std::end(kRules);
}

}  // namespace

// Texts are compared exactly: "500" or " 0500" give nullopt, and check then falls back to the 2011
// edition unless the options name one.
std::optional<Edition> editionFromVersion(std::string_view version) {
  if (version == "0300") return Edition::E2000;
  if (version == "0400") return Edition::E2007;
  if (version == "0500") return Edition::E2011;
  if (version == "0501") return Edition::E2013;
  if (version == "0502") return Edition::E2015;
  return std::nullopt;
}

const char* versionOf(Edition edition) {
  switch (edition) {
    case Edition::E2000: return "0300";
    case Edition::E2007: return "0400";
    case Edition::E2011: return "0500";
    case Edition::E2013: return "0501";
    case Edition::E2015: return "0502";
  }
  // Reached only for a value outside the five enumerators, such as one cast from an int; it gives
  // the 2011 version text.
  return "0500";
}

const char* severityName(Severity severity) {
  return severity == Severity::Error ? "error" : "warning";
}

std::size_t Report::errors() const {
  return static_cast<std::size_t>(std::count_if(findings.begin(), findings.end(), [](const Finding& f) {
    return f.severity == Severity::Error;
  }));
}

// Severity has only two values, so every finding that is not an error is a warning.
std::size_t Report::warnings() const { return findings.size() - errors(); }

std::string fieldName(int type, int field) {
  char text[32];
  // For example, type 14 and field 15 give "14.015". Two ints, a dot and the terminator fit well
  // inside 32 bytes.
  std::snprintf(text, sizeof text, "%d.%03d", type, field);
  return text;
}

std::string fieldLabel(const Finding& f) {
  if (f.field == 0) return "";
  std::string label = fieldName(f.record_type, f.field);
  if (f.subfield > 0) label += "[" + std::to_string(f.subfield) + "]";
  if (f.item > 0) label += "." + std::to_string(f.item);
  return label;
}

std::string recordLabel(const Finding& f) {
  if (f.record_type == 0) return "file";
  std::string label = layout::typeName(f.record_type);
  if (f.idc >= 0) label += " IDC " + std::to_string(f.idc);
  return label;
}

Place fieldPlace(const RecordView& r, int field) {
  const FieldView* f = r.field(field);
  if (!f) return recordPlace(r);
  // A binary field gets an empty value, so its bytes are never copied into a finding.
  return {&r, field, 0, 0, f->offset, f->binary_bytes ? std::string_view() : f->value};
}

Place recordPlace(const RecordView& r) { return {&r, 0, 0, 0, r.offset, {}}; }

void Context::report(std::string_view rule, Severity severity, int level, const Place& place,
                     std::string expected) {
  Finding f;
  f.rule = std::string(rule);
  f.severity = severity;
  // When the edition checked is earlier than 2011, a breach of any non-framing rule is downgraded.
  // For example, an R-TAB-VALUE error found while checking as E2007 becomes a warning, and its
  // sentence gets the note.
  if (!atLeast(Edition::E2011) && !everyEdition(rule)) {
    f.severity = Severity::Warning;
    expected += " (a rule of the 2011 edition; the file is of an earlier one)";
  }
  f.level = level;
  if (place.record) {
    f.record_type = place.record->type;
    // Type-1 has no IDC, so its findings carry -1, which recordLabel then leaves out.
    f.idc = place.record->type == 1 ? -1 : place.record->idc;
  }
  f.field = place.field;
  f.subfield = place.subfield;
  f.item = place.item;
  f.offset = place.offset;
  f.value = std::string(place.value.substr(0, kMaxValueBytes));
  f.expected = std::move(expected);
  out_.push_back(std::move(f));
}

Report check(std::span<const unsigned char> bytes, const Options& options) {
  Report report;
  const TransactionView view = scan(bytes);
  std::optional<Edition> stated;
  // The edition is read from field 2 of the first record, and only when a Type-1 record was found
  // there.
  if (view.type1_found) stated = editionFromVersion(view.records[0].value(2));
  report.edition_stated = stated.has_value();
  // An edition in the options overrides the stated one, and an absent or unknown text gives 2011.
  // edition_stated still reflects only what the file says.
  report.edition = options.edition ? *options.edition : stated.value_or(Edition::E2011);
  Context c(view, report.edition, report.findings);
  checkFieldRules(c);
  checkRelations(c);
  // A stable sort keeps the run order among findings at the same offset: field-rule findings stay
  // ahead of relation findings, and each group keeps its own order.
  std::stable_sort(report.findings.begin(), report.findings.end(),
                   [](const Finding& a, const Finding& b) { return a.offset < b.offset; });
  return report;
}

}  // namespace trelvo::validate
