// The field rules: one algorithm for every field and item of every record
// type, driven by the rows of the rule tables for the edition checked.
#include <algorithm>
#include <array>
#include <bitset>
#include <mutex>

#include "layout/layout.h"
#include "validate/engine.h"

namespace trelvo::validate {

namespace {

// The order matters: rulesFor falls back to all[2], which is E2011.
constexpr std::array<Edition, 5> kEditions = {Edition::E2000, Edition::E2007, Edition::E2011,
                                              Edition::E2013, Edition::E2015};
constexpr int kBaseEdition = 2011;

// For each key, keeps the row with the latest since that is not after the edition. For example,
// with rows since 2011 and 2015, 2013 keeps 2011 and 2015 keeps 2015. When no row applies (for
// example 2007), the earliest row is kept. That row survives only if it is of the base edition,
// and it is then listed in later_rows so its breaches become warnings.
EditionRules build(Edition edition) {
  const int year = static_cast<int>(edition);
  EditionRules rules;
  // The row of each (type, field, item, mnemonic): the latest one that
  // applies; for an edition before every row of it, the first row when that
  // row is of the base edition.
  std::map<std::tuple<int, int, int, std::string>, const FieldRule*> chosen;
  for (const FieldRule& row : fieldRules()) {
    const auto key = std::make_tuple(row.type, row.first, row.item, std::string(row.mnemonic));
    auto [it, inserted] = chosen.emplace(key, &row);
    if (inserted) continue;
    const FieldRule* old = it->second;
    const bool old_applies = old->since <= year;
    const bool row_applies = row.since <= year;
    // Case one: the new row applies and the old one does not, or the new one is newer. Case two:
    // neither applies and the new row starts earlier.
    if ((row_applies && (!old_applies || row.since > old->since)) ||
        (!row_applies && !old_applies && row.since < old->since))
      it->second = &row;
  }
  std::vector<const FieldRule*> rows;
  for (const auto& [key, row] : chosen) {
    if (row->since > year) {
      // An earliest row from 2013 or 2015 drops the key entirely for pre-2011 editions.
      if (row->since != kBaseEdition) continue;
      rules.later_rows.push_back(row);
    }
    rows.push_back(row);
  }
  // This must be sorted before the loop below calls later(), which binary-searches this vector.
  std::sort(rules.later_rows.begin(), rules.later_rows.end());
  // Fields first, in table order, then their items.
  std::sort(rows.begin(), rows.end());  // table order: the rows are one array
  for (const FieldRule* row : rows) {
    if (row->item != 0) continue;
    // Field rows (item 0) become rule sets in table order, and each set records whether its row
    // comes from a later edition.
    rules.types[row->type].push_back(FieldRuleSet{row, {}, rules.later(*row)});
  }
  // Each item row is attached to every set with the same first field number. The items vector
  // grows to the item number and leaves nulls in any gaps. An item row whose field has no set is
  // dropped.
  for (const FieldRule* row : rows) {
    if (row->item == 0) continue;
    auto& rule_sets = rules.types[row->type];
    for (FieldRuleSet& rule_set : rule_sets) {
      if (rule_set.field->first != row->first) continue;
      if (rule_set.items.size() < static_cast<std::size_t>(row->item))
        rule_set.items.resize(static_cast<std::size_t>(row->item), nullptr);
      rule_set.items[static_cast<std::size_t>(row->item - 1)] = row;
    }
  }
  for (const auto& [type, rule_sets] : rules.types) {
    std::vector<short>& index = rules.index[type];
    index.assign(kIndexedFields, -1);
    // Walks the sets from last to first, so where field ranges overlap the set earlier in table
    // order wins. Numbers of 1000 and above are not indexed.
    for (std::size_t at = rule_sets.size(); at-- > 0;)
      for (int n = rule_sets[at].field->first; n <= rule_sets[at].field->last && n < kIndexedFields; ++n)
        index[static_cast<std::size_t>(n)] = static_cast<short>(at);
  }
  // One compiled constraint per distinct text, shared by the rows that have it.
  std::map<std::string_view, std::shared_ptr<const Constraint>> compiled;
  const auto all = fieldRules();
  rules.constraints.resize(all.size());
  // Rows that have the same values text share one Constraint. Slots of rows that were not chosen
  // are left empty.
  for (const FieldRule* row : rows) {
    auto& c = compiled[row->values];
    if (!c) c = std::make_shared<const Constraint>(row->values);
    rules.constraints[static_cast<std::size_t>(row - all.data())] = c;
  }
  return rules;
}

// Item rows of a field whose field row is missing for the edition are never
// reached: only fields with a row are checked.

std::string chartypeWords(std::string_view chartype) {
  // Any chartype not listed here, "B" included, is described as any bytes.
  if (chartype == "N") return "digits only";
  if (chartype == "NS") return "digits, sign, decimal point or comma only";
  if (chartype == "A") return "letters only";
  if (chartype == "AN") return "letters and digits only";
  if (chartype == "AS" || chartype == "ANS") return "printable 7-bit ASCII characters only";
  if (chartype == "H") return "hexadecimal digits only";
  if (chartype == "U") return "text without separator characters";
  return "any bytes";
}

std::string lengthWords(const FieldRule& rule) {
  // Equal bounds are checked first. For example, 1 and -1 give "at least 1", and 2 and 5 give "2
  // to 5".
  if (rule.min_len == rule.max_len) return "exactly " + std::to_string(rule.min_len);
  if (rule.max_len < 0) return "at least " + std::to_string(rule.min_len);
  return std::to_string(rule.min_len) + " to " + std::to_string(rule.max_len);
}

std::string occWords(int min, int max) {
  // Here the open upper bound (-1) is tested before equality.
  if (max < 0) return "at least " + std::to_string(min);
  if (min == max) return "exactly " + std::to_string(min);
  return std::to_string(min) + " to " + std::to_string(max);
}

class FieldChecker {
 public:
  FieldChecker(Context& c, const RecordView& r) : c_(c), r_(r) {}

  // Records of a type with no rules are skipped. A repeated field number is reported once per
  // repeat, at its tag, and is not checked again. A field range counts as present when any number
  // in it appears.
  void run() {
    const auto it = c_.rules.types.find(r_.type);
    if (it == c_.rules.types.end()) return;
    rule_sets_ = &it->second;
    const std::vector<short>& index = c_.rules.index.at(r_.type);
    std::bitset<kIndexedFields> seen_numbers;
    std::vector<bool> seen_rule_sets(rule_sets_->size());
    for (const FieldView& f : r_.fields) {
      // Fields with a number outside 0..999, or with no rule, are passed over without a finding.
      if (f.number < 0 || f.number >= kIndexedFields || index[static_cast<std::size_t>(f.number)] < 0) continue;
      const auto at = static_cast<std::size_t>(index[static_cast<std::size_t>(f.number)]);
      const FieldRuleSet& rule_set = (*rule_sets_)[at];
      if (seen_numbers[static_cast<std::size_t>(f.number)]) {
        c_.report("R-TAB-OCC", severityOf(*rule_set.field), 1, {&r_, f.number, 0, 0, f.tag_offset, f.value},
                  fieldName(r_.type, f.number) + " appears once in a record");
        continue;
      }
      seen_numbers.set(static_cast<std::size_t>(f.number));
      seen_rule_sets[at] = true;
      checkField(rule_set, f);
    }
    for (std::size_t at = 0; at < rule_sets_->size(); ++at) {
      const FieldRule& rule = *(*rule_sets_)[at].field;
      // The field is absent, so fieldPlace falls back to the record's own place.
      if (!seen_rule_sets[at] && rule.cond == 'M')
        c_.report("R-TAB-MANDATORY", severityOf(rule), 1, fieldPlace(r_, rule.first),
                  fieldName(r_.type, rule.first) + " " + label(rule) + " is mandatory");
    }
  }

 private:
  Severity severityOf(const FieldRule& rule) const {
    // An unconfirmed row, or a row from a later edition than the one checked, makes only warnings.
    return rule.unconfirmed || c_.rules.later(rule) ? Severity::Warning : Severity::Error;
  }

  std::string label(const FieldRule& rule) const {
    return std::string(rule.mnemonic) + " (" + rule.name + ")";
  }

  void checkField(const FieldRuleSet& rule_set, const FieldView& f) {
    const FieldRule& rule = *rule_set.field;
    // A binary field is checked only for emptiness and is never split.
    if (f.binary_bytes) {
      if (f.value.empty() && rule.cond == 'M')
        c_.report("R-TAB-MANDATORY", severityOf(rule), 1, {&r_, f.number, 0, 0, f.offset, {}},
                  fieldName(r_.type, f.number) + " " + label(rule) + " holds data");
      return;
    }
    if (f.value.empty()) {
      if (rule.cond == 'M')
        c_.report("R-TAB-MANDATORY", severityOf(rule), 1, {&r_, f.number, 0, 0, f.offset, {}},
                  fieldName(r_.type, f.number) + " " + label(rule) + " is mandatory and not empty");
      return;
    }
    splitInto(f.value, f.offset, layout::RS, subs_);
    const std::vector<Piece>& subfields = subs_;
    const bool binary = std::string_view(rule.chartype) == "B";
    const int n = static_cast<int>(subfields.size());
    // The subfield count is not checked for binary ("B") rows.
    if (!binary && (n < rule.min_occ || (rule.max_occ >= 0 && n > rule.max_occ)))
      c_.report("R-TAB-OCC", severityOf(rule), 1, {&r_, f.number, 0, 0, f.offset, f.value},
                fieldName(r_.type, f.number) + " " + label(rule) + " has " +
                    occWords(rule.min_occ, rule.max_occ) + " subfields, not " + std::to_string(n));
    for (int s = 0; s < n; ++s) {
      const Piece& sub = subfields[static_cast<std::size_t>(s)];
      // A lone subfield of a field with no item rows is labelled without an index, for example
      // "1.002" rather than "1.002[1]".
      const int shown = n > 1 || !rule_set.items.empty() ? s + 1 : 0;
      if (rule_set.items.empty()) {
        checkValue(rule, f.number, shown, 0, sub, {}, binary);
      } else {
        checkItems(rule_set, f.number, s + 1, sub);
      }
    }
  }

  void checkItems(const FieldRuleSet& rule_set, int field, int subfield, const Piece& sub) {
    splitInto(sub.text, sub.offset, layout::US, items_);
    const std::vector<Piece>& items = items_;
    // Header CNT: FRC and CRC in the first subfield, REC and IDC in the others.
    std::size_t first_rule = 0;
    std::size_t rule_count = rule_set.items.size();
    // In the header CNT, subfield 1 uses item rows 1-2 and every later subfield uses rows 3-4.
    // With four item rows, subfield 2 gives first_rule 2 and rule_count 2. With only three rows,
    // it gives rule_count 1.
    if (r_.type == 1 && field == 3) {
      first_rule = subfield == 1 ? 0 : 2;
      rule_count = std::min<std::size_t>(2, rule_set.items.size() - std::min(first_rule, rule_set.items.size()));
    }
    auto ruleAt = [&](std::size_t k) -> const FieldRule* {
      return first_rule + k < rule_set.items.size() ? rule_set.items[first_rule + k] : nullptr;
    };
    // A repeating tail: from the first item that repeats, the rows up to the
    // last repeat as a group (points: HPO, VPO; ridge counts).
    std::size_t repeat = rule_count;
    bool point_list = false;
    for (std::size_t k = 0; k < rule_count; ++k) {
      const FieldRule* ir = ruleAt(k);
      if (!ir) continue;
      // The tail starts at the first row that may repeat. For example, with HPO (max above 1) and
      // VPO, repeat is 0 and group is 2, so five items map to rows 1, 2, 1, 2, 1.
      if (repeat == rule_count && (ir->max_occ == kRepeatNop || ir->max_occ > 1)) repeat = k;
      if (std::string_view(ir->mnemonic) == "NOP") point_list = true;
    }
    const std::size_t group = rule_count - repeat;
    for (std::size_t k = 0; k < items.size(); ++k) {
      const FieldRule* ir = nullptr;
      if (k < repeat) {
        ir = ruleAt(k);
      } else if (group > 0) {
        ir = ruleAt(repeat + (k - repeat) % group);
      } else if (!point_list) {
        const FieldRule& fr = *rule_set.field;
        c_.report("R-TAB-ITEMS", severityOf(fr), 1,
                  {&r_, field, subfield, static_cast<int>(k + 1), items[k].offset, sub.text},
                  fieldName(r_.type, field) + " " + label(fr) + " has at most " +
                      std::to_string(rule_count) + " items in a subfield");
        break;
      }
      // A gap in the item rows leaves that item unchecked.
      if (!ir) continue;
      checkValue(*ir, field, subfield, static_cast<int>(k + 1), items[k], items, false);
    }
    if (group > 0 && items.size() > repeat) {
      const FieldRule* ir = ruleAt(repeat);
      // The cycle count is rounded up: five items from repeat 0 with group 2 make 3 cycles. A row
      // whose max_occ is kRepeatNop is not compared.
      const std::size_t cycles = (items.size() - repeat + group - 1) / group;
      if (ir && ir->max_occ > 1 && cycles > static_cast<std::size_t>(ir->max_occ))
        c_.report("R-TAB-ITEMS", severityOf(*ir), 1, {&r_, field, subfield, 0, sub.offset, sub.text},
                  fieldName(r_.type, field) + " " + label(*ir) + " repeats at most " +
                      std::to_string(ir->max_occ) + " times in a subfield");
    }
    // Only the non-repeating rows past the last item are checked. The place points just after the
    // end of the subfield.
    for (std::size_t k = items.size(); k < std::min(repeat, rule_count); ++k) {
      const FieldRule* ir = ruleAt(k);
      if (ir && ir->cond == 'M')
        c_.report("R-TAB-ITEM-MISSING", severityOf(*ir), 1,
                  {&r_, field, subfield, static_cast<int>(k + 1), sub.offset + static_cast<std::int64_t>(sub.text.size()), {}},
                  fieldName(r_.type, field) + " item " + std::to_string(k + 1) + " " + label(*ir) +
                      " is mandatory");
    }
  }

  void checkValue(const FieldRule& rule, int field, int subfield, int item, const Piece& value,
                  const std::vector<Piece>& siblings, bool binary) {
    const Place place{&r_, field, subfield, item, value.offset, value.text};
    const Severity severity = severityOf(rule);
    // Only a finding needs the words.
    const auto what = [&] {
      return fieldName(r_.type, field) + (item ? " item " + std::to_string(item) : "") + " " + label(rule);
    };
    // An empty value is judged only as missing, and its chartype, length and value are not
    // checked.
    if (value.text.empty()) {
      if (rule.cond == 'M')
        c_.report(item ? "R-TAB-ITEM-MISSING" : "R-TAB-MANDATORY", severity, 1, place,
                  what() + " is mandatory and not empty");
      return;
    }
    bool chartype_ok = true;
    if (!binary) {
      if (!matchesCharType(rule.chartype, value.text)) {
        chartype_ok = false;
        c_.report("R-TAB-CHARTYPE", severity, 1, place, what() + " takes " + chartypeWords(rule.chartype));
      }
      // Length is measured with characterCount, not in bytes, and is skipped when the row has an
      // empty chartype.
      const std::size_t count = characterCount(value.text);
      if (rule.chartype[0] != '\0' &&
          (static_cast<int>(count) < rule.min_len ||
           (rule.max_len >= 0 && static_cast<int>(count) > rule.max_len)))
        c_.report("R-TAB-LENGTH", severity, 1, place,
                  what() + " is " + lengthWords(rule) + " characters long, not " + std::to_string(count));
    }
    // A chartype breach stops the value check, while a length breach does not.
    if (!chartype_ok) return;
    const Constraint& constraint = c_.rules.constraint(rule);
    // A value judged by a relation rule is skipped here, so it is not reported twice.
    if (constraint.unconstrained() || valueRuleOf(rule, constraint)) return;
    const Resolve resolve = [&](std::string_view mnemonic) -> std::optional<double> {
      return resolveRef(field, siblings, mnemonic);
    };
    if (!constraint.accepts(value.text, c_.year(), resolve))
      c_.report("R-TAB-VALUE", severity, 1, place, what() + " takes " + constraint.text());
  }

  // A reference is first matched against the item rows of the same field, and the value comes from
  // the sibling item at the same position. Failing that, it is matched against a single-number
  // field of the record, whose first item is read. Field ranges never resolve a reference.
  std::optional<double> resolveRef(int field, const std::vector<Piece>& siblings,
                                   std::string_view mnemonic) const {
    if (const FieldRuleSet* rule_set = c_.rules.find(r_.type, field)) {
      for (std::size_t k = 0; k < rule_set->items.size() && k < siblings.size(); ++k)
        if (rule_set->items[k] && mnemonic == rule_set->items[k]->mnemonic)
          return parseNumber(siblings[k].text);
    }
    for (const FieldRuleSet& rule_set : *rule_sets_)
      if (rule_set.field->first == rule_set.field->last && mnemonic == rule_set.field->mnemonic)
        return numberOf(r_, rule_set.field->first);
    return std::nullopt;
  }

  Context& c_;
  const RecordView& r_;
  const std::vector<FieldRuleSet>* rule_sets_ = nullptr;
  // Reused from field to field.
  std::vector<Piece> subs_, items_;
};

}  // namespace

const FieldRuleSet* EditionRules::find(int type, int field) const {
  const auto it = index.find(type);
  // Returns null for a type with no index, a field number outside 0..999, or a field with no rule
  // set.
  if (it == index.end() || field < 0 || field >= kIndexedFields) return nullptr;
  const short at = it->second[static_cast<std::size_t>(field)];
  return at < 0 ? nullptr : &types.at(type)[static_cast<std::size_t>(at)];
}

const Constraint& EditionRules::constraint(const FieldRule& rule) const {
  // The row must lie in the fieldRules() array, because its position there indexes the
  // constraints.
  return *constraints[static_cast<std::size_t>(&rule - fieldRules().data())];
}

bool EditionRules::later(const FieldRule& rule) const {
  // Compares pointers, which matches the order in which later_rows was sorted.
  return std::binary_search(later_rows.begin(), later_rows.end(), &rule);
}

const EditionRules& rulesFor(Edition edition) {
  // All five editions are built together on the first call. Initialization of a static local runs
  // once, even across threads.
  static const std::array<EditionRules, kEditions.size()> all = [] {
    std::array<EditionRules, kEditions.size()> a;
    for (std::size_t i = 0; i < kEditions.size(); ++i) a[i] = build(kEditions[i]);
    return a;
  }();
  for (std::size_t i = 0; i < kEditions.size(); ++i)
    if (kEditions[i] == edition) return all[i];
  // An Edition value outside kEditions gets the 2011 rules.
  return all[2];
}

std::optional<double> numberOf(const RecordView& r, int field) {
  const FieldView* f = r.field(field);
  if (!f || f->binary_bytes) return std::nullopt;
  std::string_view v = f->value;
  // Cuts the value at the first subfield or item separator, so only the leading number is parsed.
  v = v.substr(0, v.find_first_of("\x1E\x1F"));
  return parseNumber(v);
}

bool rowAccepts(const Context& c, const RecordView& r, int field, int item, std::string_view value) {
  const FieldRuleSet* rule_set = c.rules.find(r.type, field);
  if (!rule_set) return true;
  const FieldRule* rule = rule_set->field;
  if (item > 0) {
    // An item past the last row, or an item in a gap, is accepted.
    if (static_cast<std::size_t>(item) > rule_set->items.size() || !rule_set->items[item - 1]) return true;
    rule = rule_set->items[item - 1];
  }
  // Unlike resolveRef, this resolves references only through single-number fields and never
  // through sibling items.
  const Resolve resolve = [&](std::string_view mnemonic) -> std::optional<double> {
    for (const FieldRuleSet& s : c.rules.types.at(r.type))
      if (s.field->first == s.field->last && mnemonic == s.field->mnemonic)
        return numberOf(r, s.field->first);
    return std::nullopt;
  };
  return c.rules.constraint(*rule).accepts(value, c.year(), resolve);
}

void checkFieldRules(Context& c) {
  // Each record gets its own checker, so findings come out in record order until check() sorts
  // them by offset.
  for (const RecordView& r : c.view.records) FieldChecker(c, r).run();
}

}  // namespace trelvo::validate
