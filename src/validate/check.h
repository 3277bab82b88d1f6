// Conformance checks of a transaction file: the field rules of its edition
// (each field on its own: presence, occurrences, character type, length and
// value) and the rules between fields and records, each finding naming the
// rule it breaks. The checks read the file's bytes on their own, strictly,
// so that what a lenient load steps over (a wrong LEN, a CNT that disagrees
// with the records, bytes after the last record) is reported too.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trelvo::validate {

enum class Severity { Error, Warning };

// Editions by the year of the standard: 1.002 0300 (2000), 0400 (2007),
// 0500 (2011), 0501 (2011 with the 2013 update), 0502 (with the 2015 update).
enum class Edition : int { E2000 = 2000, E2007 = 2007, E2011 = 2011, E2013 = 2013, E2015 = 2015 };

// The edition a version text names ("0500" ...); nullopt for any other text.
std::optional<Edition> editionFromVersion(std::string_view version);
// "0500" ... for an edition.
const char* versionOf(Edition edition);

struct Finding {
  std::string rule;  // rule id: R-TAB-VALUE, R-IDC-CNT, W-CTRL-CHAR ...
  Severity severity = Severity::Error;
  int level = 1;         // 1: a field on its own; 2: fields and records together
  int record_type = 0;   // 0: the file as a whole
  int idc = -1;          // the record's IDC; -1 when it has none (Type-1) or it is unknown
  int field = 0;         // 0: the record (or file) as a whole
  int subfield = 0;      // 1-based; 0: the field as a whole
  int item = 0;          // 1-based; 0: the subfield as a whole
  std::int64_t offset = 0;  // byte offset in the file of what the finding is about
  std::string value;        // the value found, at most kMaxValueBytes bytes
  std::string expected;     // a sentence saying what was expected
};

inline constexpr std::size_t kMaxValueBytes = 80;

struct Options {
  // Checks against this edition instead of the one the file states.
  std::optional<Edition> edition;
};

struct Report {
  Edition edition = Edition::E2011;  // the edition checked against
  bool edition_stated = false;       // 1.002 named a known edition
  std::vector<Finding> findings;     // in file order
  std::size_t errors() const;
  std::size_t warnings() const;
};

// Checks the bytes of a whole transaction file.
Report check(std::span<const unsigned char> bytes, const Options& options = {});

// "14.015[2].3" style label of the field a finding is about; "" for a
// finding about a whole record or the file.
std::string fieldLabel(const Finding& finding);
// "Type-14 IDC 1", "Type-1" or "file".
std::string recordLabel(const Finding& finding);
const char* severityName(Severity severity);

}  // namespace trelvo::validate
