// The field rules and code tables the checks are driven by, as generated
// from the tables of the standard's rules (tools/validate/make_rule_tables.py
// writes rule_tables.cpp).
#pragma once

#include <span>

namespace trelvo::validate {

// max_occ of an item that repeats once per point (as many times as the NOP
// item of its subfield says).
inline constexpr int kRepeatNop = -2;

// One field, or one information item of a field (item > 0), of one record
// type. Fields first ... last (a range for the user-defined fields).
struct FieldRule {
  int type;
  int first;
  int last;
  int item;
  const char* mnemonic;
  const char* name;
  char cond;             // 'M' mandatory, 'O' optional, 'D' conditional
  const char* chartype;  // N, NS, A, AN, AS, ANS, U, H, B; "" for fields of items
  int min_len, max_len;  // characters (bytes for binary); -1: unbounded
  int min_occ, max_occ;  // subfields of a field, repeats of an item; -1: unbounded
  const char* values;    // the value constraint
  int since;             // edition year from which the row applies
  bool unconfirmed;      // no source confirms it: its breaches are warnings
};

// One code of a code table: a word, a number or a range of numbers.
struct CodeRow {
  const char* table;
  const char* code;
  const char* meaning;
  int low, high;    // the numbers the code stands for; -1 when it is a word
  bool acceptable;  // false for reserved or unassigned codes
  int since;        // edition year from which the code exists
};

std::span<const FieldRule> fieldRules();
std::span<const CodeRow> codeRows();

}  // namespace trelvo::validate
