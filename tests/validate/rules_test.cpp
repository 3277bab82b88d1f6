// Every rule family on small built files: a conforming file of the 2011
// edition per record type, and for each rule one variant that keeps to it
// and one that breaks it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "nist_builder.h"
#include "validate/check.h"

namespace {

using namespace nist_test;
namespace v = trelvo::validate;

using Fields = std::vector<std::pair<int, std::string>>;

// Replaces the value of the first field with this number, or else inserts a new field before the
// first one with a higher number. For example, set on {2, 4, 5} with 3 gives {2, 3, 4, 5}. Fields
// kept in ascending order stay in order, and only the first of duplicate numbers is changed.
void set(Fields& fields, int number, std::string value) {
  for (auto& [n, text] : fields)
    if (n == number) {
      text = std::move(value);
      return;
    }
  // When no field has a higher number, at is end() and the field is appended.
  auto at = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first > number; });
  fields.insert(at, {number, std::move(value)});
}

// Removes every field with this number, not just the first, so a field pushed twice is dropped
// entirely.
void drop(Fields& fields, int number) {
  std::erase_if(fields, [&](const auto& f) { return f.first == number; });
}

// Joins the items with the unit separator and puts none after the last. An empty item still adds
// its separator: {"AFIS", "M", ""} gives AFIS, US, M, US. An empty list gives an empty string.
std::string sub(std::initializer_list<std::string> items) {
  std::string out;
  bool first = true;
  for (const std::string& i : items) {
    if (!first) out += US;
    out += i;
    first = false;
  }
  return out;
}

// One record after Type-1. When binary is empty, the fields are written as a tagged record. idc is
// only what the CNT field lists for the record; it is never written into the fields, so field 2
// and the CNT entry can be made to disagree.
struct Rec {
  int type;
  Fields fields;       // a tagged record (LEN first, written by the builder)
  std::string binary = {};  // or the bytes of a binary record
  std::string idc = "1";
};

// A transaction held as field lists, turned into bytes only by bytes(). trailing is appended after
// the last record. A non-empty cnt_override replaces the CNT value built from records.
struct File {
  Fields type1;
  std::vector<Rec> records;
  std::string trailing;
  std::string cnt_override;

  // Builds the CNT field on a copy of type1, so the object is not changed between checks. For the
  // base file the value is 1, US, 1, then RS, 2, US, 0: one record, a Type-2 listed with IDC 0.
  std::string bytes() const {
    Fields t1 = type1;
    if (cnt_override.empty()) {
      std::string c = "1";
      c += US;
      c += std::to_string(records.size());
      for (const Rec& r : records) c += std::string(1, RS) + std::to_string(r.type) + US + r.idc;
      set(t1, 3, c);
    } else {
      set(t1, 3, cnt_override);
    }
    // Type-1 always comes first. The other records follow in vector order, so CNT and the file's
    // order agree unless cnt_override is set.
    std::string out = tagged(1, t1);
    // A non-empty binary string is written byte for byte, with no tagged framing added.
    for (const Rec& r : records) out += r.binary.empty() ? tagged(r.type, r.fields) : r.binary;
    return out + trailing;
  }

  // Writes the fields in the order given, so a list out of order or with duplicates gives a file
  // with the same fault. The builder adds the LEN field.
  static std::string tagged(int type, const Fields& fields) {
    Tagged t(type);
    for (const auto& [n, value] : fields) t.field(n, value);
    return t.bytes();
  }

  // Returns the first record of the type and throws logic_error if there is none. A case's edits
  // must therefore match the type its base file holds.
  Rec& record(int type) {
    for (Rec& r : records)
      if (r.type == type) return r;
    throw std::logic_error("no such record");
  }
};

// Holds 100 bytes, one per pixel of the 10 x 10 images below at 8 bits. The R-HLL-IMAGE cases
// depend on this count: 20 x 5 keeps to the rule, while 99 bytes or an 11-row header break it.
const std::string kRaw8(100, '\x80');  // 10 x 10 pixels, 8 bits

// Builds the smallest file: a Type-1 and one Type-2 whose IDC is 0 in both field 2 and CNT. Every
// Case starts from it through with().
File base() {
  File f;
  f.type1 = {{2, "0500"}, {4, "A"},     {5, "20120726"}, {7, "DAI"},
             {8, "ORI"},  {9, "TCN"},   {11, "00.00"},   {12, "00.00"}};
  f.records.push_back({2, {{2, "0"}}, "", "0"});
  return f;
}

// Gives the shared fields of Types 13, 14 and 15 for a 10 x 10 image at 8 bits with kRaw8 as its
// data. Fields 3 and 13 are changed for Types 15 and 13 so that each base record passes the
// base-file test.
Fields imageFields(int type) {
  Fields f = {{2, "1"},  {3, "1"},   {4, "SRC"}, {5, "20120730"}, {6, "10"},  {7, "10"},
              {8, "1"},  {9, "500"}, {10, "500"}, {11, "NONE"},   {12, "8"}, {13, "1"},
              {999, kRaw8}};
  if (type == 15) {
    set(f, 3, "10");
    set(f, 13, "22");
  }
  if (type == 13) set(f, 3, "4");
  return f;
}

// Type 0, like any type not listed, returns only base(). Every other case adds one record with IDC
// 1 to the base file.
File with(int type) {
  File f = base();
  switch (type) {
    case 13:
    case 14:
    case 15:
      f.records.push_back({type, imageFields(type)});
      break;
    case 10:
      // A Type-10 record with a 10 x 10 image of 100 bytes. Its field 13 is among those dropped or
      // set by the R-IMT-FIELDS and R-SAP-SXS cases.
      f.records.push_back({10, {{2, "1"}, {3, "FACE"}, {4, "SRC"}, {5, "20120730"}, {6, "10"}, {7, "10"},
                                {8, "0"}, {9, "1"}, {10, "1"}, {11, "NONE"}, {12, "GRAY"}, {13, "1"},
                                {999, std::string(100, '\x40')}}});
      break;
    case 17:
      f.records.push_back({17, {{2, "1"}, {3, "1"}, {4, "SRC"}, {5, "20120730"}, {6, "10"}, {7, "10"},
                                {8, "1"}, {9, "500"}, {10, "500"}, {11, "NONE"}, {12, "8"},
                                {999, kRaw8}}});
      break;
    case 9:
      // Field 12 holds two minutiae as subfields split by RS, with items split by US. The
      // R-TAB-ITEMS case extends the first one past 8 ridge counts.
      f.records.push_back({9, {{2, "1"}, {3, "1"}, {4, "S"}, {5, sub({"AFIS", "M", ""})}, {6, "1"},
                               {10, "2"}, {11, "0"},
                               {12, sub({"1", "01000100090", "0", "A"}) + RS + sub({"2", "02000200180", "0", "B"})}}});
      break;
    // With a Type-4 present, NSR and NTR are set to 19.69. The R-NSR-NTR cases expect 19.69 with a
    // Type-4 record and 00.00 without one.
    case 4:
      set(f.type1, 11, "19.69");
      set(f.type1, 12, "19.69");
      // The 10 and 10 passed to the header match the 100 bytes of kRaw8. The R-HLL-IMAGE case
      // breaks the rule by passing 11 in place of the second 10.
      f.records.push_back({4, {}, binaryRecord(fingerprintHeader(1, 1, {1}, 0, 10, 10, 0), kRaw8)});
      break;
    default:
      break;
  }
  return f;
}

// One rule to test, with a base file and two edits to it. keep may be none when the base file
// already keeps to the rule.
struct Case {
  const char* rule;
  int type;                          // the record type the base file holds (0: Type-1 and -2 only)
  std::function<void(File&)> keep;   // a variant that keeps to the rule
  std::function<void(File&)> brk;    // one that breaks it
  v::Severity severity = v::Severity::Error;
};

// Throws through File::record when the file has no record of that type.
Fields& rec(File& f, int type) { return f.record(type).fields; }
Fields& t1(File& f) { return f.type1; }
// An edit that changes nothing, for cases where the base file already keeps to the rule.
void none(File&) {}

// clang-format off
const Case kCases[] = {
    // Each field on its own.
    {"R-TAB-MANDATORY", 0, none, [](File& f) { drop(t1(f), 4); }},
    {"R-TAB-MANDATORY", 10, [](File& f) { set(rec(f, 10), 38, "a comment"); }, [](File& f) { set(rec(f, 10), 4, ""); }},
    {"R-TAB-OCC", 14, [](File& f) { set(rec(f, 14), 13, "1\x1E" "2"); },
     [](File& f) { set(rec(f, 14), 13, "1\x1E" "2\x1E" "3\x1E" "4\x1E" "5\x1E" "6\x1E" "7"); }},
    {"R-TAB-OCC", 0, none, [](File& f) { t1(f).push_back({4, "B"}); }},
    {"R-TAB-ITEMS", 0, [](File& f) { set(t1(f), 15, sub({"0", "ASCII", "1"})); },
     [](File& f) { set(t1(f), 15, sub({"0", "ASCII", "1", "x"})); }, v::Severity::Warning},
    {"R-TAB-ITEMS", 9, none,  // ridge counts repeat at most 8 times
     [](File& f) { set(rec(f, 9), 12, sub({"1", "01000100090", "0", "A", "2,1", "2,1", "2,1", "2,1", "2,1", "2,1", "2,1", "2,1", "2,1"}) + RS + sub({"2", "02000200180", "0", "B"})); },
     v::Severity::Warning},
    {"R-TAB-ITEM-MISSING", 0, [](File& f) { set(t1(f), 13, sub({"NORAM", ""})); },
     [](File& f) { set(t1(f), 15, "0"); }},
    {"R-TAB-CHARTYPE", 0, [](File& f) { set(t1(f), 4, "CAR"); }, [](File& f) { set(t1(f), 4, "CAR1"); }},
    {"R-TAB-LENGTH", 0, [](File& f) { set(t1(f), 4, std::string(16, 'A')); }, [](File& f) { set(t1(f), 4, std::string(17, 'A')); }},
    {"R-TAB-VALUE", 0, [](File& f) { set(t1(f), 6, "9"); }, [](File& f) { set(t1(f), 6, "0"); }},
    {"R-TAB-VALUE", 10, [](File& f) { set(rec(f, 10), 12, "SRGB"); }, [](File& f) { set(rec(f, 10), 12, "GREY"); }},
    {"R-TAB-VALUE", 14, [](File& f) { set(rec(f, 14), 26, "999"); }, [](File& f) { set(rec(f, 14), 26, "1000"); }},
    {"R-TAB-VALUE", 14, [](File& f) { set(rec(f, 14), 998, sub({"", "45", "30.5", "", "-70"})); },  // LTD whole, LTM decimal
     [](File& f) { set(rec(f, 14), 998, sub({"", "45", "60", "", "-70"})); }, v::Severity::Warning},
    {"R-TAB-VALUE", 14, [](File& f) { set(rec(f, 14), 903, "M0123456789AB"); }, [](File& f) { set(rec(f, 14), 903, "X0123456789AB"); }},
    {"R-DATE", 0, [](File& f) { set(t1(f), 5, "20240229"); }, [](File& f) { set(t1(f), 5, "20230229"); }},
    {"R-DATE", 0, [](File& f) { set(t1(f), 14, "20120726235959Z"); }, [](File& f) { set(t1(f), 14, "20120726240000Z"); }},
    {"R-DATE", 14, none, [](File& f) { set(rec(f, 14), 5, "July 30 2012"); }},

    // The transaction's structure.
    {"R-TYPE1-FIRST", 0, none, [](File& f) { f.type1.insert(f.type1.begin(), {3, "x"}); }},
    {"R-FIELD-ORDER", 0, [](File& f) { set(rec(f, 2), 30, "x"); }, [](File& f) { rec(f, 2) = {{3, "x"}, {2, "0"}}; }},
    {"R-CNT-COUNT", 0, none, [](File& f) { f.cnt_override = std::string("1") + US + "2" + RS + "2" + US + "0"; }},
    {"R-CNT-ORDER", 10, none, [](File& f) { f.cnt_override = std::string("1") + US + "2" + RS + "10" + US + "0" + RS + "10" + US + "1"; }},
    {"R-IDC-CNT", 0, [](File& f) { f.record(2).idc = "00"; }, [](File& f) { f.record(2).idc = "1"; }},
    {"W-IDC-REPEATED", 0, [](File& f) { f.records.push_back({2, {{2, "1"}}, "", "1"}); },
     [](File& f) { f.records.push_back({2, {{2, "0"}}, "", "0"}); }, v::Severity::Warning},
    {"R-FILE-END", 0, none, [](File& f) { f.trailing = "\r\n"; }},
    {"R-VER-TYPES", 0, [](File& f) { set(t1(f), 2, "0501"); f.records.push_back({11, {{2, "1"}}}); },
     [](File& f) { f.records.push_back({11, {{2, "1"}}}); }},
    {"R-TYPE1-ASCII", 0, none, [](File& f) { set(t1(f), 9, "TCN\xC3\xA9"); }},
    {"R-DCS-NAME", 0, [](File& f) { set(t1(f), 15, sub({"3", "UTF-8"})); }, [](File& f) { set(t1(f), 15, sub({"3", "UTF-16"})); }},
    {"R-DCS-NAME", 0, [](File& f) { set(t1(f), 15, sub({"128", "MINE"})); }, [](File& f) { set(t1(f), 15, sub({"7", "MINE"})); }},
    {"R-DCS-USE", 0, [](File& f) { set(t1(f), 15, sub({"3", "UTF-8"})); set(rec(f, 2), 30, "Jos\xC3\xA9"); },
     [](File& f) { set(rec(f, 2), 30, "Jos\xC3\xA9"); }, v::Severity::Warning},
    {"R-NSR-NTR", 4, none, [](File& f) { set(t1(f), 12, "10.00"); }},
    {"R-NSR-NTR", 0, none, [](File& f) { set(t1(f), 11, "19.69"); }},
    {"W-CTRL-CHAR", 0, [](File& f) { set(rec(f, 2), 30, "a b"); }, [](File& f) { set(rec(f, 2), 30, std::string("a\0b", 3)); }, v::Severity::Warning},

    // Friction ridge records.
    {"R-IMP-TYPE", 14, [](File& f) { set(rec(f, 14), 3, "29"); }, [](File& f) { set(rec(f, 14), 3, "4"); }},
    {"R-IMP-TYPE", 13, [](File& f) { set(rec(f, 13), 3, "39"); }, [](File& f) { set(rec(f, 13), 3, "1"); }},
    {"R-FGP-TYPE", 14, [](File& f) { set(rec(f, 14), 13, "13"); }, [](File& f) { set(rec(f, 14), 13, "60"); }},
    {"R-FGP-TYPE", 15, [](File& f) { set(rec(f, 15), 13, "84"); }, [](File& f) { set(rec(f, 15), 13, "85"); }},
    {"R-T4-FGP-FILL", 4, none, [](File& f) { f.record(4).binary = binaryRecord(fingerprintHeader(1, 1, {1, 255, 2}, 0, 10, 10, 0), kRaw8); }},
    {"R-IMAGE-FIELDS", 15, [](File& f) { auto& r = rec(f, 15); for (int n : {6, 7, 8, 9, 10, 11, 12, 999}) drop(r, n); set(r, 18, sub({"22", "XX"})); },
     [](File& f) { auto& r = rec(f, 15); drop(r, 999); set(r, 18, sub({"22", "XX"})); }},
    {"R-IMAGE-ABSENT", 14, [](File& f) { auto& r = rec(f, 14); for (int n : {6, 7, 8, 9, 10, 11, 12, 999}) drop(r, n); set(r, 18, sub({"1", "XX"})); },
     [](File& f) { auto& r = rec(f, 14); for (int n : {6, 7, 8, 9, 10, 11, 12, 999}) drop(r, n); }},
    {"R-SLC-SQUARE", 14, [](File& f) { set(rec(f, 14), 8, "0"); set(rec(f, 14), 10, "499"); }, [](File& f) { set(rec(f, 14), 10, "499"); }},
    {"R-FGP-PPD", 14, [](File& f) { set(rec(f, 14), 13, "19"); set(rec(f, 14), 14, sub({"1", "EJI"})); },
     [](File& f) { set(rec(f, 14), 13, "19"); }},
    {"R-FGP-SPD", 13, [](File& f) { set(rec(f, 13), 13, "19"); set(rec(f, 13), 14, sub({"1", "EJI"})); },
     [](File& f) { set(rec(f, 13), 14, sub({"1", "EJI"})); }},
    {"R-FGP-PPC", 14, [](File& f) { set(rec(f, 14), 13, "19"); set(rec(f, 14), 14, sub({"1", "EJI"})); set(rec(f, 14), 15, sub({"FV1", "NA", "0", "1", "0", "1"})); },
     [](File& f) { set(rec(f, 14), 15, sub({"FV1", "NA", "0", "1", "0", "1"})); }},
    {"R-PPC-TIP", 14, [](File& f) { set(rec(f, 14), 13, "19"); set(rec(f, 14), 14, sub({"1", "TIP"})); set(rec(f, 14), 15, sub({"TIP", "NA", "0", "1", "0", "1"})); },
     [](File& f) { set(rec(f, 14), 13, "19"); set(rec(f, 14), 14, sub({"1", "TIP"})); set(rec(f, 14), 15, sub({"TIP", "DST", "0", "1", "0", "1"})); }},
    {"R-BOX-ORDER", 14, [](File& f) { set(rec(f, 14), 13, "13"); set(rec(f, 14), 21, sub({"2", "1", "1", "0", "2"})); },
     [](File& f) { set(rec(f, 14), 13, "13"); set(rec(f, 14), 21, sub({"2", "3", "1", "0", "2"})); }},
    {"R-BOX-IN-IMAGE", 14, [](File& f) { set(rec(f, 14), 13, "13"); set(rec(f, 14), 21, sub({"2", "0", "10", "0", "2"})); },
     [](File& f) { set(rec(f, 14), 13, "13"); set(rec(f, 14), 21, sub({"2", "0", "11", "0", "2"})); }},
    {"R-SEG-FGP", 14, [](File& f) { set(rec(f, 14), 13, "40"); set(rec(f, 14), 21, sub({"2", "0", "1", "0", "1"})); },
     [](File& f) { set(rec(f, 14), 21, sub({"2", "0", "1", "0", "1"})); }},
    {"W-POS-NOT-IN-FGP", 14, [](File& f) { set(rec(f, 14), 13, "13"); set(rec(f, 14), 21, sub({"2", "0", "1", "0", "1"})); },
     [](File& f) { set(rec(f, 14), 13, "13"); set(rec(f, 14), 21, sub({"7", "0", "1", "0", "1"})); }, v::Severity::Warning},
    {"R-QM-POS", 14, [](File& f) { set(rec(f, 14), 13, "13"); set(rec(f, 14), 21, sub({"2", "0", "1", "0", "1"})); set(rec(f, 14), 23, sub({"2", "50", "0000", "1"})); },
     [](File& f) { set(rec(f, 14), 13, "13"); set(rec(f, 14), 21, sub({"2", "0", "1", "0", "1"})); set(rec(f, 14), 23, sub({"3", "50", "0000", "1"})); }},
    {"R-NOP-COUNT", 14, [](File& f) { set(rec(f, 14), 25, sub({"1", "3", "0", "0", "1", "0", "0", "1"})); },
     [](File& f) { set(rec(f, 14), 25, sub({"1", "3", "0", "0", "1", "0"})); }},
    {"R-POINTS-IN-IMAGE", 14, [](File& f) { set(rec(f, 14), 25, sub({"1", "3", "0", "0", "10", "0", "0", "10"})); },
     [](File& f) { set(rec(f, 14), 25, sub({"1", "3", "0", "0", "10", "0", "0", "11"})); }},
    {"R-POLYGON", 14, [](File& f) { set(rec(f, 14), 25, sub({"1", "3", "0", "0", "1", "0", "0", "1"})); },
     [](File& f) { set(rec(f, 14), 25, sub({"1", "3", "0", "0", "1", "0", "0", "0"})); }},
    {"R-SIF", 14, [](File& f) { set(rec(f, 14), 27, "Y"); }, [](File& f) { set(rec(f, 14), 27, "N"); }},
    {"R-T4-ISR", 4, none, [](File& f) { set(t1(f), 11, "00.00"); f.record(4).binary = binaryRecord(fingerprintHeader(1, 1, {1}, 1, 10, 10, 0), kRaw8); }, v::Severity::Warning},

    // Image content.
    {"R-CGA-IMAGE", 14, none, [](File& f) { set(rec(f, 14), 11, "PNG"); }},
    {"R-HLL-IMAGE", 14, [](File& f) { set(rec(f, 14), 6, "20"); set(rec(f, 14), 7, "5"); }, [](File& f) { set(rec(f, 14), 999, std::string(99, 'x')); }},
    {"R-HLL-IMAGE", 4, none, [](File& f) { f.record(4).binary = binaryRecord(fingerprintHeader(1, 1, {1}, 0, 10, 11, 0), kRaw8); }},
    {"R-HAS", 14, [](File& f) { set(rec(f, 14), 999, "abc"); set(rec(f, 14), 996, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"); },
     [](File& f) { set(rec(f, 14), 999, "abd"); set(rec(f, 14), 996, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"); }},

    // Type-10.
    {"R-IMT-FIELDS", 10, [](File& f) { set(rec(f, 10), 3, "SCAR"); drop(rec(f, 10), 13); set(rec(f, 10), 40, "SC R ARM"); },
     [](File& f) { drop(rec(f, 10), 13); }},
    {"R-IMT-FIELDS", 10, none, [](File& f) { set(rec(f, 10), 40, "SC R ARM"); }},
    {"R-POS-POA", 10, [](File& f) { set(rec(f, 10), 20, "A"); set(rec(f, 10), 21, "-30"); }, [](File& f) { set(rec(f, 10), 20, "A"); }},
    {"R-POS-SPA", 10, [](File& f) { set(rec(f, 10), 20, "D"); set(rec(f, 10), 25, sub({"1", "2", "3"})); }, [](File& f) { set(rec(f, 10), 20, "D"); }},
    {"R-SAP-SXS", 10, [](File& f) { set(rec(f, 10), 13, "50"); set(rec(f, 10), 26, "GLASSES"); }, [](File& f) { set(rec(f, 10), 13, "50"); }},
    {"R-PAS-VSD", 10, [](File& f) { set(rec(f, 10), 23, sub({"VENDOR", "camera X"})); }, [](File& f) { set(rec(f, 10), 23, "VENDOR"); }},
    {"R-T2C", 10, [](File& f) { set(t1(f), 2, "0501"); set(rec(f, 10), 992, "0"); }, [](File& f) { set(t1(f), 2, "0501"); set(rec(f, 10), 992, "5"); }},
    {"R-RESERVED", 10, none, [](File& f) { set(rec(f, 10), 22, "x"); }},

    // Type-17.
    {"R-RAE-RAU", 17, [](File& f) { set(rec(f, 17), 14, "0FA0"); set(rec(f, 17), 15, "FFFF"); }, [](File& f) { set(rec(f, 17), 14, "0FA0"); }},
    {"R-EAS-SSV", 17, [](File& f) { set(rec(f, 17), 25, "DEFINED"); set(rec(f, 17), 27, sub({"700", "900"})); },
     [](File& f) { set(rec(f, 17), 25, "DEFINED"); set(rec(f, 17), 27, sub({"900", "700"})); }},

    // The trailer fields.
    {"R-ASC-ACN", 14, [](File& f) { f.records.push_back({21, {{2, "3"}, {21, "7"}}, "", "3"}); set(rec(f, 14), 995, "7"); },
     [](File& f) { set(rec(f, 14), 995, "7"); }},
    {"R-SOR-SRN", 14, [](File& f) { f.records.push_back({20, {{2, "3"}, {21, "2"}}, "", "3"}); set(rec(f, 14), 997, "2"); },
     [](File& f) { set(rec(f, 14), 997, "2"); }},
    {"R-GEO", 14, [](File& f) { set(rec(f, 14), 998, sub({"", "45", "", "", "-70"})); }, [](File& f) { set(rec(f, 14), 998, sub({"", "45"})); }},

    // Type-9.
    {"R-FMT-LEGACY", 9, none, [](File& f) { set(rec(f, 9), 4, "U"); }},
    {"R-MIN-MRC", 9, none, [](File& f) { set(rec(f, 9), 10, "3"); }},
    {"R-EFS-PRESENCE", 9, [](File& f) { set(rec(f, 9), 300, "x"); set(rec(f, 9), 302, "1"); set(rec(f, 9), 310, "y"); },
     [](File& f) { set(rec(f, 9), 310, "y"); }},
    {"R-M1-BLOCK", 9, none, [](File& f) { set(rec(f, 9), 128, "500"); }},
};
// clang-format on

v::Report checkOf(const std::string& bytes) {
  // The span points into the caller's string, so that string must still exist while check runs.
  return v::check({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

// Writes one line per finding: severity, rule, field and record labels, what was expected, and the
// bad value in brackets. It is used only in failure messages.
std::string describe(const v::Report& report) {
  std::string out;
  for (const v::Finding& f : report.findings)
    out += "  " + std::string(v::severityName(f.severity)) + " " + f.rule + " " + v::fieldLabel(f) + " (" +
           v::recordLabel(f) + "): " + f.expected + " [" + f.value + "]\n";
  return out;
}

// The severity must match as well as the rule. An R-TAB-VALUE reported as a Warning does not
// satisfy a search for an Error.
bool hasRule(const v::Report& report, const std::string& rule, v::Severity severity) {
  return std::any_of(report.findings.begin(), report.findings.end(), [&](const v::Finding& f) {
    return f.rule == rule && f.severity == severity;
  });
}

// Type 0 stands for Type-1 and Type-2 alone. The test requires no findings at all, warnings
// included, so every case below starts from a file with nothing to report.
TEST(ValidateRules, TheBaseFileOfEveryRecordTypeConforms) {
  for (int type : {0, 4, 9, 10, 13, 14, 15, 17}) {
    const v::Report report = checkOf(with(type).bytes());
    EXPECT_TRUE(report.findings.empty()) << "Type-" << type << ":\n" << describe(report);
  }
}

// Each variant is built from a fresh with(type), so the edit that keeps the rule cannot leak into
// the one that breaks it.
TEST(ValidateRules, EachRuleKeptAndBroken) {
  for (const Case& c : kCases) {
    File keep = with(c.type);
    c.keep(keep);
    const v::Report kept = checkOf(keep.bytes());
    // On the variant that keeps the rule, a finding for it at any severity fails the test. On the
    // broken variant, only the case's own severity counts.
    EXPECT_FALSE(std::any_of(kept.findings.begin(), kept.findings.end(),
                             [&](const v::Finding& f) { return f.rule == c.rule; }))
        << c.rule << " fires on the variant that keeps to it:\n" << describe(kept);
    File broken = with(c.type);
    c.brk(broken);
    const v::Report report = checkOf(broken.bytes());
    EXPECT_TRUE(hasRule(report, c.rule, c.severity))
        << c.rule << " (" << v::severityName(c.severity) << ") not reported:\n" << describe(report);
  }
}

// Field 15 gets a second subfield whose second item is XX. Fields 13 and 14 are set as in the
// R-FGP-PPC case that keeps the rule, so the finding under test is the bad value itself.
TEST(ValidateRules, FindingsNameTheirPlace) {
  File f = with(14);
  set(f.record(14).fields, 15, sub({"FV1", "NA", "0", "1", "0", "1"}) + RS + sub({"FV2", "XX", "0", "1", "0", "1"}));
  set(f.record(14).fields, 13, "19");
  set(f.record(14).fields, 14, sub({"1", "EJI"}));
  // The bytes are kept so the finding's offset can be checked against the same string that was
  // checked.
  const std::string bytes = f.bytes();
  const v::Report report = checkOf(bytes);
  const auto it = std::find_if(report.findings.begin(), report.findings.end(),
                               [](const v::Finding& x) { return x.rule == "R-TAB-VALUE"; });
  ASSERT_NE(it, report.findings.end()) << describe(report);
  EXPECT_EQ(it->record_type, 14);
  EXPECT_EQ(it->idc, 1);
  EXPECT_EQ(it->field, 15);
  EXPECT_EQ(it->subfield, 2);
  EXPECT_EQ(it->item, 2);
  EXPECT_EQ(it->value, "XX");
  // The label is the record type, then the field number padded to three digits, the subfield in
  // brackets and then the item.
  EXPECT_EQ(v::fieldLabel(*it), "14.015[2].2");
  // The offset points at the first byte of the bad item inside the whole file, not inside its
  // record.
  EXPECT_EQ(bytes.substr(static_cast<std::size_t>(it->offset), 2), "XX");
}

// A TOT of 200 bytes is far beyond the 16 that the R-TAB-LENGTH case allows. Every finding's
// value, that one included, must be cut to kMaxValueBytes.
TEST(ValidateRules, ValuesAreCutTo80Bytes) {
  File f = base();
  set(f.type1, 4, std::string(200, 'A'));
  const v::Report report = checkOf(f.bytes());
  ASSERT_TRUE(hasRule(report, "R-TAB-LENGTH", v::Severity::Error)) << describe(report);
  for (const v::Finding& x : report.findings) EXPECT_LE(x.value.size(), v::kMaxValueBytes);
}

TEST(ValidateRules, RowsApplyFromTheirEdition) {
  // 10.992 is mandatory from the 2013 update on; 1.003 lists Type-22 only from then.
  File f = with(10);
  // Under VER 0500, field 10.992 may be absent.
  EXPECT_FALSE(hasRule(checkOf(f.bytes()), "R-TAB-MANDATORY", v::Severity::Error));
  set(f.type1, 2, "0501");
  // Setting VER to 0501 makes the same record lack a mandatory field.
  EXPECT_TRUE(hasRule(checkOf(f.bytes()), "R-TAB-MANDATORY", v::Severity::Error));
  v::Options as2011;
  as2011.edition = v::Edition::E2011;
  // The bytes are taken after the VER change, so the forced check sees VER 0501. The edition in
  // Options overrides the one VER names, and the report records that edition.
  const std::string bytes = f.bytes();
  const v::Report forced = v::check({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}, as2011);
  EXPECT_EQ(forced.edition, v::Edition::E2011);
  EXPECT_FALSE(hasRule(forced, "R-TAB-MANDATORY", v::Severity::Error)) << describe(forced);
}

// Under VER 0400 the report's edition is E2007. A 1.006 of 0, which the R-TAB-VALUE case treats as
// an Error, comes back here only as a Warning, and no error is counted.
TEST(ValidateRules, AnEarlierEditionGetsTheLaterRulesAsWarnings) {
  File f = base();
  set(f.type1, 2, "0400");
  set(f.type1, 6, "0");
  const v::Report report = checkOf(f.bytes());
  EXPECT_EQ(report.edition, v::Edition::E2007);
  EXPECT_TRUE(hasRule(report, "R-TAB-VALUE", v::Severity::Warning)) << describe(report);
  EXPECT_EQ(report.errors(), 0u) << describe(report);
  // The framing of the file holds in every edition.
  f.trailing = "x";
  EXPECT_TRUE(hasRule(checkOf(f.bytes()), "R-FILE-END", v::Severity::Error));
}

// Builds a second Type-2 with IDC 0. The CNT claims 3 records and lists IDCs 0 and 1, so both the
// count and the second IDC disagree with the file.
TEST(ValidateRules, StructuralFaultsTheReaderSteppedOver) {
  // A Type-2 LEN one byte long, a CNT count and IDC that disagree, a
  // Type-2 IDC repeated, bytes after the last record.
  File f = base();
  f.records.push_back({2, {{2, "0"}}, "", "0"});
  f.cnt_override = std::string("1") + US + "3" + RS + "2" + US + "0" + RS + "2" + US + "1";
  f.trailing = "zz";
  std::string bytes = f.bytes();
  // find returns the first tagged Type-2 LEN. Incrementing the first digit of its value makes the
  // declared length disagree with the record's real bytes.
  const std::string len_tag = "2.001:";
  const std::size_t at = bytes.find(len_tag) + len_tag.size();
  bytes[at] = static_cast<char>(bytes[at] + 1);
  const v::Report report = checkOf(bytes);
  // The reader must step past each fault and keep going, so all four errors and the repeated-IDC
  // warning appear in one report.
  for (const char* rule : {"R-LEN", "R-CNT-COUNT", "R-IDC-CNT", "R-FILE-END"})
    EXPECT_TRUE(hasRule(report, rule, v::Severity::Error)) << rule << "\n" << describe(report);
  EXPECT_TRUE(hasRule(report, "W-IDC-REPEATED", v::Severity::Warning)) << describe(report);
}

// Cuts the file to no bytes, to 5, to half and to all but the last byte. Every cut file must give
// at least one error rather than an empty report.
TEST(ValidateRules, ACutFileIsCheckedAsFarAsItGoes) {
  const std::string bytes = with(14).bytes();
  for (std::size_t cut : {std::size_t{0}, std::size_t{5}, bytes.size() / 2, bytes.size() - 1}) {
    const v::Report report = checkOf(bytes.substr(0, cut));
    EXPECT_GT(report.errors(), 0u) << cut;
  }
}

}  // namespace

#include "validate/image_header.h"

namespace {

// Each input is hashed twice, with the cpu flag off and on, and both results must equal the same
// uppercase hex digest. The million-byte input runs over many blocks.
TEST(ValidateHash, Sha256KnownDigestsBothWays) {
  const std::string million(1000000, 'a');
  const std::pair<std::string, const char*> cases[] = {
      {"", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
      {"abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
      {million, "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0"},
  };
  for (const auto& [text, digest] : cases)
    for (bool cpu : {false, true})
      EXPECT_EQ(trelvo::validate::sha256Hex({reinterpret_cast<const unsigned char*>(text.data()), text.size()}, cpu),
                digest)
          << text.size() << " bytes, cpu extensions " << cpu;
}

}  // namespace
