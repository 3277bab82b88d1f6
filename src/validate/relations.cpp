// The rules between fields and records: one function per rule, named by its
// id, and the table that runs them.
#include <algorithm>
#include <set>

#include "layout/layout.h"
#include "validate/engine.h"
#include "validate/image_header.h"
#include "validate/rule_tables.h"

namespace trelvo::validate {

namespace {

using layout::RS;
using layout::US;

// --- helpers -------------------------------------------------------------

bool isTagged(const RecordView& r) { return !r.binary; }

// Returns empty when the field is absent or empty. Otherwise the value is split on RS, and each
// piece keeps its byte offset in the file so that reports can point at it.
std::vector<Piece> subfieldsOf(const RecordView& r, int field) {
  const FieldView* f = r.field(field);
  if (!f || f->value.empty()) return {};
  return split(f->value, f->offset, RS);
}

std::vector<Piece> itemsOf(const Piece& subfield) { return split(subfield.text, subfield.offset, US); }

// Accepts only whole numbers. Text with a decimal point is refused even when it parses ("12.0"
// gives nullopt), and magnitudes beyond 1e9 are refused so that the cast to int stays in range.
std::optional<int> intOf(std::string_view text) {
  const auto n = parseNumber(text);
  if (!n || text.find('.') != std::string_view::npos || *n < -1e9 || *n > 1e9) return std::nullopt;
  return static_cast<int>(*n);
}

// The numbers of every subfield's first item.
std::vector<int> codesOf(const RecordView& r, int field) {
  // First items that are not whole numbers are dropped silently, so a field without valid codes
  // yields an empty list.
  std::vector<int> out;
  for (const Piece& s : subfieldsOf(r, field))
    if (const auto n = intOf(itemsOf(s)[0].text)) out.push_back(*n);
  return out;
}

bool contains(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

Place itemPlace(const RecordView& r, int field, int subfield, int item, const Piece& p) {
  return {&r, field, subfield, item, p.offset, p.text};
}

// A field present with an empty value counts as absent for every presence rule that uses this.
bool has(const RecordView& r, int field) {
  const FieldView* f = r.field(field);
  return f && !f->value.empty();
}

std::string rec(const RecordView& r) { return layout::typeName(r.type); }

// --- transaction structure ---------------------------------------------

void R_TYPE1_FIRST(Context& c) {
  const auto& v = c.view;
  // With no Type-1 record none of the later checks has a record to point at, so one file-level
  // error with a null place is the whole result.
  if (!v.type1_found) {
    c.error("R-TYPE1-FIRST", 2, {nullptr, 0, 0, 0, 0, {}},
            "the file starts with its one Type-1 record, field 1.001 first");
    return;
  }
  const RecordView& t1 = v.records[0];
  if (t1.fields.empty() || t1.fields[0].number != 1)
    c.error("R-TYPE1-FIRST", 2, recordPlace(t1), "1.001 (LEN) is the first field of the file");
  // When the record has no second field the error points at the record itself; otherwise it points
  // at whatever field stands second.
  if (t1.fields.size() < 2 || t1.fields[1].number != 2)
    c.error("R-TYPE1-FIRST", 2, t1.fields.size() > 1 ? fieldPlace(t1, t1.fields[1].number) : recordPlace(t1),
            "1.002 (VER) is the second field of the Type-1 record");
  // The comparison by address skips the first record. Any other record whose CNT entry lists type
  // 1 is reported.
  for (const RecordView& r : v.records)
    if (&r != &t1 && r.listed_type == 1)
      c.error("R-TYPE1-FIRST", 2, recordPlace(r), "the file holds only one Type-1 record, the first");
}

void R_FIELD_ORDER(Context& c) {
  for (const RecordView& r : c.view.records) {
    if (!isTagged(r) || r.fields.empty()) continue;
    if (r.fields[0].number != 1)
      c.error("R-FIELD-ORDER", 2, {&r, r.fields[0].number, 0, 0, r.fields[0].tag_offset, {}},
              fieldName(r.type, 1) + " (LEN) is the first field of the record");
    // Type-1 is exempt from the IDC check because its second field is 1.002, which R_TYPE1_FIRST
    // judges.
    if (r.type != 1 && (r.fields.size() < 2 || r.fields[1].number != 2))
      c.error("R-FIELD-ORDER", 2, r.fields.size() > 1 ? Place{&r, r.fields[1].number, 0, 0, r.fields[1].tag_offset, {}} : recordPlace(r),
              fieldName(r.type, 2) + " (IDC) is the second field of the record");
    // The loop stops one field short of the end, so field 999 in last place passes. Each earlier
    // occurrence is reported at its tag.
    for (std::size_t i = 0; i + 1 < r.fields.size(); ++i)
      if (r.fields[i].number == layout::kImageField)
        c.error("R-FIELD-ORDER", 2, {&r, 999, 0, 0, r.fields[i].tag_offset, {}},
                fieldName(r.type, 999) + " is the last field of the record");
  }
}

void R_LEN(Context& c) {
  for (const RecordView& r : c.view.records) {
    // Each record whose LEN value differs from the length the walk measured is reported once, at
    // the LEN text. A record that was never closed gets a note that it is cut short.
    if (r.declared_len == r.length) continue;
    c.error("R-LEN", 2, {&r, 1, 0, 0, r.len_offset, r.len_text},
            "LEN states the record's length, " + std::to_string(r.length) + " bytes as the file holds it" +
                (r.closed ? "" : " (the record is cut short)"));
  }
}

void R_STRUCTURE(Context& c) {
  const auto& v = c.view;
  const auto size = static_cast<std::int64_t>(v.bytes.size());
  for (const RecordView& r : v.records) {
    // Only records the walk could not close are reported. Binary records are pointed at the
    // record; tagged ones at the byte LEN points to.
    if (r.closed) continue;
    if (r.binary)
      c.error("R-STRUCTURE", 2, recordPlace(r),
              "a " + rec(r) + " record holds at least its fixed header and no more than the file");
    else
      c.error("R-STRUCTURE", 2, {&r, 0, 0, 0, r.offset + r.length, {}},
              "a tagged record ends with FS, at the byte LEN points to");
  }
  // A walk that stopped inside the file is reported here. One that stopped at or past the end is
  // left to R_FILE_END, so each stopped walk gets exactly one of the two errors.
  if (v.type1_found && v.walk_stopped_at >= 0 && v.walk_stopped_at < size)
    c.error("R-STRUCTURE", 2, {nullptr, 0, 0, 0, v.walk_stopped_at, {}},
            v.walk_stop_reason + "; " + std::to_string(v.unlocated_entries) +
                " CNT entries have no record");
}

void R_FILE_END(Context& c) {
  const auto& v = c.view;
  const auto size = static_cast<std::int64_t>(v.bytes.size());
  // trailing_offset is negative unless bytes follow the last listed record. The byte count is the
  // file size minus that offset: a 1000-byte file whose last record ends at 990 gives 10.
  if (v.trailing_offset >= 0)
    c.error("R-FILE-END", 2, {nullptr, 0, 0, 0, v.trailing_offset, {}},
            "the records the CNT lists fill the file; " + std::to_string(size - v.trailing_offset) +
                " bytes follow the last one");
  if (v.type1_found && v.walk_stopped_at >= size)
    c.error("R-FILE-END", 2, {nullptr, 0, 0, 0, size, {}},
            "the file holds every record the CNT lists; it ends with " +
                std::to_string(v.unlocated_entries) + " of them missing");
}

void R_CNT_COUNT(Context& c) {
  const auto& v = c.view;
  if (!v.type1_found) return;
  const RecordView& t1 = v.records[0];
  const auto subs = subfieldsOf(t1, 3);
  // The check is skipped when 1.003 or its count item is missing, since there is then no item to
  // point at. The count is compared with cnt_entries.
  if (subs.empty()) return;
  const auto items = itemsOf(subs[0]);
  if (items.size() < 2) return;
  if (v.cnt_count != static_cast<std::int64_t>(v.cnt_entries))
    c.error("R-CNT-COUNT", 2, itemPlace(t1, 3, 1, 2, items[1]),
            "CRC counts the CNT entries after the first, " + std::to_string(v.cnt_entries));
}

void R_CNT_ORDER(Context& c) {
  for (const RecordView& r : c.view.records)
    if (r.cnt_entry > 0 && r.listed_type != r.type)
      c.error("R-CNT-ORDER", 2, recordPlace(r),
              "CNT entry " + std::to_string(r.cnt_entry) + " lists the type of the record at its place (" +
                  rec(r) + ")");
}

void R_IDC_CNT(Context& c) {
  for (const RecordView& r : c.view.records) {
    // Records without a CNT entry (entry 0) are skipped, as are entries whose listed type differs
    // from the record's type, which R_CNT_ORDER reports. The IDC comparison therefore runs only
    // where type and entry agree.
    if (r.cnt_entry == 0 || r.listed_type != r.type) continue;
    const auto listed = intOf(r.listed_idc);
    const FieldView* f = r.field(2);
    if (!f) continue;
    // A listed IDC that is not a whole number, or a record IDC of -1, is treated as a mismatch.
    if (!listed || r.idc < 0 || *listed != r.idc)
      c.error("R-IDC-CNT", 2, {&r, 2, 0, 0, f->offset, f->value},
              "the record's IDC equals the IDC its CNT entry gives (" + r.listed_idc + ")");
  }
}

void W_IDC_REPEATED(Context& c) {
  std::set<std::pair<int, int>> seen;
  for (const RecordView& r : c.view.records) {
    if (r.cnt_entry == 0 || r.idc < 0) continue;
    // The key is the pair (type, IDC). The first record with a pair passes, and each later one is
    // warned.
    if (!seen.insert({r.type, r.idc}).second)
      c.warning("W-IDC-REPEATED", 2, fieldPlace(r, 2),
                "an IDC repeats within a record type only for records of the same object");
  }
}

void R_VER_TYPES(Context& c) {
  for (const RecordView& r : c.view.records) {
    // Records without a CNT entry count as type 1, which neither test matches. All other records
    // are judged by the type their CNT entry lists, not the type found at that place.
    const int t = r.cnt_entry ? r.listed_type : 1;
    if ((t == 3 || t == 5 || t == 6) && c.atLeast(Edition::E2011))
      c.error("R-VER-TYPES", 2, recordPlace(r),
              "from version 0500 no Type-3, Type-5 or Type-6 record (" + rec(r) + " here)");
    // Editions from E2011 up to, but not including, E2013 refuse Types 11, 12 and 22.
    if ((t == 11 || t == 12 || t == 22) && c.atLeast(Edition::E2011) && !c.atLeast(Edition::E2013))
      c.error("R-VER-TYPES", 2, recordPlace(r),
              "Type-11, Type-12 and Type-22 records only from version 0501");
  }
}

void R_TYPE1_ASCII(Context& c) {
  if (!c.view.type1_found) return;
  const RecordView& t1 = c.view.records[0];
  // The scan covers the record's byte span in the file and stops at the first byte of 0x80 or
  // above, so at most one error is raised.
  for (std::int64_t i = t1.offset; i < t1.offset + t1.length; ++i)
    if (c.view.bytes[static_cast<std::size_t>(i)] >= 0x80) {
      c.error("R-TYPE1-ASCII", 2, {&t1, 0, 0, 0, i, {}}, "every byte of the Type-1 record is 7-bit ASCII");
      return;
    }
}

void R_DCS_NAME(Context& c) {
  if (!c.view.type1_found) return;
  const RecordView& t1 = c.view.records[0];
  const auto subs = subfieldsOf(t1, 15);
  if (subs.empty()) return;
  const auto items = itemsOf(subs[0]);
  const auto csi = intOf(items[0].text);
  if (!csi) return;  // the field rules report it
  // The table is indexed by CSI 0 to 4. Index 1 has no name, and CSI values above 4 get no name
  // check.
  static constexpr const char* kNames[] = {"ASCII", nullptr, "UTF-16", "UTF-8", "UTF-32"};
  // rowAccepts decides whether the CSI value is allowed at all; only an accepted value goes on to
  // the CSN check.
  if (!rowAccepts(c, t1, 15, 1, items[0].text)) {
    c.error("R-DCS-NAME", 2, itemPlace(t1, 15, 1, 1, items[0]),
            "CSI is 0, 2, 3 or 4, or a user-defined set from 128 (1 and 5 to 127 are not assigned)");
    return;
  }
  // CSI 3, for example, requires the second item to read exactly UTF-8. When CSN is missing, the
  // error points at the CSI item instead.
  if (*csi <= 4 && kNames[*csi] && (items.size() < 2 || items[1].text != kNames[*csi]))
    c.error("R-DCS-NAME", 2, items.size() > 1 ? itemPlace(t1, 15, 1, 2, items[1]) : itemPlace(t1, 15, 1, 1, items[0]),
            std::string("CSN names the set of CSI ") + std::to_string(*csi) + ": " + kNames[*csi]);
}

// The encoding 1.015 declares lets text hold bytes above 127.
bool wideTextDeclared(const Context& c) {
  if (!c.view.type1_found) return false;
  const auto subs = subfieldsOf(c.view.records[0], 15);
  if (subs.empty()) return false;
  const auto csi = intOf(itemsOf(subs[0])[0].text);
  // Any whole-number CSI other than 0 counts as wide text. A missing or non-integer CSI leaves
  // text limited to 7 bits.
  return csi && *csi != 0;
}

void R_DCS_USE(Context& c) {
  const bool wide = wideTextDeclared(c);
  if (wide) return;
  for (const RecordView& r : c.view.records) {
    // Type-1 is left to R_TYPE1_ASCII, and binary records hold no text. Only fields whose
    // text_flags mark high bytes are scanned, and each such field is warned once, at its first
    // high byte.
    if (r.type == 1 || r.binary) continue;
    for (const FieldView& f : r.fields) {
      if (f.binary_bytes || !(f.text_flags & kHighBytes)) continue;
      for (std::size_t i = 0; i < f.value.size(); ++i)
        if (static_cast<unsigned char>(f.value[i]) >= 0x80) {
          c.warning("R-DCS-USE", 2, {&r, f.number, 0, 0, f.offset + static_cast<std::int64_t>(i), f.value},
                    "text holds bytes above 127 only when 1.015 declares an encoding that has them");
          break;
        }
    }
  }
}

void R_NSR_NTR(Context& c) {
  if (!c.view.type1_found) return;
  const RecordView& t1 = c.view.records[0];
  bool low_res = false, type4 = false;
  for (const RecordView& r : c.view.records) {
    // Both flags use the record types as found in the file, not the types the CNT lists.
    low_res = low_res || (r.type >= 3 && r.type <= 6);
    type4 = type4 || r.type == 4;
  }
  for (int field : {11, 12}) {
    const FieldView* f = t1.field(field);
    if (!f) continue;
    const auto n = parseNumber(f->value);
    if (!n) continue;
    // The 00.00 test compares exact text, so a value such as 0.00 still counts as an error when
    // the file has no Type-3 to Type-6 record, even though it parses as zero.
    if (!low_res && f->value != "00.00")
      c.error("R-NSR-NTR", 2, fieldPlace(t1, field),
              fieldName(1, field) + " is 00.00 when the file holds no Type-3 to Type-6 record");
    // When Type-4 records are present, a value of zero is refused for both fields. A non-zero NTR
    // (field 12) must also lie within 19.30 to 20.08.
    if (type4 && *n == 0)
      c.error("R-NSR-NTR", 2, fieldPlace(t1, field),
              fieldName(1, field) + " is not 00.00 when the file holds Type-4 records");
    if (type4 && field == 12 && *n != 0 && (*n < 19.30 || *n > 20.08))
      c.error("R-NSR-NTR", 2, fieldPlace(t1, field), "NTR lies between 19.30 and 20.08 pixels per mm");
  }
}

void W_CTRL_CHAR(Context& c) {
  for (const RecordView& r : c.view.records) {
    if (r.binary) continue;
    for (const FieldView& f : r.fields) {
      if (f.binary_bytes || !(f.text_flags & kControlBytes)) continue;
      for (std::size_t i = 0; i < f.value.size(); ++i) {
        const auto b = static_cast<unsigned char>(f.value[i]);
        // RS and US are the subfield and item separators, so only other bytes below 0x20 count.
        // Unlike R_DCS_USE, this scan includes Type-1, and it warns once per field.
        if (b < 0x20 && b != layout::RS && b != layout::US) {
          c.warning("W-CTRL-CHAR", 2, {&r, f.number, 0, 0, f.offset + static_cast<std::int64_t>(i), f.value},
                    "text holds no control character other than the RS and US separators");
          break;
        }
      }
    }
  }
}

// Every value whose row is a date or a GMT time: fields, and items before
// any repeating group.
void R_DATE(Context& c) {
  for (const RecordView& r : c.view.records) {
    const auto it = c.rules.types.find(r.type);
    if (it == c.rules.types.end()) continue;
    for (const FieldRuleSet& rule_set : it->second) {
      const FieldRule& fr = *rule_set.field;
      // Only rows that describe a single field number are used; rows covering a range of fields
      // are skipped.
      if (fr.first != fr.last) continue;
      const FieldView* f = r.field(fr.first);
      if (!f || f->value.empty() || f->binary_bytes) continue;
      // judge checks one value only if its row's constraint is a date or a time, passing c.year()
      // to the constraint. It reports at severity 1, while the other rules here use 2.
      auto judge = [&](const FieldRule& row, const Place& place) {
        const Constraint& k = c.rules.constraint(row);
        if (!k.isTime() || place.value.empty()) return;
        if (k.accepts(place.value, c.year(), {})) return;
        const bool date = k.text().starts_with("date:");
        c.error("R-DATE", 1, place,
                 fieldName(r.type, fr.first) + " " + row.mnemonic + " is " +
                     (date ? "a real calendar date CCYYMMDD" : "a real UTC time CCYYMMDDhhmmssZ"));
      };
      const auto subs = split(f->value, f->offset, RS);
      // A row without item rows judges each subfield as a whole. Subfield number 0 marks a field
      // that has a single subfield.
      if (rule_set.items.empty()) {
        for (std::size_t s = 0; s < subs.size(); ++s)
          judge(fr, {&r, fr.first, subs.size() > 1 ? static_cast<int>(s + 1) : 0, 0, subs[s].offset, subs[s].text});
        continue;
      }
      for (std::size_t s = 0; s < subs.size(); ++s) {
        const auto items = itemsOf(subs[s]);
        // Items are matched to item rows by position. Only rows that occur once (max_occ 1) are
        // judged, so items past the item rows and repeating groups are skipped.
        for (std::size_t k = 0; k < items.size() && k < rule_set.items.size(); ++k)
          if (rule_set.items[k] && rule_set.items[k]->max_occ == 1)
            judge(*rule_set.items[k], itemPlace(r, fr.first, static_cast<int>(s + 1), static_cast<int>(k + 1), items[k]));
      }
    }
  }
}

// --- friction ridge records -------------------------------------------

void R_IMP_TYPE(Context& c) {
  for (const RecordView& r : c.view.records) {
    if (r.type != 4 && r.type != 9 && r.type != 13 && r.type != 14 && r.type != 15) continue;
    const FieldView* f = r.field(3);
    // A value that fails matchesCharType for the record's kind ("N" for tagged records) is
    // skipped. Every other value must be accepted by the field's table row. The message quotes the
    // row's constraint text, or Table 7 when no row exists.
    if (!f || f->value.empty() || !matchesCharType(r.binary ? "" : "N", f->value)) continue;
    if (!rowAccepts(c, r, 3, 0, f->value)) {
      const FieldRuleSet* rule_set = c.rules.find(r.type, 3);
      c.error("R-IMP-TYPE", 2, fieldPlace(r, 3),
               "the impression code of a " + rec(r) + " record is one of " +
                   (rule_set ? c.rules.constraint(*rule_set->field).text() : std::string("Table 7")));
    }
  }
}

void R_FGP_TYPE(Context& c) {
  for (const RecordView& r : c.view.records) {
    // Type-4 keeps FGP in field 4; Types 13, 14, 15 and 19 keep it in field 13. Type-19 codes are
    // checked against 60 to 79 here instead of a table row.
    int field = 0;
    if (r.type == 4) field = 4;
    else if (r.type == 13 || r.type == 14 || r.type == 15 || r.type == 19) field = 13;
    if (!field) continue;
    const FieldRuleSet* rule_set = c.rules.find(r.type, field);
    const auto subs = subfieldsOf(r, field);
    for (std::size_t s = 0; s < subs.size(); ++s) {
      const Piece& p = subs[s];
      if (p.text.empty() || !matchesCharType("N", p.text)) continue;
      bool ok;
      std::string allowed;
      if (r.type == 19) {
        const auto n = intOf(p.text);
        ok = n && *n >= 60 && *n <= 79;
        allowed = "60..79";
      } else {
        ok = rowAccepts(c, r, field, 0, p.text);
        allowed = rule_set ? c.rules.constraint(*rule_set->field).text() : "";
      }
      if (!ok)
        c.error("R-FGP-TYPE", 2, {&r, field, subs.size() > 1 ? static_cast<int>(s + 1) : 0, 0, p.offset, p.text},
                 "the position code of a " + rec(r) + " record is one of " + allowed);
    }
  }
}

void R_T4_FGP_FILL(Context& c) {
  for (const RecordView& r : c.view.records) {
    if (!r.binary || r.type < 3 || r.type > 6) continue;
    const auto subs = subfieldsOf(r, 4);
    if (subs.empty()) continue;
    bool unused = false;
    for (std::size_t s = 0; s < subs.size(); ++s) {
      // Subfields are the FGP bytes as text, and 255 marks an unused byte. For example, 3, 255,
      // 255 passes; a first byte of 255 is reported; 3, 255, 7 is reported at the 7 and the scan
      // stops.
      const bool filler = subs[s].text == "255";
      if (s == 0 && filler) {
        c.error("R-T4-FGP-FILL", 2, {&r, 4, 1, 0, subs[s].offset, subs[s].text}, "the first FGP byte holds a finger position");
      } else if (unused && !filler) {
        c.error("R-T4-FGP-FILL", 2, {&r, 4, static_cast<int>(s + 1), 0, subs[s].offset, subs[s].text},
                "unused FGP bytes are 255 and follow every used byte");
        break;
      }
      unused = unused || filler;
    }
  }
}

void R_IMAGE_FIELDS(Context& c) {
  for (const RecordView& r : c.view.records) {
    if (r.type != 14 && r.type != 15 && r.type != 17) continue;
    const bool image = r.field(999) != nullptr;
    for (int field = 6; field <= 12; ++field) {
      // Each of fields 6 to 12 must be present exactly when field 999 is. An image record missing
      // one is reported at the record; an imageless record carrying one is reported at that field.
      if (has(r, field) == image) continue;
      c.error("R-IMAGE-FIELDS", 2, image ? recordPlace(r) : fieldPlace(r, field),
              fieldName(r.type, field) + (image ? " is present when the record holds an image"
                                                : " is absent when the record holds no image"));
    }
  }
}

void R_IMAGE_ABSENT(Context& c) {
  for (const RecordView& r : c.view.records) {
    if (r.field(999)) continue;
    if (r.type == 14) {
      std::vector<int> amputated = codesOf(r, 18);
      // all starts false when there are no FGP codes, so a Type-14 record with neither image nor
      // codes is reported. FGP 2 and 3 with AMP listing only 2 is reported too.
      bool all = !codesOf(r, 13).empty();
      for (int fgp : codesOf(r, 13)) all = all && contains(amputated, fgp);
      if (!all)
        c.error("R-IMAGE-ABSENT", 2, recordPlace(r),
                "14.999 is left out only when every finger of 14.013 is listed in 14.018 (AMP)");
    } else if (r.type == 15 && !has(r, 18)) {
      c.error("R-IMAGE-ABSENT", 2, recordPlace(r), "15.999 is left out only when 15.018 (AMP) is given");
    } else if (r.type == 17 && !has(r, 28)) {
      c.error("R-IMAGE-ABSENT", 2, recordPlace(r), "17.999 is left out only when 17.028 (DME) is given");
    }
  }
}

void R_SLC_SQUARE(Context& c) {
  for (const RecordView& r : c.view.records) {
    // Applies to Types 10, 13 to 15 and 17. An SLC other than 1 or 2, or one that does not parse,
    // skips the record.
    if (r.type != 10 && (r.type < 13 || r.type > 15) && r.type != 17) continue;
    const auto slc = numberOf(r, 8);
    if (!slc || (*slc != 1 && *slc != 2)) continue;
    const auto h = numberOf(r, 9), v = numberOf(r, 10);
    if (h && v && *h != *v)
      c.error("R-SLC-SQUARE", 2, fieldPlace(r, 10), "with SLC 1 or 2, TVPS equals THPS (" + std::string(r.value(9)) + ")");
    // The scan pixel spacing fields are 16 and 17, or 22 and 23 in Type-17. A mismatch there
    // raises only a warning, while THPS against TVPS is an error.
    const int sh = r.type == 17 ? 22 : 16, sv = sh + 1;
    const auto a = numberOf(r, sh), b = numberOf(r, sv);
    if (a && b && *a != *b)
      c.warning("R-SLC-SQUARE", 2, fieldPlace(r, sv), "with SLC 1 or 2, SVPS equals SHPS (" + std::string(r.value(sh)) + ")");
  }
}

// For each record of the given type, the field's presence is checked against FGP code 19 in field
// 13. With only_if set, only the field without 19 is reported, not 19 without the field.
void presentIffFgp19(Context& c, const char* rule, int type, int field, bool only_if) {
  for (const RecordView& r : c.view.records) {
    if (r.type != type) continue;
    const bool tip = contains(codesOf(r, 13), 19);
    const bool present = has(r, field);
    if (present && !tip)
      c.error(rule, 2, fieldPlace(r, field), fieldName(type, field) + " appears only when FGP holds 19");
    if (!present && tip && !only_if)
      c.error(rule, 2, fieldPlace(r, 13), fieldName(type, field) + " is present when FGP holds 19");
  }
}

// Type-14 PPD and Type-13 SPD are required with FGP 19 and refused without it. PPC in Types 13 and
// 14 is only refused without it.
void R_FGP_PPD(Context& c) { presentIffFgp19(c, "R-FGP-PPD", 14, 14, false); }
void R_FGP_SPD(Context& c) { presentIffFgp19(c, "R-FGP-SPD", 13, 14, false); }
void R_FGP_PPC(Context& c) {
  presentIffFgp19(c, "R-FGP-PPC", 13, 15, true);
  presentIffFgp19(c, "R-FGP-PPC", 14, 15, true);
}

void R_PPC_TIP(Context& c) {
  for (const RecordView& r : c.view.records) {
    if (r.type != 13 && r.type != 14) continue;
    const auto subs = subfieldsOf(r, 15);
    for (std::size_t s = 0; s < subs.size(); ++s) {
      const auto items = itemsOf(subs[s]);
      // Each subfield whose first item is TIP must have NA as its second item. When that item is
      // missing, the error points at TIP.
      if (items[0].text == "TIP" && (items.size() < 2 || items[1].text != "NA"))
        c.error("R-PPC-TIP", 2, itemPlace(r, 15, static_cast<int>(s + 1), 2, items.size() > 1 ? items[1] : items[0]),
                "LOS is NA when FVC is TIP");
    }
  }
}

// The boxes: field and the item of LHC (RHC, TVC, BVC follow it).
struct Box {
  int type, field, lhc_item;
};
// Each entry gives the record type, the field and the 1-based item of LHC. The four coordinates
// occupy items lhc_item to lhc_item + 3.
constexpr Box kBoxes[] = {{10, 14, 1}, {13, 15, 3}, {14, 15, 3}, {14, 21, 2}};

template <class Judge>
void forEachBox(Context& c, Judge judge) {
  for (const RecordView& r : c.view.records)
    for (const Box& box : kBoxes) {
      if (r.type != box.type) continue;
      const auto subs = subfieldsOf(r, box.field);
      for (std::size_t s = 0; s < subs.size(); ++s) {
        const auto items = itemsOf(subs[s]);
        // at(k) parses coordinate k (0 LHC, 1 RHC, 2 TVC, 3 BVC). An item past the end, or one
        // that does not parse, gives nullopt, so short subfields simply skip the comparisons that
        // need them.
        const auto at = [&](int k) -> std::optional<double> {
          const std::size_t i = static_cast<std::size_t>(box.lhc_item - 1 + k);
          return i < items.size() ? parseNumber(items[i].text) : std::nullopt;
        };
        judge(r, box, static_cast<int>(s + 1), items, at(0), at(1), at(2), at(3));
      }
    }
}

void R_BOX_ORDER(Context& c) {
  forEachBox(c, [&](const RecordView& r, const Box& box, int s, const std::vector<Piece>& items, auto l, auto rr, auto t, auto b) {
    // items[lhc_item] is RHC, whose 1-based item is lhc_item + 1. It exists because rr was parsed
    // from it; the same holds for BVC at index lhc_item + 2.
    if (l && rr && *l > *rr)
      c.error("R-BOX-ORDER", 2, itemPlace(r, box.field, s, box.lhc_item + 1, items[static_cast<std::size_t>(box.lhc_item)]),
              "RHC is not left of LHC");
    if (t && b && *t > *b)
      c.error("R-BOX-ORDER", 2, itemPlace(r, box.field, s, box.lhc_item + 3, items[static_cast<std::size_t>(box.lhc_item + 2)]),
              "BVC is not above TVC");
  });
}

void R_BOX_IN_IMAGE(Context& c) {
  forEachBox(c, [&](const RecordView& r, const Box& box, int s, const std::vector<Piece>& items, auto l, auto rr, auto t, auto b) {
    const auto hll = numberOf(r, 6), vll = numberOf(r, 7);
    const std::optional<double> xs[] = {l, rr}, ys[] = {t, b};
    for (int k = 0; k < 2; ++k) {
      // ix is the 0-based index of LHC or RHC, and iy that of TVC or BVC. For lhc_item 3 and k 1
      // they are 3 and 5. items is indexed with them only when the matching value parsed, which
      // proves the item exists.
      const std::size_t ix = static_cast<std::size_t>(box.lhc_item - 1 + k);
      const std::size_t iy = static_cast<std::size_t>(box.lhc_item + 1 + k);
      // A negative coordinate is always out of the image. The upper bound applies only when HLL or
      // VLL parses.
      if (xs[k] && (*xs[k] < 0 || (hll && *xs[k] > *hll)))
        c.error("R-BOX-IN-IMAGE", 2, itemPlace(r, box.field, s, static_cast<int>(ix + 1), items[ix]),
                "a box lies inside the image: horizontal coordinates 0 to HLL (" + std::string(r.value(6)) + ")");
      if (ys[k] && (*ys[k] < 0 || (vll && *ys[k] > *vll)))
        c.error("R-BOX-IN-IMAGE", 2, itemPlace(r, box.field, s, static_cast<int>(iy + 1), items[iy]),
                "a box lies inside the image: vertical coordinates 0 to VLL (" + std::string(r.value(7)) + ")");
    }
  });
}

bool multiFinger(int code) { return (code >= 13 && code <= 15) || (code >= 40 && code <= 54); }

void R_SEG_FGP(Context& c) {
  for (const RecordView& r : c.view.records) {
    if (r.type != 14 || !has(r, 21)) continue;
    bool multi = false;
    for (int code : codesOf(r, 13)) multi = multi || multiFinger(code);
    // Any one multi-finger code among the FGP codes allows SEG.
    if (!multi)
      c.error("R-SEG-FGP", 2, fieldPlace(r, 21), "14.021 (SEG) appears only when 14.013 holds a multi-finger code");
  }
}

// The fingers the FGP codes of a Type-14 record cover.
std::vector<int> coveredFingers(const RecordView& r) {
  std::vector<int> out;
  for (int code : codesOf(r, 13)) {
    out.push_back(code);
    // EJI or tip: the finger 14.014 (PPD) names; unknown friction ridge: any.
    if (code == 19)
      for (int finger : codesOf(r, 14)) out.push_back(finger);
    if (code == 18)
      for (int finger = 0; finger <= 17; ++finger) out.push_back(finger);
    const std::string text = std::to_string(code);
    // Multi-finger codes are expanded through the MULTI_FINGER rows of the code table, whose
    // meaning text lists finger numbers separated by commas. Duplicates stay in the list, which
    // contains() tolerates.
    for (const CodeRow& row : codeRows()) {
      if (std::string_view(row.table) != "MULTI_FINGER" || text != row.code) continue;
      for (const Piece& p : split(row.meaning, 0, ','))
        if (const auto n = intOf(p.text)) out.push_back(*n);
    }
  }
  return out;
}

void W_POS_NOT_IN_FGP(Context& c) {
  for (const RecordView& r : c.view.records) {
    if (r.type != 14) continue;
    const auto covered = coveredFingers(r);
    // A record without usable FGP codes has nothing to compare against, so it is skipped.
    if (covered.empty()) continue;
    for (int field : {18, 21, 22, 24, 25}) {
      const auto subs = subfieldsOf(r, field);
      for (std::size_t s = 0; s < subs.size(); ++s) {
        const Piece first = itemsOf(subs[s])[0];
        const auto n = intOf(first.text);
        if (n && !contains(covered, *n))
          c.warning("W-POS-NOT-IN-FGP", 2, itemPlace(r, field, static_cast<int>(s + 1), 1, first),
                    "the finger is one the record's FGP covers");
      }
    }
  }
}

void R_QM_POS(Context& c) {
  for (const RecordView& r : c.view.records) {
    if (r.type != 14) continue;
    // The allowed fingers are the first items of 14.021 and 14.025 together. A quality entry that
    // names neither is an error.
    std::vector<int> segments = codesOf(r, 21);
    for (int code : codesOf(r, 25)) segments.push_back(code);
    const auto subs = subfieldsOf(r, 23);
    for (std::size_t s = 0; s < subs.size(); ++s) {
      const Piece first = itemsOf(subs[s])[0];
      const auto n = intOf(first.text);
      if (n && !contains(segments, *n))
        c.error("R-QM-POS", 2, itemPlace(r, 23, static_cast<int>(s + 1), 1, first),
                "FRQP is a finger 14.021 (SEG) or 14.025 (ASEG) segments");
    }
  }
}

// The point lists: field and the item of NOP; the (HPO, VPO) pairs follow it.
struct PointList {
  int type, field, nop_item;
  bool polygon;  // always a polygon (else only with BYC P)
};
// Each entry gives the type, the field, the 1-based NOP item, and whether the list is always a
// polygon. The coordinates follow NOP as (horizontal, vertical) pairs.
constexpr PointList kPointLists[] = {{10, 15, 2, false}, {10, 45, 3, true}, {14, 25, 2, true},
                                     {17, 33, 2, false}, {17, 34, 2, false}, {17, 35, 2, true},
                                     {17, 36, 2, true},  {17, 37, 3, true}};

template <class Judge>
void forEachPointList(Context& c, Judge judge) {
  for (const RecordView& r : c.view.records)
    for (const PointList& list : kPointLists) {
      if (r.type != list.type) continue;
      const auto subs = subfieldsOf(r, list.field);
      for (std::size_t s = 0; s < subs.size(); ++s)
        judge(r, list, static_cast<int>(s + 1), itemsOf(subs[s]));
    }
}

void R_NOP_COUNT(Context& c) {
  forEachPointList(c, [&](const RecordView& r, const PointList& list, int s, const std::vector<Piece>& items) {
    const std::size_t nop_index = static_cast<std::size_t>(list.nop_item - 1);
    if (items.size() <= nop_index) return;
    const auto nop = intOf(items[nop_index].text);
    // The items after NOP are coordinates. With NOP at item 2 and 8 items there are 6 coordinates,
    // so NOP must be 3. An odd count is always reported, and so is a NOP that is not a whole
    // number.
    const std::size_t coordinates = items.size() - nop_index - 1;
    if (!nop || coordinates % 2 != 0 || static_cast<std::size_t>(*nop) != coordinates / 2)
      c.error("R-NOP-COUNT", 2, itemPlace(r, list.field, s, list.nop_item, items[nop_index]),
              "NOP counts the (HPO, VPO) pairs that follow it: " + std::to_string(coordinates / 2) +
                  (coordinates % 2 ? " and a lone coordinate" : ""));
  });
}

void R_POINTS_IN_IMAGE(Context& c) {
  forEachPointList(c, [&](const RecordView& r, const PointList& list, int s, const std::vector<Piece>& items) {
    const auto hll = numberOf(r, 6), vll = numberOf(r, 7);
    // nop_item, used as a 0-based index, is the first item after NOP. Even offsets from it are
    // horizontal and checked against HLL; odd offsets are checked against VLL.
    for (std::size_t k = static_cast<std::size_t>(list.nop_item); k < items.size(); ++k) {
      const bool horizontal = (k - static_cast<std::size_t>(list.nop_item)) % 2 == 0;
      const auto v = parseNumber(items[k].text);
      const auto limit = horizontal ? hll : vll;
      if (v && (*v < 0 || (limit && *v > *limit))) {
        c.error("R-POINTS-IN-IMAGE", 2, itemPlace(r, list.field, s, static_cast<int>(k + 1), items[k]),
                std::string(horizontal ? "HPO lies within 0 to HLL (" : "VPO lies within 0 to VLL (") +
                    std::string(r.value(horizontal ? 6 : 7)) + ")");
      }
    }
  });
}

void R_POLYGON(Context& c) {
  forEachPointList(c, [&](const RecordView& r, const PointList& list, int s, const std::vector<Piece>& items) {
    // A list that is not always a polygon is checked only when its first item is P.
    if (!list.polygon && (items.empty() || items[0].text != "P")) return;
    std::set<std::pair<std::string_view, std::string_view>> seen;
    // Vertices are compared as text, so 10 and 010 count as different. A trailing lone coordinate
    // is never paired, and only the first repeated vertex is reported.
    for (std::size_t k = static_cast<std::size_t>(list.nop_item); k + 1 < items.size(); k += 2)
      if (!seen.insert({items[k].text, items[k + 1].text}).second) {
        c.error("R-POLYGON", 2, itemPlace(r, list.field, s, static_cast<int>(k + 1), items[k]),
                "a polygon has no repeated vertex (the path closes by itself)");
        return;
      }
  });
}

void R_SIF(Context& c) {
  for (const RecordView& r : c.view.records)
    if (r.type == 14 && r.field(27) && r.value(27) != "Y")
      c.error("R-SIF", 2, fieldPlace(r, 27), "14.027 (SIF) is given only for a stitched image, and then holds Y");
}

void R_T4_ISR(Context& c) {
  if (!c.view.type1_found) return;
  const auto nsr = numberOf(c.view.records[0], 11);
  // A warning is raised only for binary Type-4 records with ISR 1 when 1.011 parses as zero. With
  // no Type-1 record, or an unparsable NSR, nothing is reported.
  for (const RecordView& r : c.view.records)
    if (r.type == 4 && r.binary && r.value(5) == "1" && nsr && *nsr == 0)
      c.warning("R-T4-ISR", 2, fieldPlace(r, 5), "ISR 1 means the image is at the native resolution 1.011 gives, not 00.00");
}

// --- image content -------------------------------------------------------

struct ImageFacts {
  const FieldView* data;
  std::string cga;
  // These are the field numbers of HLL, VLL and BPX. bpx_field 0 means the record has no BPX
  // field, and R_HLL_IMAGE then assumes 8 bits.
  int width_field, height_field, bpx_field;
};

std::optional<ImageFacts> imageOf(const RecordView& r) {
  // Binary Type-4 keeps CGA in field 8 and its data in field 9. Tagged Types 10 and 13 to 17 keep
  // CGA in field 11, data in 999, and BPX in 12 except for Type-10. A record without data gives
  // nullopt.
  if (r.binary && r.type == 4) {
    const FieldView* data = r.field(9);
    if (!data) return std::nullopt;
    return ImageFacts{data, std::string(r.value(8)), 6, 7, 0};
  }
  if (!r.binary && (r.type == 10 || (r.type >= 13 && r.type <= 17))) {
    const FieldView* data = r.field(999);
    if (!data) return std::nullopt;
    return ImageFacts{data, std::string(r.value(11)), 6, 7, r.type == 10 ? 0 : 12};
  }
  return std::nullopt;
}

std::span<const unsigned char> bytesOf(const Context& c, const FieldView& f) {
  // Takes the field's bytes straight from the file buffer at the field's offset, so image data is
  // read as stored.
  return c.view.bytes.subspan(static_cast<std::size_t>(f.offset), f.value.size());
}

void R_CGA_IMAGE(Context& c) {
  for (const RecordView& r : c.view.records) {
    const auto img = imageOf(r);
    if (!img || img->data->value.empty()) continue;
    const CompressionFormat expected = formatOfCompression(img->cga);
    // An unrecognised compression code skips the check. Raw data must show none of the known
    // signatures; every other code needs the signature of its own format.
    if (!expected.known) continue;
    const ImageHeader h = readImageHeader(bytesOf(c, *img->data));
    const bool ok = expected.raw ? h.format == ImageFormat::Unknown : h.format == expected.format;
    if (!ok)
      c.error("R-CGA-IMAGE", 2, {&r, img->data->number, 0, 0, img->data->offset, {}},
              "the image data starts with the signature of its compression (" + img->cga + ")");
  }
}

void R_HLL_IMAGE(Context& c) {
  for (const RecordView& r : c.view.records) {
    const auto img = imageOf(r);
    if (!img || img->data->value.empty()) continue;
    const auto hll = numberOf(r, img->width_field), vll = numberOf(r, img->height_field);
    if (!hll || !vll) continue;
    const CompressionFormat expected = formatOfCompression(img->cga);
    // Uncompressed data must hold HLL x VLL x BPX / 8 bytes: 500 x 400 at 8 bits needs 200000. The
    // comparison in doubles is exact.
    if (expected.raw) {
      double bits = 8;
      if (img->bpx_field)
        if (const auto bpx = numberOf(r, img->bpx_field)) bits = *bpx;
      const double need = *hll * *vll * bits / 8;
      if (static_cast<double>(img->data->value.size()) != need)
        c.error("R-HLL-IMAGE", 2, {&r, img->data->number, 0, 0, img->data->offset, {}},
                "uncompressed data holds HLL x VLL x BPX / 8 = " + std::to_string(static_cast<long long>(need)) +
                    " bytes, not " + std::to_string(img->data->value.size()));
      continue;
    }
    const ImageHeader h = readImageHeader(bytesOf(c, *img->data));
    // The record is skipped when the header gave no width, or when it names a format other than
    // the code's, which R_CGA_IMAGE reports. With an unrecognised code, any readable header is
    // compared.
    if (h.width < 0 || (expected.known && h.format != expected.format)) continue;
    if (h.width != *hll)
      c.error("R-HLL-IMAGE", 2, fieldPlace(r, img->width_field),
              "HLL is the width the image's header states, " + std::to_string(h.width));
    if (h.height != *vll)
      c.error("R-HLL-IMAGE", 2, fieldPlace(r, img->height_field),
              "VLL is the height the image's header states, " + std::to_string(h.height));
  }
}

void W_BPX_IMAGE(Context& c) {
  for (const RecordView& r : c.view.records) {
    const auto img = imageOf(r);
    if (!img || !img->bpx_field || img->data->value.empty()) continue;
    const auto bpx = numberOf(r, img->bpx_field);
    const ImageHeader h = readImageHeader(bytesOf(c, *img->data));
    // A warning is raised only when the header yielded a depth. A BPX that does not parse is left
    // alone.
    if (bpx && h.bits_per_pixel > 0 && *bpx != h.bits_per_pixel)
      c.warning("W-BPX-IMAGE", 2, fieldPlace(r, img->bpx_field),
                "BPX is the bits per pixel of the image's header, " + std::to_string(h.bits_per_pixel));
  }
}

void R_HAS(Context& c) {
  for (const RecordView& r : c.view.records) {
    if (r.binary || !has(r, 996)) continue;
    const FieldView* data = r.field(999);
    // Without field 999, the digest of no bytes is expected. The given HAS is upper-cased first,
    // so the case of its hex digits does not matter.
    const std::string digest = data ? sha256Hex(bytesOf(c, *data)) : sha256Hex({});
    std::string given(r.value(996));
    for (char& ch : given) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (given != digest)
      c.error("R-HAS", 2, fieldPlace(r, 996), "HAS is the SHA-256 of the bytes of field 999, " + digest);
  }
}

// --- Type-10 ---------------------------------------------------------------

bool smtImage(std::string_view imt) { return imt == "SCAR" || imt == "MARK" || imt == "TATTOO"; }

void R_IMT_FIELDS(Context& c) {
  for (const RecordView& r : c.view.records) {
    if (r.type != 10) continue;
    const std::string_view imt = r.value(3);
    // FACE requires SAP. SCAR, MARK and TATTOO refuse the face fields, and every other IMT, FACE
    // included, refuses 10.040 to 10.043.
    if (imt == "FACE" && !has(r, 13))
      c.error("R-IMT-FIELDS", 2, fieldPlace(r, 3), "10.013 (SAP) is present when IMT is FACE");
    if (smtImage(imt)) {
      for (int field : {13, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33})
        if (has(r, field))
          c.error("R-IMT-FIELDS", 2, fieldPlace(r, field),
                  fieldName(10, field) + " is a face field, absent when IMT is " + std::string(imt));
    } else {
      for (int field = 40; field <= 43; ++field)
        if (has(r, field))
          c.error("R-IMT-FIELDS", 2, fieldPlace(r, field),
                  fieldName(10, field) + " appears only when IMT is SCAR, MARK or TATTOO");
    }
  }
}

void R_POS_POA(Context& c) {
  for (const RecordView& r : c.view.records) {
    if (r.type != 10) continue;
    const bool angled = r.value(20) == "A";
    // POA must be present exactly when POS is A. Either direction of mismatch gives one error, at
    // POS or at POA.
    if (angled != has(r, 21))
      c.error("R-POS-POA", 2, fieldPlace(r, angled ? 20 : 21),
              angled ? "10.021 (POA) is present when POS is A" : "10.021 (POA) appears only when POS is A");
  }
}

void R_POS_SPA(Context& c) {
  for (const RecordView& r : c.view.records)
    if (r.type == 10 && r.value(20) == "D" && !has(r, 25))
      c.error("R-POS-SPA", 2, fieldPlace(r, 20), "10.025 (SPA) is present when POS is D");
}

void R_SAP_SXS(Context& c) {
  for (const RecordView& r : c.view.records) {
    if (r.type != 10 || r.value(3) != "FACE") continue;
    const std::string_view sap = r.value(13);
    // SAP is compared as exact text, so a value such as 040 does not require SXS.
    if ((sap == "40" || sap == "50" || sap == "51") && !has(r, 26))
      c.error("R-SAP-SXS", 2, fieldPlace(r, 13), "10.026 (SXS) is present when SAP is 40, 50 or 51");
  }
}

void R_PAS_VSD(Context& c) {
  for (const RecordView& r : c.view.records) {
    if (r.type != 10) continue;
    const auto subs = subfieldsOf(r, 23);
    if (subs.empty()) continue;
    const auto items = itemsOf(subs[0]);
    // Only the first subfield is judged. VSD, a non-empty second item, must appear exactly when
    // PAC is VENDOR.
    const bool vendor = items[0].text == "VENDOR";
    const bool vsd = items.size() > 1 && !items[1].text.empty();
    if (vendor != vsd)
      c.error("R-PAS-VSD", 2, itemPlace(r, 23, 1, vsd ? 2 : 1, vsd ? items[1] : items[0]),
              vendor ? "VSD is given when PAC is VENDOR" : "VSD is given only when PAC is VENDOR");
  }
}

void R_T2C(Context& c) {
  std::vector<int> type2;
  // Collects the IDCs of Type-2 records. A T2C value that is not a whole number is left alone.
  for (const RecordView& r : c.view.records)
    if (r.type == 2 && r.idc >= 0) type2.push_back(r.idc);
  for (const RecordView& r : c.view.records) {
    if (r.type != 10 || !has(r, 992)) continue;
    const auto n = intOf(r.value(992));
    if (n && !contains(type2, *n))
      c.error("R-T2C", 2, fieldPlace(r, 992), "T2C is the IDC of a Type-2 record of the file");
  }
}

void R_RESERVED(Context& c) {
  // These are (record type, field) pairs that must not appear at all.
  static constexpr std::pair<int, int> kReserved[] = {{10, 22}, {17, 18}, {17, 29}};
  for (const RecordView& r : c.view.records)
    for (const auto& [type, field] : kReserved)
      if (r.type == type && r.field(field))
        c.error("R-RESERVED", 2, fieldPlace(r, field), fieldName(type, field) + " is reserved and does not appear");
}

// --- Type-17 ---------------------------------------------------------------

void R_RAE_RAU(Context& c) {
  for (const RecordView& r : c.view.records)
    if (r.type == 17 && has(r, 14) != has(r, 15))
      c.error("R-RAE-RAU", 2, fieldPlace(r, has(r, 14) ? 14 : 15),
              "17.015 (RAU) is present if and only if 17.014 (RAE) is");
}

void R_EAS_SSV(Context& c) {
  for (const RecordView& r : c.view.records) {
    if (r.type != 17) continue;
    const bool defined = r.value(25) == "DEFINED";
    if (defined != has(r, 27)) {
      c.error("R-EAS-SSV", 2, fieldPlace(r, defined ? 25 : 27),
              "17.027 (SSV) is present if and only if 17.025 (EAS) is DEFINED");
      continue;
    }
    if (!defined) continue;
    // Reaching this line with DEFINED means 17.027 is present, so its first subfield gives LOW and
    // HIG. For example, 500 and 700 pass, while 505 or a reversed pair is reported.
    const auto items = itemsOf(subfieldsOf(r, 27)[0]);
    const auto low = items.size() > 0 ? intOf(items[0].text) : std::nullopt;
    const auto high = items.size() > 1 ? intOf(items[1].text) : std::nullopt;
    if (low && high && (*low >= *high || *low % 10 || *high % 10))
      c.error("R-EAS-SSV", 2, itemPlace(r, 27, 1, 1, items[0]),
              "LOW is below HIG and both are multiples of 10 nm");
  }
}

// --- shared trailer fields ------------------------------------------------

bool trailerType(int type) { return type == 10 || (type >= 13 && type <= 15) || type == 17; }

// Collects the first item of field 21's first subfield in each target-type record. Each first item
// of the field in trailer-type records must then equal one of these as an integer. Non-integer
// targets match nothing, and non-integer references are skipped.
void referTo(Context& c, const char* rule, int field, int target_type, const char* what) {
  std::vector<std::string_view> targets;
  for (const RecordView& r : c.view.records)
    if (r.type == target_type && r.field(21)) targets.push_back(itemsOf(subfieldsOf(r, 21).empty() ? Piece{0, {}} : subfieldsOf(r, 21)[0])[0].text);
  for (const RecordView& r : c.view.records) {
    if (!trailerType(r.type)) continue;
    const auto subs = subfieldsOf(r, field);
    for (std::size_t s = 0; s < subs.size(); ++s) {
      const Piece first = itemsOf(subs[s])[0];
      const auto n = intOf(first.text);
      if (!n) continue;
      bool found = false;
      for (std::string_view t : targets) found = found || intOf(t) == n;
      if (!found)
        c.error(rule, 2, itemPlace(r, field, static_cast<int>(s + 1), 1, first), what);
    }
  }
}

void R_ASC_ACN(Context& c) { referTo(c, "R-ASC-ACN", 995, 21, "ACN is the 21.021 (ACN) of a Type-21 record of the file"); }
void R_SOR_SRN(Context& c) { referTo(c, "R-SOR-SRN", 997, 20, "SRN is the 20.021 (SRN) of a Type-20 record of the file"); }

void R_GEO(Context& c) {
  for (const RecordView& r : c.view.records) {
    if (!trailerType(r.type)) continue;
    const auto subs = subfieldsOf(r, 998);
    if (subs.empty()) continue;
    const auto items = itemsOf(subs[0]);
    // given(k) tests that 1-based item k exists and is non-empty; whole(k) also requires it to
    // have no decimal point.
    auto given = [&](int k) { return static_cast<std::size_t>(k) <= items.size() && !items[static_cast<std::size_t>(k - 1)].text.empty(); };
    auto whole = [&](int k) { return given(k) && items[static_cast<std::size_t>(k - 1)].text.find('.') == std::string_view::npos; };
    const Place place{&r, 998, 1, 0, subs[0].offset, subs[0].text};
    if (given(2) != given(5))
      c.error("R-GEO", 2, place, "latitude (LTD) and longitude (LGD) degrees come together");
    // Minutes need whole degrees and seconds need whole minutes, for latitude (items 2 to 4) and
    // longitude (items 5 to 7). Items 10 to 12 come all together or not at all.
    if ((given(3) && !whole(2)) || (given(6) && !whole(5)))
      c.error("R-GEO", 2, place, "minutes are given only with whole degrees");
    if ((given(4) && !(given(3) && whole(3))) || (given(7) && !(given(6) && whole(6))))
      c.error("R-GEO", 2, place, "seconds are given only with whole minutes");
    if (!(given(10) == given(11) && given(11) == given(12)))
      c.error("R-GEO", 2, place, "UTM zone (GCM), easting (GCE) and northing (GCN) come together");
  }
}

// --- Type-9 ----------------------------------------------------------------

void R_FMT_LEGACY(Context& c) {
  for (const RecordView& r : c.view.records) {
    if (r.type != 9) continue;
    bool legacy = false;
    // field() is used here rather than has(), so an empty field from 9.005 to 9.012 still counts
    // as legacy content. FMT S and legacy content must go together.
    for (int field = 5; field <= 12; ++field) legacy = legacy || r.field(field);
    const bool s = r.value(4) == "S";
    if (legacy != s)
      c.error("R-FMT-LEGACY", 2, fieldPlace(r, 4),
              s ? "FMT is S only when the record carries the fields 9.005 to 9.012"
                : "the fields 9.005 to 9.012 come with FMT S");
    if (s)
      for (int field : {5, 6, 10, 11})
        if (!has(r, field))
          c.error("R-FMT-LEGACY", 2, fieldPlace(r, field), fieldName(9, field) + " is present when FMT is S");
  }
}

void R_MIN_MRC(Context& c) {
  for (const RecordView& r : c.view.records) {
    if (r.type != 9) continue;
    const auto min = numberOf(r, 10);
    // An absent or non-positive MIN skips the check. Otherwise the number of 9.012 subfields must
    // equal MIN.
    if (!min || *min <= 0) continue;
    const std::size_t count = subfieldsOf(r, 12).size();
    if (static_cast<double>(count) != *min)
      c.error("R-MIN-MRC", 2, fieldPlace(r, 10),
              "MIN counts the minutiae of 9.012, " + std::to_string(count));
  }
}

void R_EFS_PRESENCE(Context& c) {
  for (const RecordView& r : c.view.records) {
    if (r.type != 9) continue;
    bool efs = false;
    // Any field numbered 300 to 399 requires both 9.300 and 9.302, each reported at the record
    // when missing.
    for (const FieldView& f : r.fields) efs = efs || (f.number >= 300 && f.number <= 399);
    if (!efs) continue;
    for (int field : {300, 302})
      if (!has(r, field))
        c.error("R-EFS-PRESENCE", 2, recordPlace(r), fieldName(9, field) + " is present when any field 9.300 to 9.399 is");
  }
}

void R_M1_BLOCK(Context& c) {
  for (const RecordView& r : c.view.records) {
    if (r.type != 9) continue;
    bool m1 = false;
    // Any field from 126 to 150 requires every field from 126 to 137, so one record can raise up
    // to twelve errors.
    for (const FieldView& f : r.fields) m1 = m1 || (f.number >= 126 && f.number <= 150);
    if (!m1) continue;
    for (int field = 126; field <= 137; ++field)
      if (!has(r, field))
        c.error("R-M1-BLOCK", 2, recordPlace(r), fieldName(9, field) + " is present when any field 9.126 to 9.150 is");
  }
}

// One table entry pairs a rule id with the function that runs it. checkRelations runs the entries
// in table order, which is the order in which their reports are raised.
struct Relation {
  const char* id;
  void (*run)(Context&);
};

// clang-format off
constexpr Relation kRelations[] = {
    {"R-TYPE1-FIRST", R_TYPE1_FIRST}, {"R-FIELD-ORDER", R_FIELD_ORDER}, {"R-LEN", R_LEN},
    {"R-STRUCTURE", R_STRUCTURE}, {"R-FILE-END", R_FILE_END}, {"R-CNT-COUNT", R_CNT_COUNT},
    {"R-CNT-ORDER", R_CNT_ORDER}, {"R-IDC-CNT", R_IDC_CNT}, {"W-IDC-REPEATED", W_IDC_REPEATED},
    {"R-VER-TYPES", R_VER_TYPES}, {"R-TYPE1-ASCII", R_TYPE1_ASCII}, {"R-DCS-NAME", R_DCS_NAME},
    {"R-DCS-USE", R_DCS_USE}, {"R-NSR-NTR", R_NSR_NTR}, {"W-CTRL-CHAR", W_CTRL_CHAR}, {"R-DATE", R_DATE},
    {"R-IMP-TYPE", R_IMP_TYPE}, {"R-FGP-TYPE", R_FGP_TYPE}, {"R-T4-FGP-FILL", R_T4_FGP_FILL},
    {"R-IMAGE-FIELDS", R_IMAGE_FIELDS}, {"R-IMAGE-ABSENT", R_IMAGE_ABSENT}, {"R-SLC-SQUARE", R_SLC_SQUARE},
    {"R-FGP-PPD", R_FGP_PPD}, {"R-FGP-SPD", R_FGP_SPD}, {"R-FGP-PPC", R_FGP_PPC}, {"R-PPC-TIP", R_PPC_TIP},
    {"R-BOX-ORDER", R_BOX_ORDER}, {"R-BOX-IN-IMAGE", R_BOX_IN_IMAGE}, {"R-SEG-FGP", R_SEG_FGP},
    {"W-POS-NOT-IN-FGP", W_POS_NOT_IN_FGP}, {"R-QM-POS", R_QM_POS}, {"R-NOP-COUNT", R_NOP_COUNT},
    {"R-POINTS-IN-IMAGE", R_POINTS_IN_IMAGE}, {"R-POLYGON", R_POLYGON}, {"R-SIF", R_SIF},
    {"R-T4-ISR", R_T4_ISR}, {"R-CGA-IMAGE", R_CGA_IMAGE}, {"R-HLL-IMAGE", R_HLL_IMAGE},
    {"W-BPX-IMAGE", W_BPX_IMAGE}, {"R-HAS", R_HAS}, {"R-IMT-FIELDS", R_IMT_FIELDS},
    {"R-POS-POA", R_POS_POA}, {"R-POS-SPA", R_POS_SPA}, {"R-SAP-SXS", R_SAP_SXS},
    {"R-PAS-VSD", R_PAS_VSD}, {"R-T2C", R_T2C}, {"R-RESERVED", R_RESERVED}, {"R-RAE-RAU", R_RAE_RAU},
    {"R-EAS-SSV", R_EAS_SSV}, {"R-ASC-ACN", R_ASC_ACN}, {"R-SOR-SRN", R_SOR_SRN}, {"R-GEO", R_GEO},
    {"R-FMT-LEGACY", R_FMT_LEGACY}, {"R-MIN-MRC", R_MIN_MRC}, {"R-EFS-PRESENCE", R_EFS_PRESENCE},
    {"R-M1-BLOCK", R_M1_BLOCK},
};
// clang-format on

}  // namespace

// Names the relation rule that already judges a table row's value, or returns nullptr. Date and
// time rows map to R-DATE, field-level rows (item 0) to the code rules, and item rows to the DCS,
// box and point-list rules.
const char* valueRuleOf(const FieldRule& row, const Constraint& constraint) {
  if (constraint.isTime()) return "R-DATE";
  const int t = row.type, f = row.first;
  if (row.item == 0) {
    if (f == 3 && (t == 4 || t == 9 || t == 13 || t == 14 || t == 15)) return "R-IMP-TYPE";
    if ((t == 4 && f == 4) || (f == 13 && (t == 13 || t == 14 || t == 15))) return "R-FGP-TYPE";
    if (t == 14 && f == 27) return "R-SIF";
    return nullptr;
  }
  if (t == 1 && f == 15 && row.item == 1) return "R-DCS-NAME";
  // Box items LHC to BVC (lhc_item to lhc_item + 3) and point-list items after NOP are judged by
  // the in-image rules.
  for (const Box& box : kBoxes)
    if (t == box.type && f == box.field && row.item >= box.lhc_item && row.item < box.lhc_item + 4)
      return "R-BOX-IN-IMAGE";
  for (const PointList& list : kPointLists)
    if (t == list.type && f == list.field && row.item > list.nop_item) return "R-POINTS-IN-IMAGE";
  return nullptr;
}

void checkRelations(Context& c) {
  // Every relation runs on each call. Each reads c.view and reports through c, so none depends on
  // another's result.
  for (const Relation& relation : kRelations) relation.run(c);
}

}  // namespace trelvo::validate
