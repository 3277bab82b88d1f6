// trelvo edit FILE [-o OUT] ACTION...: several edits in one write, and the
// shortcuts set, delete and add-image; trelvo new OUT.
//
// The edits work on the file as a list of records cut from its bytes
// (transaction.h), so that a record keeps every field an edit does not
// touch; the file is then written whole, every LEN and the CNT computed,
// through a temporary file beside it. Nothing is written when any edit is
// refused. After writing, the file is read back and what it now holds is
// printed: a value the file does not hold as asked is a failure.
#include <Trelvo.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>

#include "commands.h"
#include "host.h"
#include "json_form.h"
#include "layout/edits.h"
#include "layout/layout.h"

namespace trelvo_cli {

namespace {

using tx::Field;
using tx::Record;

// The field numbers of LEN, of the IDC and of the Type-1 CNT, as the layout tables give them.
// guardComputed refuses any edit of LEN or CNT, because serialize writes both from the records.
constexpr std::int64_t kLen = trelvo::layout::kLenRow;
constexpr std::int64_t kIdc = trelvo::layout::kIdcRow;
constexpr std::int64_t kCnt = trelvo::layout::type1::kCntRow;
// The longest text value the library reads back whole.
constexpr std::size_t kLongestText = 16383;

// Thrown for an edit that cannot be made. runEdit catches it before anything is serialized or
// written, so one refused edit leaves the file untouched. An empty message, as addImage throws
// when readInput fails, makes runEdit set exit status 1 without printing a further line.
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Wraps the visible form of the bytes in double quotes. It is used for the before and after values
// on the lines printed for each edit.
std::string quoted(const std::string& bytes) { return "\"" + visible(bytes) + "\""; }

// Type-1 is named without an IDC. Other records are named with it; for example, type 14 with IDC 3
// gives "Type-14 IDC 3".
std::string recordName(int type, std::int64_t idc) {
  return type == 1 ? "Type-1" : "Type-" + std::to_string(type) + " IDC " + std::to_string(idc);
}

// Pads the field number to three digits and adds the dictionary's mnemonic when the dictionary has
// one that differs from the plain number. For example, type 2 field 5 gives "2.005" followed by
// its code. The number < rows test keeps code() within the dictionary.
std::string fieldLabel(int type, std::int64_t number) {
  std::string n = std::to_string(number);
  if (n.size() < 3) n.insert(0, 3 - n.size(), '0');
  std::string label = std::to_string(type) + "." + n;
  const auto& dict = trelvo::layout::dictionaryFor(type);
  if (dict && number < dict->rows()) {
    const std::string& code = dict->code(static_cast<int>(number));
    if (!code.empty() && code != std::to_string(number)) label += " " + code;
  }
  return label;
}

// --- targets: TYPE:IDC[:FIELD[.SUBFIELD[.ITEM]]] ---

struct Target {
  int type = 0;
  // Stays empty when the address has no IDC part or an empty one; add-image then picks one with
  // nextIdc, and other edits refuse.
  std::optional<std::int64_t> idc;
  std::string field;   // a number or a mnemonic; "" for a whole record
  int subfield = 0;    // from 1; 0 for the whole field
  int item = 0;        // from 1; 0 for the whole subfield
};

// Turns one part of an address into an int and names the part and the whole address in the
// refusal. The upper bound of 999999999 keeps the value within the range of an int before the
// cast.
int smallNumber(const std::string& text, const std::string& what, const std::string& address) {
  const auto v = tx::digitsValue(text);
  if (!v || *v > 999999999) throw Refused("\"" + address + "\": " + what + " must be a number");
  return static_cast<int>(*v);
}

// Splits the address at every colon. With a field, the address needs exactly three parts; without
// one, it needs one or two. For example, "2:5:NAM.2.1" gives type 2, IDC 5, field "NAM", subfield
// 2 and item 1, while "14" gives type 14 with no IDC.
Target parseTarget(const std::string& address, bool withField) {
  Target t;
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t colon = address.find(':', from);
    parts.push_back(address.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  const std::size_t wanted = withField ? 3 : 2;
  // The only case allowed besides the wanted count is a bare TYPE, when no field is expected.
  if (parts.size() != wanted && !(!withField && parts.size() == 1))
    throw Refused("\"" + address + "\" is not " +
                  (withField ? "TYPE:IDC:FIELD[.SUBFIELD[.ITEM]]" : "TYPE:IDC"));
  t.type = smallNumber(parts[0], "the record type", address);
  if (parts.size() > 1 && !parts[1].empty()) t.idc = smallNumber(parts[1], "the IDC", address);
  // A file has one Type-1 record, so its IDC is taken as 0 whatever the address wrote, and
  // findOptional matches Type-1 by type alone.
  if (t.type == 1) t.idc = 0;
  if (withField) {
    const std::string& f = parts[2];
    const std::size_t dot = f.find('.');
    t.field = f.substr(0, dot);
    if (t.field.empty()) throw Refused("\"" + address + "\" names no field");
    // Text after the first dot is the subfield, and text after a second dot is the item. Without a
    // dot, subfield and item stay 0, which means the whole field.
    if (dot != std::string::npos) {
      const std::size_t dot2 = f.find('.', dot + 1);
      t.subfield = smallNumber(f.substr(dot + 1, dot2 == std::string::npos ? std::string::npos : dot2 - dot - 1),
                               "the subfield", address);
      if (dot2 != std::string::npos) t.item = smallNumber(f.substr(dot2 + 1), "the item", address);
      // 0 is kept to mean "whole field" or "whole subfield", so an explicit 0 is refused rather
      // than read as that.
      if (t.subfield == 0 || (dot2 != std::string::npos && t.item == 0))
        throw Refused("\"" + address + "\": subfields and items count from 1");
    }
  }
  return t;
}

// "\x1e" and "\x1f" (any "\xHH") stand for that byte, "\\" for a backslash.
std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escaped backslash is consumed first, so "\\x1e" gives a backslash followed by the literal
    // text "x1e", not the byte.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (text[i] == '\\' && i + 3 < text.size() + 0 && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
      // Two hex digits give 0 to 255; for example, "\x1f" becomes the single byte 0x1F, the US
      // separator.
      out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A --subfields value: a JSON string, a list of items, or a list of subfields.
std::string fromLists(const std::string& text) {
  // Parsing without exceptions turns invalid JSON into a discarded value. That value is neither a
  // string nor an array, so the check below refuses it with the text quoted.
  const auto j = nlohmann::json::parse(text, nullptr, false);
  auto str = [](const nlohmann::json& v) {
    if (!v.is_string()) throw Refused("--subfields: every item must be a JSON string");
    return v.get<std::string>();
  };
  // A single JSON string is the whole value, taken as it is.
  if (j.is_string()) return str(j);
  if (!j.is_array() || j.empty())
    throw Refused("--subfields: \"" + text + "\" is not a JSON list of items or of subfields");
  std::string out;
  // The first element decides the shape for the whole list. For example, ["a","b"] gives a US b,
  // and [["a","b"],["c"]] gives a US b RS c. A mix of shapes is refused, by the array check or by
  // str().
  const bool nested = j[0].is_array();
  for (std::size_t s = 0; s < j.size(); ++s) {
    if (nested) {
      if (!j[s].is_array() || j[s].empty()) throw Refused("--subfields: every subfield must be a non-empty list");
      if (s) out += tx::RS;
      for (std::size_t i = 0; i < j[s].size(); ++i) {
        if (i) out += tx::US;
        out += str(j[s][i]);
      }
    } else {
      if (s) out += tx::US;
      out += str(j[s]);
    }
  }
  return out;
}

// --- the records of the file ---

class Editor {
 public:
  // Owns the parsed transaction and applies each edit to it in memory. For each edit it records
  // one line for said_ and one Check for checks_; the only exception is a record created by
  // recordFor, which adds a "created the" line alone. runEdit relies on this pairing when it
  // matches the lines with the checks after the read-back.
  Editor(tx::Transaction t, const tx::WriteSettings& s, bool force)
      : t_(std::move(t)), settings_(s), force_(force) {}

  const tx::Transaction& transaction() const { return t_; }
  const std::vector<std::string>& said() const { return said_; }

  // field is "" for a whole record, "image" for image bytes, a header field's name for a binary
  // record, or the field number as text for a tagged record. subfield and item select the part
  // that piece() compares.
  struct Check {  // a value the file must hold once written
    int type;
    std::int64_t idc;
    std::string field;
    int subfield, item;
    std::optional<std::string> value;  // nullopt: the field must be gone
  };
  const std::vector<Check>& checks() const { return checks_; }

  // Only Type-2 records are created when the IDC is missing. A binary record goes to setHeader
  // instead. A raw record, one that does not follow its layout, cannot be edited.
  void set(const Target& target, const std::string& value) {
    Record& r = recordFor(target, /*create=*/target.type == 2);
    if (r.form == Record::Form::Binary) return setHeader(r, target, value);
    if (r.form == Record::Form::Raw) throw Refused(recordName(target.type, *target.idc) + " does not follow its layout; it cannot be edited");
    const std::int64_t number = fieldNumber(target);
    guardComputed(target.type, number);
    // For types other than 2, the image field is refused here, because add-image also rewrites the
    // fields that describe the image.
    if (number == tx::kImageField && target.type != 2) throw Refused("use add-image to replace an image");
    auto it = std::find_if(r.fields.begin(), r.fields.end(), [&](const Field& f) { return f.number == number; });
    // A missing field counts as empty, so a subfield edit of a new field can only write subfield
    // 1.
    const std::string before = it == r.fields.end() ? "" : it->value;
    std::string now = place(before, target, value, it != r.fields.end());
    // GS and FS are the bytes that end fields and records in the file, so a value holding one
    // would change how the file splits.
    if (now.find_first_of(std::string{tx::GS, tx::FS}) != std::string::npos)
      throw Refused(fieldLabel(target.type, number) + ": a text value cannot hold GS or FS");
    if (now.size() > kLongestText)
      throw Refused(fieldLabel(target.type, number) + ": a text value holds at most 16,383 bytes");
    // Checks that the new IDC is free before the field changes. A duplicate IDC would make later
    // lookups refuse the record.
    if (number == kIdc) changeIdc(r, target, now);
    if (it == r.fields.end()) {
      // A new field goes before the first field with a higher number. For types other than 2, it
      // also goes before the image field, so the image stays last. For example, with fields 1, 2,
      // 3 and the image field, field 20 lands just before the image field.
      auto pos = std::find_if(r.fields.begin(), r.fields.end(), [&](const Field& f) {
        return f.number > number || (f.number == tx::kImageField && target.type != 2);
      });
      r.fields.insert(pos, Field{number, "", now});
    } else {
      it->value = now;
    }
    // When the IDC itself changed, the check looks for the record under its new IDC. changeIdc has
    // already shown that the value is digits.
    const std::int64_t idc = number == kIdc ? *tx::digitsValue(now) : *target.idc;
    // The line ends with " -> "; runEdit appends what the file holds once it is read back.
    said_.push_back(recordName(target.type, *target.idc) + ", " + fieldLabel(target.type, number) +
                    where(target) + ": " + quoted(piece(before, target)) + " -> ");
    // The check holds only the targeted part of the new value. heldValue extracts the same part
    // from the file read back, for comparison.
    checks_.push_back({target.type, idc, std::to_string(number), target.subfield, target.item,
                       piece(now, target)});
  }

  // Removes a whole field, or one subfield or item of it. Binary headers and raw records have no
  // removable fields.
  void deleteField(const Target& target) {
    Record& r = recordFor(target, false);
    if (r.form != Record::Form::Tagged)
      throw Refused(recordName(target.type, *target.idc) + " has no fields to delete (a binary header keeps every field)");
    const std::int64_t number = fieldNumber(target);
    guardComputed(target.type, number);
    if (number == kIdc) throw Refused(fieldLabel(target.type, number) + " is the record's IDC; delete the record instead");
    if (number == tx::kImageField && target.type != 2)
      throw Refused(fieldLabel(target.type, number) + " is the record's image; delete the record instead");
    auto it = std::find_if(r.fields.begin(), r.fields.end(), [&](const Field& f) { return f.number == number; });
    if (it == r.fields.end())
      throw Refused(recordName(target.type, *target.idc) + " has no field " + fieldLabel(target.type, number));
    const std::string before = it->value;
    // Without a subfield, the field goes, and the check expects heldValue to find no such field.
    if (target.subfield == 0) {
      r.fields.erase(it);
      said_.push_back(recordName(target.type, *target.idc) + ", " + fieldLabel(target.type, number) +
                      ": deleted (was " + quoted(before) + ")");
      checks_.push_back({target.type, *target.idc, std::to_string(number), 0, 0, std::nullopt});
      return;
    }
    // With a subfield, cut removes only that part. The check then compares the whole remaining
    // field (subfield and item 0), not the removed part.
    it->value = cut(before, target);
    said_.push_back(recordName(target.type, *target.idc) + ", " + fieldLabel(target.type, number) +
                    where(target) + ": deleted (was " + quoted(piece(before, target)) + "); the field now ");
    checks_.push_back({target.type, *target.idc, std::to_string(number), 0, 0, it->value});
  }

  // Removes one record. find refuses when no record or several records have that type and IDC, so
  // nothing ambiguous is deleted.
  void deleteRecord(const Target& target) {
    if (target.type == 1) throw Refused("the Type-1 record cannot be deleted");
    if (!target.idc) throw Refused("delete needs TYPE:IDC");
    const std::size_t index = find(target.type, *target.idc, true);
    t_.records.erase(t_.records.begin() + static_cast<long>(index));
    said_.push_back("deleted the " + recordName(target.type, *target.idc) + " record");
    // An empty field name makes the check a test that the record itself is gone.
    checks_.push_back({target.type, *target.idc, "", 0, 0, std::nullopt});
  }

  // Builds a fresh record for the image with the library (scratchRecord). It either appends that
  // record under a new IDC or copies its image and the fields describing the image into the record
  // that already has the IDC.
  void addImage(const Target& target, const std::string& imagePath) {
    std::string bytes;
    if (!readInput(imagePath, bytes)) throw Refused("");
    // Kept for scratchRecord's refusal message, which names the image file.
    imagePath_ = imagePath;
    const Compression compression = compressionOf(imagePath, bytes);
    const int type = target.type;
    // Without an IDC, the record gets one above the highest in use (nextIdc), and no existing
    // record is looked for.
    std::int64_t idc = target.idc ? *target.idc : nextIdc();
    // Binary record types (isBinaryType) store the IDC in a single header byte, so a value above
    // 255 would not survive setIdc.
    if (tx::isBinaryType(type) && idc > 255)
      throw Refused("IDC " + std::to_string(idc) + " is not available: a Type-" + std::to_string(type) +
                    " record's IDC is one byte (0 to 255)");
    Record fresh = scratchRecord(type, bytes, compression);
    std::optional<std::size_t> existing;
    if (target.idc) existing = findOptional(type, idc);
    std::string what;
    // A new record takes the IDC asked for, with listed_idc cleared, and goes at the end of the
    // file.
    if (!existing) {
      setIdc(fresh, idc);
      fresh.listed_idc.clear();
      t_.records.push_back(fresh);
      what = "record appended";
    } else {
      Record& r = t_.records[*existing];
      std::vector<std::string> kept;
      // In a binary header, only the width, height and compression fields (HLL, VLL, GCA, SRT)
      // come from the fresh record. Every other field except LEN and IDC keeps its value and is
      // named as kept.
      if (r.form == Record::Form::Binary) {
        for (const tx::HeaderField& f : tx::headerFields(type))
          if (f.name == "HLL" || f.name == "VLL" || f.name == "GCA" || f.name == "SRT")
            std::copy_n(fresh.header.begin() + f.offset, f.size, r.header.begin() + f.offset);
          else if (f.name != "LEN" && f.name != "IDC")
            kept.push_back(f.name);
        r.data = fresh.data;
      } else if (r.form == Record::Form::Tagged) {
        // The fields that describe the image come with it; the others stay.
        const auto* layout = trelvo::layout::typeLayout(type);
        // Holds the field numbers copied from the fresh record, so the loop at the end names only
        // the fields that stayed as they were.
        std::set<std::int64_t> written;
        for (const Field& f : fresh.fields) {
          // Only the width, height, compression and image fields of the fresh record are copied;
          // every other field of the fresh record is skipped.
          if (!layout || (f.number != layout->width_row && f.number != layout->height_row &&
                          f.number != layout->compression_row && f.number != tx::kImageField))
            continue;
          written.insert(f.number);
          auto it = std::find_if(r.fields.begin(), r.fields.end(), [&](const Field& g) { return g.number == f.number; });
          if (it != r.fields.end()) {
            it->value = f.value;
          } else {
            // A missing field is inserted in number order, but never after the image field.
            auto pos = std::find_if(r.fields.begin(), r.fields.end(), [&](const Field& g) {
              return g.number > f.number || g.number == tx::kImageField;
            });
            r.fields.insert(pos, Field{f.number, "", f.value});
          }
        }
        // LEN and IDC are left out of the kept list because they are not image data the user chose
        // to keep.
        for (const Field& f : r.fields)
          if (f.number != kLen && f.number != kIdc && !written.count(f.number))
            kept.push_back(fieldLabel(type, f.number));
      } else {
        throw Refused(recordName(type, idc) + " does not follow its layout; it cannot be edited");
      }
      what = "image replaced";
      if (!kept.empty()) {
        what += "; kept ";
        for (std::size_t i = 0; i < kept.size(); ++i) what += (i ? ", " : "") + kept[i];
      }
    }
    said_.push_back(recordName(type, idc) + ": " + what + " -> ");
    // The expected value is the image bytes: the binary data or the fresh record's image field.
    // The image check therefore compares bytes, not the fields describing the image.
    checks_.push_back({type, idc, "image", 0, 0, fresh.form == Record::Form::Binary ? fresh.data : imageOf(fresh)});
  }

 private:
  // Returns the record's image field, or an empty string when the record has none.
  static std::string imageOf(const Record& r) {
    for (const Field& f : r.fields)
      if (f.number == tx::kImageField) return f.value;
    return "";
  }

  // For example, subfield 2 and item 1 give " subfield 2 item 1"; a whole field gives nothing.
  std::string where(const Target& t) const {
    if (t.subfield == 0) return "";
    return " subfield " + std::to_string(t.subfield) + (t.item ? " item " + std::to_string(t.item) : "");
  }

  // Starts with one subfield holding one empty item, so "" becomes [[""]]. For example, "a US b RS
  // c" becomes [["a","b"],["c"]]. join rebuilds the exact bytes, so join(split(v)) == v for any
  // value.
  static std::vector<std::vector<std::string>> split(const std::string& v) {
    std::vector<std::vector<std::string>> out(1, std::vector<std::string>(1));
    for (char c : v) {
      if (c == tx::RS) out.emplace_back(1);
      else if (c == tx::US) out.back().emplace_back();
      else out.back().back() += c;
    }
    return out;
  }
  static std::string join(const std::vector<std::vector<std::string>>& subs) {
    std::string out;
    for (std::size_t s = 0; s < subs.size(); ++s) {
      if (s) out += tx::RS;
      for (std::size_t i = 0; i < subs[s].size(); ++i) {
        if (i) out += tx::US;
        out += subs[s][i];
      }
    }
    return out;
  }

 public:
  // The part of a value a target names.
  static std::string piece(const std::string& value, const Target& t) {
    if (t.subfield == 0) return value;
    const auto subs = split(value);
    if (static_cast<std::size_t>(t.subfield) > subs.size()) return "";
    const auto& sub = subs[static_cast<std::size_t>(t.subfield - 1)];
    // A whole subfield is returned with its items joined by US.
    if (t.item == 0) return join({sub});
    return static_cast<std::size_t>(t.item) > sub.size() ? "" : sub[static_cast<std::size_t>(t.item - 1)];
  }

 private:
  // The value with the targeted part set; the next subfield or item may be added.
  std::string place(const std::string& before, const Target& t, const std::string& value, bool exists) const {
    if (t.subfield == 0) return value;
    // An item must not split into more items or subfields. A whole subfield may hold US, which
    // splits it into items, but not RS.
    if (t.item && value.find_first_of(std::string{tx::RS, tx::US}) != std::string::npos)
      throw Refused("an item cannot hold RS or US");
    if (!t.item && value.find(tx::RS) != std::string::npos)
      throw Refused("a subfield cannot hold RS");
    auto subs = exists ? split(before) : std::vector<std::vector<std::string>>{};
    const auto s = static_cast<std::size_t>(t.subfield);
    if (s > subs.size() + 1)
      throw Refused("the field has " + std::to_string(subs.size()) + " subfield(s); subfield " +
                    std::to_string(s) + " would leave a gap");
    if (s == subs.size() + 1) subs.emplace_back();
    auto& sub = subs[s - 1];
    if (!t.item) {
      // value holds no RS here, so split gives a single subfield: the value's items.
      sub = split(value)[0];
      return join(subs);
    }
    const auto i = static_cast<std::size_t>(t.item);
    if (i > sub.size() + 1)
      throw Refused("subfield " + std::to_string(s) + " has " + std::to_string(sub.size()) +
                    " item(s); item " + std::to_string(i) + " would leave a gap");
    if (i == sub.size() + 1) sub.emplace_back();
    sub[i - 1] = value;
    return join(subs);
  }

  // Removes subfield t.subfield, or item t.item of it. The last remaining subfield, or the last
  // item of a subfield, is refused, so a field never becomes empty this way. For example, removing
  // item 2 of "a US b" leaves "a".
  std::string cut(const std::string& before, const Target& t) const {
    auto subs = split(before);
    const auto s = static_cast<std::size_t>(t.subfield);
    if (s > subs.size()) throw Refused("the field has no subfield " + std::to_string(s));
    if (!t.item) {
      if (subs.size() == 1) throw Refused("the field's only subfield: delete the field instead");
      subs.erase(subs.begin() + static_cast<long>(s - 1));
      return join(subs);
    }
    auto& sub = subs[s - 1];
    const auto i = static_cast<std::size_t>(t.item);
    if (i > sub.size()) throw Refused("subfield " + std::to_string(s) + " has no item " + std::to_string(i));
    if (sub.size() == 1) throw Refused("the subfield's only item: delete the subfield instead");
    sub.erase(sub.begin() + static_cast<long>(i - 1));
    return join(subs);
  }

  // LEN of any record and Type-1 CNT are rewritten by serialize. An edit of either would be
  // overwritten, so it is refused.
  void guardComputed(int type, std::int64_t number) const {
    if (number == kLen) throw Refused(fieldLabel(type, number) + " is computed when the file is written");
    if (type == 1 && number == kCnt)
      throw Refused(fieldLabel(type, number) + " is written from the records the file holds");
  }

  // A field given as digits is used as its number directly. Otherwise the mnemonic is looked up in
  // the type's dictionary, and a miss, or row 0, is refused.
  std::int64_t fieldNumber(const Target& t) const {
    if (const auto n = tx::digitsValue(t.field)) return *n;
    const auto& dict = trelvo::layout::dictionaryFor(t.type);
    const int row = dict ? dict->findCode(t.field) : -1;
    if (row < 1) throw Refused("Type-" + std::to_string(t.type) + " has no field named " + t.field);
    return row;
  }

  // Sets a field of a binary header, chosen by name or by 1-based position. For example, "2" names
  // the second header field.
  void setHeader(Record& r, const Target& t, const std::string& value) {
    const auto fields = tx::headerFields(t.type);
    const auto f = std::find_if(fields.begin(), fields.end(), [&](const tx::HeaderField& h) {
      return h.name == t.field || std::to_string(&h - fields.data() + 1) == t.field;
    });
    if (f == fields.end()) {
      std::string names;
      for (const auto& h : fields) names += (names.empty() ? "" : ", ") + h.name;
      throw Refused("the Type-" + std::to_string(t.type) + " header has no field " + t.field + " (it has " + names + ")");
    }
    if (f->name == "LEN") throw Refused("LEN is computed when the file is written");
    if (t.subfield) throw Refused("a binary header field has no subfields");
    const std::string before = headerText(r.header, *f);
    // Fields with several bytes take a comma-separated list such as "1,0,3". setHeaderBytes writes
    // them into the header.
    if (f->bytes) {
      std::vector<std::int64_t> values;
      std::size_t from = 0;
      for (;;) {
        const std::size_t comma = value.find(',', from);
        const auto v = tx::digitsValue(value.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (!v) throw Refused("Type-" + std::to_string(t.type) + " " + f->name + " takes numbers separated by commas");
        values.push_back(*v);
        if (comma == std::string::npos) break;
        from = comma + 1;
      }
      tx::setHeaderBytes(r.header, *f, values, t.type);
    } else {
      const auto v = tx::digitsValue(value);
      if (!v) throw Refused("Type-" + std::to_string(t.type) + " " + f->name + " takes a number");
      // A new IDC must be free among records of the type, and the check comes before the header
      // changes.
      if (f->name == "IDC") changeIdc(r, t, value);
      tx::setHeaderNumber(r.header, *f, static_cast<std::uint64_t>(*v), t.type);
    }
    const std::int64_t idc = f->name == "IDC" ? *tx::digitsValue(value) : *t.idc;
    said_.push_back(recordName(t.type, *t.idc) + ", " + f->name + ": " + quoted(before) + " -> ");
    // The check holds the header's text after it was set, so the comparison is with the value as
    // stored, not as typed.
    checks_.push_back({t.type, idc, f->name, 0, 0, headerText(r.header, *f)});
  }

 public:
  // Gives a numeric header field as decimal, and a field of several bytes as comma-separated
  // decimals. setHeader, heldValue and imageSummary all compare and print header values in this
  // form.
  static std::string headerText(const std::string& header, const tx::HeaderField& f) {
    if (!f.bytes) return std::to_string(tx::headerNumber(header, f));
    std::string out;
    for (int b : tx::headerBytes(header, f)) out += (out.empty() ? "" : ",") + std::to_string(b);
    return out;
  }

 private:
  // A record's IDC changes: no other record of its type may have the new one.
  void changeIdc(const Record& r, const Target& t, const std::string& value) {
    const auto idc = tx::digitsValue(value);
    if (!idc) throw Refused("an IDC is a number");
    for (const Record& other : t_.records)
      if (&other != &r && other.type == r.type && tx::recordIdc(other) == idc)
        throw Refused("IDC " + value + " is taken: the file has a " + recordName(t.type, *idc) + " record");
  }

  // In a binary record, the IDC is header byte 4; the cast keeps only the low byte, and addImage
  // has refused values above 255. In a tagged record, the IDC field is rewritten in the form that
  // settings_ gives.
  void setIdc(Record& r, std::int64_t idc) {
    if (r.form == Record::Form::Binary) {
      r.header[4] = static_cast<char>(idc);
      return;
    }
    for (Field& f : r.fields)
      if (f.number == kIdc) f.value = tx::idcText(idc, settings_);
  }

  // Type-1 matches on type alone. A second match is refused, because an edit could not tell the
  // records apart.
  std::optional<std::size_t> findOptional(int type, std::int64_t idc) const {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < t_.records.size(); ++i) {
      const Record& r = t_.records[i];
      if (r.type != type || (type != 1 && tx::recordIdc(r) != idc)) continue;
      if (found)
        throw Refused("the file has several " + recordName(type, idc) +
                      " records; edit it as JSON (dump --inline, build)");
      found = i;
    }
    return found;
  }

  std::size_t find(int type, std::int64_t idc, bool) const {
    const auto found = findOptional(type, idc);
    if (!found) throw Refused(noSuchRecord(type, idc));
    return *found;
  }

  // Returns the record to edit, creating it only when create is set. A new record holds just an
  // empty LEN, which serialize fills, and its IDC. Its "created the" line has no matching check.
  Record& recordFor(const Target& t, bool create) {
    if (!t.idc) throw Refused("the edit needs TYPE:IDC:FIELD");
    if (const auto found = findOptional(t.type, *t.idc)) return t_.records[*found];
    if (!create) throw Refused(noSuchRecord(t.type, *t.idc));
    Record r;
    r.type = t.type;
    r.fields = {Field{kLen, "", ""}, Field{kIdc, "", tx::idcText(*t.idc, settings_)}};
    t_.records.push_back(r);
    said_.push_back("created the " + recordName(t.type, *t.idc) + " record");
    return t_.records.back();
  }

  // Starts at index 1, so the first record is never counted. The result is one above the highest
  // IDC among the types for which choosesNewIdc holds, or 0 when there are none. For example,
  // existing IDCs 0 and 2 give 3.
  std::int64_t nextIdc() const {
    std::int64_t next = 0;
    for (std::size_t i = 1; i < t_.records.size(); ++i)
      if (trelvo::layout::choosesNewIdc(t_.records[i].type))
        if (const auto idc = tx::recordIdc(t_.records[i])) next = std::max(next, *idc + 1);
    return next;
  }

  // The compression an image file's name gives, checked against its bytes.
  struct Compression {
    std::string name;
    int code;
  };
  // Matches the extension, lowercased, and the leading bytes against the known kinds, and refuses
  // a mismatch unless --force is set. The extension counts only when the last dot comes after the
  // last slash, so "dir.x/image" has none.
  Compression compressionOf(const std::string& path, const std::string& bytes) const {
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of('/');
    std::string ext = dot == std::string::npos || (slash != std::string::npos && slash > dot) ? "" : path.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Kind {
      const char* name;
      int code;  // what a binary record's header holds
      const char* words;
      std::vector<std::string> extensions;
      std::vector<std::string_view> signatures;
    };
    // Each kind has the compression name passed to the library, the code a binary header holds,
    // words for messages, its extensions and the leading bytes it is recognised by.
    static const std::vector<Kind> kinds = {
        {"WSQ20", 1, "a WSQ stream", {".wsq"}, {"\xFF\xA0"}},
        {"JPEGB", 2, "a JPEG stream", {".jpg", ".jpeg"}, {"\xFF\xD8"}},
        {"JP2", 4, "a JPEG 2000 file", {".jp2"}, {std::string_view("\0\0\0\x0CjP  ", 8), "\xFF\x4F\xFF\x51"}},
        {"PNG", 6, "a PNG file", {".png"}, {"\x89PNG\r\n\x1A\n"}},
    };
    auto looksLike = [&bytes](const Kind& k) {
      for (auto sig : k.signatures)
        if (bytes.compare(0, sig.size(), sig) == 0) return true;
      return false;
    };
    const Kind* byName = nullptr;
    for (const Kind& k : kinds)
      if (std::find(k.extensions.begin(), k.extensions.end(), ext) != k.extensions.end()) byName = &k;
    const Kind* byBytes = nullptr;
    for (const Kind& k : kinds)
      if (looksLike(k)) byBytes = &k;
    // A name that disagrees with the bytes is refused. With --force, the name's compression is
    // used anyway.
    if (byName && byName != byBytes && !force_)
      throw Refused(path + ": the name says " + byName->words + ", but the bytes are " +
                    (byBytes ? byBytes->words : "not") + " (--force writes them as " + byName->name + ")");
    if (!byName && !force_)
      throw Refused(path + ": not named as an image (.wsq, .jpg, .jpeg, .jp2, .png)" +
                    std::string(byBytes ? ", though the bytes are " + std::string(byBytes->words) : "") +
                    "; --force writes the bytes as uncompressed pixels with width and height 0");
    // With --force and no recognised extension, the bytes are written uncompressed, with code 0.
    return byName ? Compression{byName->name, byName->code} : Compression{"NONE", 0};
  }

  // The record the library writes for an image: its layout, with the width
  // and height it reads from the image.
  Record scratchRecord(int type, const std::string& bytes, const Compression& compression) const {
    SetTrelvoErrorReportMode(0);
    if (CreateNewNISTFile() != 1) throw Refused(lastError());
    // The library takes the length as an int, so longer images are refused before the cast.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) throw Refused("the image is too large");
    const int size = ReadSizeOfNISTByteArray();
    const int idc = InsertRecordBinaryFieldFromMemory(type, 1, bytes.data(), static_cast<int>(bytes.size()),
                                                      compression.name.c_str(), compression.code, 0, 0);
    // The outcome is read before anything else asks the library, which
    // would replace its message.
    const std::string outcome = ReadTrelvoLastErrorMessage();
    if (outcome != "OK. No error") throw Refused(outcome.substr(0, outcome.find('\n')));
    // An unchanged byte-array size means the insert added nothing, even though the message said
    // OK.
    if (ReadSizeOfNISTByteArray() == size) throw Refused("the library wrote no record for the image");
    tx::Transaction scratch;
    std::string why;
    const std::string file(reinterpret_cast<const char*>(ReadNISTByteArray()),
                           static_cast<std::size_t>(ReadSizeOfNISTByteArray()));
    if (!tx::parse(file, scratch, why) || scratch.records.size() != 2) throw Refused("the image record could not be made");
    // A compressed image whose width and height the library cannot read.
    if (compression.code != 0 && !force_ &&
        (fieldByName(type, idc, "HLL") == "0" || fieldByName(type, idc, "VLL") == "0"))
      throw Refused(imagePath_ + ": no width and height can be read from its " + compression.name +
                    " stream (--force writes it with width and height 0)");
    return scratch.records[1];
  }

  // The transaction being edited, which replaces runEdit's copy; settings_ gives the IDC text;
  // force_ relaxes the image checks.
  tx::Transaction t_;
  tx::WriteSettings settings_;
  bool force_;
  std::string imagePath_;
  std::vector<std::string> said_;
  std::vector<Check> checks_;
};

// What a check finds in the file read back.
std::optional<std::string> heldValue(const tx::Transaction& t, const Editor::Check& c, bool& recordFound) {
  recordFound = false;
  for (const Record& r : t.records) {
    if (r.type != c.type || (c.type != 1 && tx::recordIdc(r) != c.idc)) continue;
    recordFound = true;
    if (c.field.empty()) return std::string();
    if (r.form == Record::Form::Binary) {
      if (c.field == "image") return r.data;
      for (const tx::HeaderField& f : tx::headerFields(r.type))
        if (f.name == c.field) return Editor::headerText(r.header, f);
      return std::nullopt;
    }
    const std::int64_t number = c.field == "image" ? tx::kImageField : *tx::digitsValue(c.field);
    for (const Field& f : r.fields)
      if (f.number == number) {
        // A target carrying only the subfield and item lets piece extract the same part that set
        // stored in the check.
        Target target;
        target.subfield = c.subfield;
        target.item = c.item;
        return Editor::piece(f.value, target);
      }
    return std::nullopt;
  }
  return std::nullopt;
}

// What the library says of an image record, for the line after an add-image.
std::string imageSummary(const tx::Transaction& t, const Editor::Check& c) {
  for (const Record& r : t.records) {
    if (r.type != c.type || tx::recordIdc(r) != c.idc) continue;
    std::string compression, hll, vll;
    if (r.form == Record::Form::Binary) {
      for (const tx::HeaderField& f : tx::headerFields(r.type)) {
        if (f.name == "GCA" || f.name == "SRT") {
          const std::string code = Editor::headerText(r.header, f);
          compression = binaryCompressionName(r.type, code) + " (" + f.name + " " + code + ")";
        }
        if (f.name == "HLL") hll = Editor::headerText(r.header, f);
        if (f.name == "VLL") vll = Editor::headerText(r.header, f);
      }
    } else {
      const auto* layout = trelvo::layout::typeLayout(r.type);
      for (const Field& f : r.fields) {
        if (layout && f.number == layout->compression_row) compression = f.value;
        if (layout && f.number == layout->width_row) hll = f.value;
        if (layout && f.number == layout->height_row) vll = f.value;
      }
    }
    return compression + ", " + hll + " x " + vll + ", " + std::to_string(c.value->size()) + " image bytes";
  }
  return "";
}

// One edit from the command line: the verb and its one or two arguments.
struct Action {
  std::string verb;
  std::vector<std::string> args;
};

// Groups the words by verb: add-image takes two arguments, while set, delete-field and delete take
// one each. For example, "set 2:1:NAM=X delete 14:3" gives two actions. Unknown verbs and missing
// arguments are refused before the file is read.
std::vector<Action> parseActions(const std::vector<std::string>& words, bool lists) {
  std::vector<Action> actions;
  for (std::size_t i = 0; i < words.size();) {
    Action a;
    a.verb = words[i++];
    const std::size_t count = a.verb == "add-image" ? 2 : (a.verb == "set" || a.verb == "delete-field" || a.verb == "delete") ? 1 : 0;
    if (count == 0)
      throw Refused("unknown edit '" + a.verb + "' (set, delete-field, add-image, delete)");
    if (i + count > words.size()) throw Refused(a.verb + " needs " + (count == 2 ? "TYPE[:IDC] IMAGE" : "a target"));
    for (std::size_t k = 0; k < count; ++k) a.args.push_back(words[i++]);
    (void)lists;
    actions.push_back(a);
  }
  if (actions.empty()) throw Refused("no edit given");
  return actions;
}

// Reads and parses the file, applies every action through one Editor and serializes the result. It
// writes the result, reads it back and prints each edit's outcome, failing when the file read back
// does not hold what was asked.
void runEdit(const std::string& path, const std::string& out, const std::vector<std::string>& words,
             bool lists, bool force) {
  const std::string target = out.empty() ? path : out;
  // Messages go where the file does not.
  FILE* say = target == "-" ? stderr : stdout;
  std::vector<Action> actions;
  try {
    actions = parseActions(words, lists);
  } catch (const Refused& e) {
    fail(e.what());
    return;
  }
  std::string bytes;
  if (!readInput(path, bytes)) return;
  tx::Transaction t;
  std::string why;
  if (!tx::parse(bytes, t, why)) {
    fail(path + ": " + why);
    return;
  }
  const tx::WriteSettings settings = librarySettings();
  std::vector<std::string> notes;
  // What the file had wrong before any edit (a LEN, the CNT) is put right
  // and said; the LENs the edits change are not news.
  try {
    // A first serialization of the untouched file only collects notes about what was already
    // wrong. Its failure is ignored here, because the serialization after the edits refuses such a
    // file anyway.
    tx::serialize(t, settings, &notes);
  } catch (const std::exception&) {
  }
  Editor editor(std::move(t), settings, force);
  std::string written;
  try {
    for (const Action& a : actions) {
      if (a.verb == "set") {
        // Only the first '=' separates the target, so a value may itself hold '='.
        const std::size_t eq = a.args[0].find('=');
        if (eq == std::string::npos) throw Refused("set needs TYPE:IDC:FIELD=VALUE");
        const std::string text = a.args[0].substr(eq + 1);
        editor.set(parseTarget(a.args[0].substr(0, eq), true), lists ? fromLists(text) : unescape(text));
      } else if (a.verb == "delete-field") {
        editor.deleteField(parseTarget(a.args[0], true));
      } else if (a.verb == "delete") {
        editor.deleteRecord(parseTarget(a.args[0], false));
      } else {
        editor.addImage(parseTarget(a.args[0], false), a.args[1]);
      }
    }
    // Serializing inside the try means that a serialization failure also writes nothing.
    written = tx::serialize(editor.transaction(), settings);
  } catch (const std::exception& e) {
    // An empty message comes from addImage when its image could not be read; only the exit status
    // is set.
    if (*e.what()) fail(path + ": " + e.what());
    else exit_status() = 1;
    return;
  }
  for (const std::string& note : notes) std::fprintf(stderr, "trelvo: note: %s\n", terminalText(note).c_str());
  if (!writeTransaction(target, written)) return;
  // Read back what was written, and say what the file holds.
  std::string back = written;
  // Standard output cannot be read back, so the bytes just written are parsed instead.
  if (target != "-" && !readInput(target, back)) return;
  tx::Transaction held;
  if (!tx::parse(back, held, why)) {
    fail(target + ": reading the written file back: " + why);
    return;
  }
  // Indexes checks_. It moves with the said lines, except the "created the" lines, which have no
  // check.
  std::size_t check = 0;
  bool ok = true;
  for (const std::string& said : editor.said()) {
    if (said.rfind("created the", 0) == 0) {
      std::fprintf(say, "%s\n", said.c_str());
      continue;
    }
    const std::size_t index = check++;
    const Editor::Check& c = editor.checks()[index];
    // A later edit of the same field or record: this one's outcome is what it left.
    bool superseded = false;
    // A later check with the same type and IDC supersedes this one when it removes the whole
    // record or touches the same field. The line then shows the value asked for, because the file
    // holds the later edit's result.
    for (std::size_t later = index + 1; later < editor.checks().size(); ++later) {
      const Editor::Check& d = editor.checks()[later];
      superseded = superseded || (d.type == c.type && d.idc == c.idc &&
                                  (d.field.empty() || d.field == c.field));
    }
    if (superseded) {
      std::fprintf(say, "%s%s\n", said.c_str(),
                   c.field.empty() || !c.value ? "" : c.field == "image" ? "(replaced again below)" : quoted(*c.value).c_str());
      continue;
    }
    bool found = false;
    const std::optional<std::string> value = heldValue(held, c, found);
    std::string now;
    // A deleted record passes only when no record with its type and IDC is read back.
    if (c.field.empty()) {
      ok = ok && !found;
      now = found ? " (the file still holds it)" : "";
    } else if (!c.value) {
      ok = ok && !value;
      now = value ? " (the file still holds it)" : "";
    } else if (c.field == "image") {
      ok = ok && value == c.value;
      now = value == c.value ? imageSummary(held, c) : "not the image given";
    } else {
      ok = ok && value == c.value;
      now = value ? quoted(*value) : "nothing";
    }
    std::fprintf(say, "%s%s\n", said.c_str(), now.c_str());
  }
  if (!ok) {
    fail(target + ": the file read back does not hold what was asked");
    return;
  }
  // The library's own reading of the result, when it has something to say.
  CheckIfRecordTypeExists(1);
  std::string status;
  // A status other than the library's OK message is only a note; it does not change the exit
  // status.
  if (loadBytes(target, back, status) && status != "OK. No error")
    std::fprintf(stderr, "trelvo: note: the library reads the result with: %s\n",
                 visible(status.substr(0, status.find('\n'))).c_str());
  // The size is that of the bytes read back, which for "-" are the bytes written.
  std::fprintf(say, "wrote %s (%zu bytes)\n", terminalText(target).c_str(), back.size());
}

// Has the library create a transaction holding only a Type-1 record and writes its bytes. Type-1
// field 5 is read for the message, shown as DAT.
void runNew(const std::string& out) {
  SetTrelvoErrorReportMode(0);
  if (CreateNewNISTFile() != 1) {
    fail(lastError());
    return;
  }
  const std::string bytes(reinterpret_cast<const char*>(ReadNISTByteArray()),
                          static_cast<std::size_t>(ReadSizeOfNISTByteArray()));
  const std::string date = ReadRecordTxtField(1, 0, 5, nullptr);
  if (!writeTransaction(out, bytes)) return;
  std::fprintf(out == "-" ? stderr : stdout, "created %s: a Type-1 record only, %zu bytes, DAT %s\n",
               terminalText(out).c_str(), bytes.size(), terminalText(date).c_str());
}

// FILE and -o, shared by edit and its shortcut commands.
struct Common {
  std::string path, out;
};

void addCommon(CLI::App* cmd, Common& c) {
  cmd->add_option("FILE", c.path, "Transaction file (- for standard input)")->required();
  // With no -o, runEdit writes the result back over FILE.
  cmd->add_option("-o,--output", c.out, "Write the result here instead of FILE (- for standard output)");
}

}  // namespace

// Each command's values live in shared_ptrs, because CLI11 binds options to their storage and the
// callbacks run after this function returns. The shortcuts set, delete and add-image build the
// same action words as edit and call runEdit. set and delete pass force as false, and all three
// pass lists as false, so a set VALUE is unescaped, not read as JSON.
void add_edit_commands(CLI::App& app) {
  {
    auto* cmd = app.add_subcommand("new", "Create a file holding a Type-1 record dated today");
    auto out = std::make_shared<std::string>();
    cmd->add_option("OUT", *out, "File to write (- for standard output)")->required();
    cmd->callback([=] { runNew(*out); });
  }
  {
    auto* cmd = app.add_subcommand(
        "edit",
        "Several edits in one write, each refused before anything is written if it cannot be "
        "made; prints what the file holds afterwards");
    auto c = std::make_shared<Common>();
    auto words = std::make_shared<std::vector<std::string>>();
    auto lists = std::make_shared<bool>(false);
    addCommon(cmd, *c);
    cmd->add_option("ACTION", *words,
                    "set TYPE:IDC:FIELD[.SUBFIELD[.ITEM]]=VALUE | delete-field "
                    "TYPE:IDC:FIELD[.SUBFIELD[.ITEM]] | add-image TYPE[:IDC] IMAGE | delete TYPE:IDC. "
                    "FIELD is a number or a mnemonic (a header field's name for Types 3-8); in "
                    "VALUE, \\x1e is RS, \\x1f is US, \\\\ a backslash")
        ->required();
    // Makes runEdit read each set VALUE through fromLists instead of unescape.
    cmd->add_flag("--subfields", *lists,
                  "VALUEs are JSON: a list of items, or a list of subfields each a list of items");
    cmd->callback([=] { runEdit(c->path, c->out, *words, *lists, forced()); });
  }
  {
    auto* cmd = app.add_subcommand(
        "set", "Set one field (edit FILE set TYPE:IDC:FIELD=VALUE); a new Type-2 IDC creates the record");
    auto c = std::make_shared<Common>();
    auto type = std::make_shared<std::string>();
    auto idc = std::make_shared<std::string>();
    auto field = std::make_shared<std::string>();
    auto value = std::make_shared<std::string>();
    addCommon(cmd, *c);
    cmd->add_option("TYPE", *type, "Record type")->required();
    cmd->add_option("IDC", *idc, "IDC of the record (0 for Type-1)")->required();
    cmd->add_option("FIELD", *field, "Field number or mnemonic, with .SUBFIELD[.ITEM]")->required();
    cmd->add_option("VALUE", *value, "New value (\\x1e is RS, \\x1f is US)")->required();
    cmd->callback([=] {
      // runEdit splits this word at the first '=', so a VALUE holding '=' keeps it.
      runEdit(c->path, c->out, {"set", *type + ":" + *idc + ":" + *field + "=" + *value}, false, false);
    });
  }
  {
    auto* cmd = app.add_subcommand("delete", "Delete one record (edit FILE delete TYPE:IDC)");
    auto c = std::make_shared<Common>();
    auto type = std::make_shared<std::string>();
    auto idc = std::make_shared<std::string>();
    addCommon(cmd, *c);
    cmd->add_option("TYPE", *type, "Record type")->required();
    cmd->add_option("IDC", *idc, "IDC of the record")->required();
    cmd->callback([=] { runEdit(c->path, c->out, {"delete", *type + ":" + *idc}, false, false); });
  }
  {
    auto* cmd = app.add_subcommand(
        "add-image",
        "Write an image record (edit FILE add-image TYPE:IDC IMAGE): a record with that IDC has "
        "its image replaced and keeps its other fields; another IDC appends a record with it");
    auto c = std::make_shared<Common>();
    auto type = std::make_shared<std::string>();
    auto idc = std::make_shared<std::string>();
    auto image = std::make_shared<std::string>();
    addCommon(cmd, *c);
    cmd->add_option("TYPE", *type, "Record type (3-8, 10, 13-17, 99)")->required();
    cmd->add_option("IDC", *idc, "IDC of the record")->required();
    cmd->add_option("IMAGE", *image,
                    "Image file: .wsq, .jpg/.jpeg, .jp2, .png (- for standard input needs --force)")
        ->required();
    cmd->callback([=] {
      // Only add-image passes --force on, for unnamed images or images whose size cannot be read.
      runEdit(c->path, c->out, {"add-image", *type + ":" + *idc, *image}, false, forced());
    });
  }
}

}  // namespace trelvo_cli
