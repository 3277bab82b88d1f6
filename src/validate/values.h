// The value language of the field rules, character types and lengths: one
// evaluator for every field and item of every record type.
#pragma once

#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace trelvo::validate {

// A decimal number as the rules write them: optional sign, digits, optional
// fraction. nullopt for any other text.
std::optional<double> parseNumber(std::string_view text);

// A real calendar date CCYYMMDD.
bool isDate(std::string_view text);
// A real UTC time CCYYMMDDhhmmssZ (upper-case Z).
bool isGmt(std::string_view text);

// The value matches the character type (N, NS, A, AN, AS, ANS, U, H; B and
// "" accept anything).
bool matchesCharType(std::string_view chartype, std::string_view value);
// Characters of a value: bytes, a UTF-8 sequence counting once.
std::size_t characterCount(std::string_view value);

// How a value refers to another value of its record ($HLL): the number that
// value holds, nullopt when it is absent or not a number.
using Resolve = std::function<std::optional<double>(std::string_view mnemonic)>;

// A compiled `values` cell.
class Constraint {
 public:
  explicit Constraint(std::string_view text);

  bool unconstrained() const { return alternatives_.empty(); }
  // The value satisfies one of the alternatives; codes of tables count from
  // the edition (year) they exist in.
  bool accepts(std::string_view value, int edition, const Resolve& resolve) const;
  // The constraint is a date or a GMT time (the date rule reports it).
  bool isTime() const;
  const std::string& text() const { return text_; }

 private:
  struct Alternative {
    enum Kind { Range, Word, Table, Date, Gmt, Regex, Ref } kind;
    std::string word;  // Word, Table name, Ref mnemonic
    std::string low, high;  // Range bounds: numbers or $MNEM
    std::regex regex;
  };
  std::string text_;
  std::vector<Alternative> alternatives_;
};

// The codes of a table accept the value: a word equal to a code, or a number
// inside a numeric code or range (written without a shorter form of a code
// with leading zeros). Unacceptable codes and codes of later editions refuse.
bool tableAccepts(std::string_view table, std::string_view value, int edition);

}  // namespace trelvo::validate
