// The value language: ranges, alternatives, words, code tables, dates, GMT
// times, regular expressions and references to other values of the record.
#include "validate/values.h"

#include <charconv>
#include <map>

#include "validate/rule_tables.h"

namespace trelvo::validate {

// Accepts an optional sign, then digits with at most one '.', needing a digit on at least one
// side: "5", "-.5" and "5." parse; "", "+", ".", "1e3" and text with spaces do not.
std::optional<double> parseNumber(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  const std::size_t digits_start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  bool any = i > digits_start;
  if (i < text.size() && text[i] == '.') {
    ++i;
    const std::size_t fraction = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    any = any || i > fraction;
  }
  if (!any || i != text.size()) return std::nullopt;
  double value = 0;
  double scale = 0;
  // Starts after the sign, which is applied at the end. For "12.5": value reaches 12, the '.' sets
  // scale to 1, then '5' makes scale 0.1 and adds 0.5.
  for (std::size_t k = digits_start; k < text.size(); ++k) {
    const char c = text[k];
    if (c == '.') {
      scale = 1;
      continue;
    }
    if (scale > 0) {
      scale /= 10;
      value += (c - '0') * scale;
    } else {
      value = value * 10 + (c - '0');
    }
  }
  return text[0] == '-' ? -value : value;
}

namespace {

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Callers pass only digit text of at most 6 characters, so n stays within int.
int digitsValue(std::string_view text) {
  int n = 0;
  for (char c : text) n = n * 10 + (c - '0');
  return n;
}

bool validDate(std::string_view t) {
  if (t.size() != 8 || !allDigits(t)) return false;
  const int year = digitsValue(t.substr(0, 4));
  const int month = digitsValue(t.substr(4, 2));
  const int day = digitsValue(t.substr(6, 2));
  // Any four-digit year is taken. February gets 29 days only in leap years: 20240229 passes,
  // 19000229 fails because 1900 is divisible by 100 but not by 400.
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= days;
}

}  // namespace

bool isDate(std::string_view text) { return validDate(text); }

bool isGmt(std::string_view t) {
  // Fixed width with no separators: 20240101235959Z passes; an hour of 24, a minute or second of
  // 60, or a lower-case z fails.
  if (t.size() != 15 || t[14] != 'Z' || !allDigits(t.substr(0, 14))) return false;
  return validDate(t.substr(0, 8)) && digitsValue(t.substr(8, 2)) < 24 &&
         digitsValue(t.substr(10, 2)) < 60 && digitsValue(t.substr(12, 2)) < 60;
}

bool matchesCharType(std::string_view chartype, std::string_view value) {
  // all is true for an empty value, so every character type accepts the empty string.
  auto all = [&](auto ok) {
    for (char ch : value)
      if (!ok(static_cast<unsigned char>(ch))) return false;
    return true;
  };
  auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
  auto letter = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // Only 0x20..0x7E counts, so AS and ANS refuse any byte above 127, UTF-8 included.
  auto printable = [](unsigned char c) { return c >= 0x20 && c < 0x7F; };
  if (chartype.empty() || chartype == "B") return true;
  if (chartype == "N") return all(digit);
  if (chartype == "NS")
    return all([&](unsigned char c) { return digit(c) || c == '-' || c == '+' || c == '.' || c == ','; });
  if (chartype == "A") return all(letter);
  if (chartype == "AN") return all([&](unsigned char c) { return digit(c) || letter(c); });
  if (chartype == "AS" || chartype == "ANS") return all(printable);
  if (chartype == "H")
    return all([&](unsigned char c) {
      return digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    });
  // U: any text but the separators.
  if (chartype == "U") return all([](unsigned char c) { return c < 0x1C || c > 0x1F; });
  // A character type not named above accepts every value.
  return true;
}

std::size_t characterCount(std::string_view value) {
  std::size_t n = 0;
  // UTF-8 continuation bytes (10xxxxxx) are skipped, so the two bytes of "é" count once; malformed
  // UTF-8 is counted, not rejected.
  for (char c : value)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

bool tableAccepts(std::string_view table, std::string_view value, int edition) {
  // The rows of each table, found once.
  static const std::map<std::string_view, std::vector<const CodeRow*>> tables = [] {
    std::map<std::string_view, std::vector<const CodeRow*>> m;
    for (const CodeRow& row : codeRows()) m[row.table].push_back(&row);
    return m;
  }();
  const auto it = tables.find(table);
  if (it == tables.end()) return false;
  // Only digit strings of up to 6 characters take part in numeric matching; anything else can
  // match only a code spelled the same.
  const bool number = allDigits(value) && value.size() <= 6;
  const int n = number ? digitsValue(value) : -1;
  for (const CodeRow* code_row : it->second) {
    const CodeRow& row = *code_row;
    const std::string_view code = row.code;
    bool match = value == code;
    // A row with a negative low has no numeric form. A code such as "12" is not padded, so "012"
    // matches it by number.
    if (!match && number && row.low >= 0 && n >= row.low && n <= row.high) {
      // "500" is not the code "0500"; "7" is inside the range "5-127".
      const bool padded_code = code.size() > 1 && code[0] == '0' && row.low == row.high;
      match = !padded_code || value.size() == code.size();
    }
    // The first matching row decides: an unacceptable code, or one whose since is later than the
    // edition, refuses the value even if a later row would accept it.
    if (match) return row.acceptable && row.since <= edition;
  }
  return false;
}

Constraint::Constraint(std::string_view text) : text_(text) {
  // No alternatives means accepts takes every value.
  if (text.empty() || text == "none") return;
  // Everything after "re:" is one pattern, so '|' there is regex alternation, not a split; a
  // malformed pattern makes std::regex throw std::regex_error from this constructor.
  if (text.starts_with("re:")) {
    Alternative a{Alternative::Regex, {}, {}, {}, {}};
    a.regex = std::regex(std::string(text.substr(3)), std::regex::ECMAScript | std::regex::optimize);
    alternatives_.push_back(std::move(a));
    return;
  }
  std::size_t begin = 0;
  // The <= lets a trailing '|' yield a final empty part, a Word "" that accepts the empty value;
  // "a||b" likewise has an empty Word between.
  while (begin <= text.size()) {
    std::size_t end = text.find('|', begin);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(begin, end - begin);
    Alternative a{Alternative::Word, std::string(part), {}, {}, {}};
    // Prefixes are tested before "..", and ".." before "$": "table:x..y" is a table named x..y,
    // "$A..$B" is a range with referenced bounds, and "$HLL" alone is a Ref.
    if (part.starts_with("table:")) {
      a.kind = Alternative::Table;
      a.word = std::string(part.substr(6));
    } else if (part.starts_with("date:")) {
      a.kind = Alternative::Date;
    } else if (part.starts_with("gmt:")) {
      a.kind = Alternative::Gmt;
    } else if (const auto dots = part.find(".."); dots != std::string_view::npos) {
      a.kind = Alternative::Range;
      a.low = std::string(part.substr(0, dots));
      a.high = std::string(part.substr(dots + 2));
    } else if (part.starts_with("$")) {
      a.kind = Alternative::Ref;
      a.word = std::string(part.substr(1));
    }
    alternatives_.push_back(std::move(a));
    begin = end + 1;
  }
}

// Only a lone date or GMT alternative counts; "date:|N/A" has two and is not a time.
bool Constraint::isTime() const {
  return alternatives_.size() == 1 && (alternatives_[0].kind == Alternative::Date ||
                                       alternatives_[0].kind == Alternative::Gmt);
}

bool Constraint::accepts(std::string_view value, int edition, const Resolve& resolve) const {
  // Alternatives are tried in written order, and the first that accepts ends the search.
  if (alternatives_.empty()) return true;
  std::optional<double> number;
  bool number_read = false;
  // Parses the value at most once, however many Ref or Range alternatives ask for it.
  auto numeric = [&]() -> const std::optional<double>& {
    if (!number_read) {
      number = parseNumber(value);
      number_read = true;
    }
    return number;
  };
  auto bound = [&](const std::string& b) -> std::optional<double> {
    // resolve may be an empty std::function; it is tested before the call, and an unresolvable
    // bound is then open.
    if (b.starts_with("$")) return resolve ? resolve(std::string_view(b).substr(1)) : std::nullopt;
    return parseNumber(b);
  };
  for (const Alternative& a : alternatives_) {
    switch (a.kind) {
      case Alternative::Word:
        if (value == a.word) return true;
        break;
      case Alternative::Table:
        if (tableAccepts(a.word, value, edition)) return true;
        break;
      case Alternative::Date:
        if (isDate(value)) return true;
        break;
      case Alternative::Gmt:
        if (isGmt(value)) return true;
        break;
      case Alternative::Regex:
        if (std::regex_search(value.begin(), value.end(), a.regex)) return true;
        break;
      case Alternative::Ref: {
        const auto other = resolve ? resolve(a.word) : std::nullopt;
        // A reference the record does not give accepts any value; otherwise the value must be a
        // number equal to it, so with HLL at 8, "8" and "8.0" pass and "x" fails.
        if (!other || (numeric() && *numeric() == *other)) return true;
        break;
      }
      case Alternative::Range: {
        const auto& v = numeric();
        if (!v) break;
        // Whole-number ranges take whole numbers only.
        if (value.find('.') != std::string_view::npos && a.low.find('.') == std::string::npos &&
            a.high.find('.') == std::string::npos)
          break;
        // A bound that refers to a value the record does not give is open.
        const auto low = bound(a.low);
        const auto high = bound(a.high);
        // A missing bound is open: "..5" has an empty low, which parses to nullopt, so -40 and 3
        // pass. With "1..$HLL" and HLL at 8, "8" passes and "9" fails.
        if ((!low || *v >= *low) && (!high || *v <= *high)) return true;
        break;
      }
    }
  }
  return false;
}

}  // namespace trelvo::validate
