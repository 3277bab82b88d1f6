// What the field-rule engine and the relation rules share: the view of the
// file, the edition, the rules of each record type for that edition and the
// one way findings are made.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "validate/check.h"
#include "validate/rule_tables.h"
#include "validate/values.h"
#include "validate/view.h"

namespace trelvo::validate {

// The rule of one field (or field range) with its items, for one edition.
struct FieldRuleSet {
  const FieldRule* field = nullptr;
  std::vector<const FieldRule*> items;  // index item - 1; null where no row
  // Rows that apply from a later edition than the file's, taken because no
  // row of the field applies to that edition yet (an earlier edition).
  bool later_edition = false;
};

// Field numbers the rules are indexed by (the tables give none above 999).
inline constexpr int kIndexedFields = 1000;

// The rules of every record type for one edition.
struct EditionRules {
  std::map<int, std::vector<FieldRuleSet>> types;
  // Per type, the position in `types` of the rules of each field number; -1 for none.
  std::map<int, std::vector<short>> index;
  // The rules of a field number of a type; null when the tables have none.
  const FieldRuleSet* find(int type, int field) const;
  // The compiled constraint of a rule.
  const Constraint& constraint(const FieldRule& rule) const;
  // The row applies from a later edition than the one checked (an earlier
  // edition is checked against the first rows there are): its breaches are
  // warnings.
  bool later(const FieldRule& rule) const;
  // The compiled constraint of each row, by its index in the tables.
  std::vector<std::shared_ptr<const Constraint>> constraints;
  std::vector<const FieldRule*> later_rows;  // sorted
};

const EditionRules& rulesFor(Edition edition);

// Where a finding points.
struct Place {
  const RecordView* record = nullptr;
  int field = 0;
  int subfield = 0;
  int item = 0;
  std::int64_t offset = 0;
  std::string_view value;
};

class Context {
 public:
  Context(const TransactionView& transaction, Edition checked, std::vector<Finding>& out)
      : view(transaction), edition(checked), rules(rulesFor(checked)), out_(out) {}

  const TransactionView& view;
  Edition edition;
  const EditionRules& rules;
  int year() const { return static_cast<int>(edition); }
  bool atLeast(Edition e) const { return year() >= static_cast<int>(e); }

  void report(std::string_view rule, Severity severity, int level, const Place& place,
              std::string expected);
  void error(std::string_view rule, int level, const Place& place, std::string expected) {
    report(rule, Severity::Error, level, place, std::move(expected));
  }
  void warning(std::string_view rule, int level, const Place& place, std::string expected) {
    report(rule, Severity::Warning, level, place, std::move(expected));
  }

 private:
  std::vector<Finding>& out_;
};

// A place for a whole field of a record (the field's value offset), or the
// record itself when the field is absent.
Place fieldPlace(const RecordView& r, int field);
Place recordPlace(const RecordView& r);

// "14.015" for a field of a type.
std::string fieldName(int type, int field);

// Runs the field rules over every record.
void checkFieldRules(Context& c);
// Runs every relation rule.
void checkRelations(Context& c);

// The field rules, for the relation rules that judge a value by its row:
// the value of a field (or item) of a record is accepted by its row for the
// edition. True when there is no row.
bool rowAccepts(const Context& c, const RecordView& r, int field, int item,
                std::string_view value);

// The relation rule that judges the value of a field or item in its row's
// stead (the impression and position codes, dates and times); null when the
// field rules judge it.
const char* valueRuleOf(const FieldRule& row, const Constraint& constraint);

// The number a field of a record holds (first subfield, first item), by
// field number; nullopt when absent or not a number.
std::optional<double> numberOf(const RecordView& r, int field);

}  // namespace trelvo::validate
