// The record parsers: Type-2, the binary records of Types 3-8, Type-9 and
// the tagged image records, checked through the queries a host uses and,
// where the host cannot see it, through the record objects.
#include <cstring>
#include <vector>

#include "api/module.h"
#include "layout/layout.h"
#include "test_support.h"

namespace nist_test {
namespace {

using trelvo::moduleFile;

// Casts the entry at a zero-based position in the list of one record type to the record class R,
// so a test can read members that no query exposes; the type must already be loaded and R must
// match it.
template <class R>
R& record(int type, std::size_t index = 0) {
  return static_cast<R&>(*moduleFile().list(type)->at(index));
}

// --- Type-2 ---

using Type2Test = CoreTest;

// One Type-2 record holding field 30 checks how field numbers map to names: field 30 and field 80
// have codes in the table, while 81, 500 and 16383 fall back to their own number as the name. A
// field number of -1 together with a code looks the row up by that code instead.
TEST_F(Type2Test, ValuesNamesAndDescriptions) {
  ASSERT_EQ(load(join({type1(cnt({{"2", "00"}})), type2("00", "SMITH")})), 1);
  EXPECT_EQ(value(2, 0, 30), "SMITH");
  EXPECT_EQ(str(ReadRecordTxtFieldName(2, 0, 30)), "NAM");
  EXPECT_EQ(str(ReadRecordTxtFieldDescription(2, 0, 30, nullptr)), "Name");
  EXPECT_EQ(str(ReadRecordTxtFieldName(2, 0, 500)), "500");
  EXPECT_EQ(str(ReadRecordTxtFieldDescription(2, 0, 500, nullptr)), "User-defined field");
  EXPECT_EQ(str(ReadRecordTxtFieldDescription(2, 0, -1, "NAM")), "Name");
  EXPECT_EQ(str(ReadRecordTxtFieldName(2, 0, 80)), "BRT");
  EXPECT_EQ(str(ReadRecordTxtFieldName(2, 0, 81)), "81");
  EXPECT_EQ(str(ReadRecordTxtFieldName(2, 0, 16383)), "16383");
  EXPECT_EQ(lastError(), kOk);
}

// The table has 16384 rows, so 16384 is the first number without a row; "2.0000123456" has ten
// digits but is read as 123456 once its leading zeros are dropped.
TEST_F(Type2Test, FieldNumbersBeyondTheTableAreKeptByNumber) {
  // Up to nine digits, leading zeros aside; beyond the table's rows the
  // name of a field is its number and its description is empty.
  Tagged t2 = type2("00", "KEPT");
  // The tags are given in the order 16384, 999999999, 123456 and then field 40, so the walk below
  // shows whether output follows file order or number order.
  t2.tag("2.016384", "a").tag("2.999999999", "b").tag("2.0000123456", "c").field(40, "AFTER");
  ASSERT_EQ(load(join({type1(cnt({{"2", "00"}, {"14", "1"}})), t2, taggedImage(14, "1", "i")})),
            1);
  EXPECT_EQ(lastError(), kOk);
  EXPECT_EQ(value(2, 0, 16384), "a");
  EXPECT_EQ(value(2, 0, 999999999), "b");
  EXPECT_EQ(value(2, 0, 123456), "c");
  EXPECT_STREQ(ReadRecordTxtFieldName(2, 0, 999999999), "999999999");
  EXPECT_STREQ(ReadRecordTxtFieldDescription(2, 0, 16384, nullptr), "");
  // 16385 was never stored, so the query gives a null pointer rather than an empty text.
  EXPECT_EQ(ReadRecordTxtField(2, 0, 16385, nullptr), nullptr);  // absent beyond the rows
  EXPECT_EQ(value(2, 0, 40), "AFTER");
  EXPECT_EQ(CheckIfRecordTypeExists(14), 1);
  // The fields in order, and the export's last lines.
  std::vector<int> numbers;
  // Starting from 0, each call returns the next field number after n; a result of zero or less
  // ends the walk.
  for (int n = ReadNextRecordTxtFieldNumber(2, 0, 0); n > 0; n = ReadNextRecordTxtFieldNumber(2, 0, n))
    numbers.push_back(n);
  // The last three numbers come out ascending (16384, 123456, 999999999), not in the order they
  // were written, and field 40 comes before them.
  EXPECT_EQ(numbers.back(), 999999999);
  EXPECT_EQ(numbers[numbers.size() - 2], 123456);
  EXPECT_EQ(numbers[numbers.size() - 3], 16384);
  const std::string exported = ReadRecordExportedTxtFields(2, 0);
  // Each exported line is "number,value" ending in CR LF; the final 13 characters are the 9
  // digits, the comma, "b" and the two line-end bytes.
  EXPECT_NE(exported.find("\r\n16384,a\r\n123456,c\r\n999999999,b\r\n"), std::string::npos);
  EXPECT_EQ(exported.substr(exported.size() - 13), "999999999,b\r\n");
}

// A tag with ten significant digits (1000000000) or a number of zero has no row; either one is
// reported, and loading stops once this record is done.
TEST_F(Type2Test, FieldNumbersWithoutARowStopTheWalkAfterTheRecord) {
  for (const char* tag : {"2.1000000000", "2.000", "2.0"}) {
    Tagged t2 = type2("00", "KEPT");
    t2.tag(tag, "dropped").field(40, "AFTER");
    // Only the ten-digit tag reports its number; "2.000" and "2.0" both report 0.
    const std::string expected_number = std::string(tag) == "2.1000000000" ? "1000000000" : "0";
    EXPECT_EQ(reportsDuring([&] {
                load(join({type1(cnt({{"2", "00"}, {"14", "1"}})), t2, taggedImage(14, "1", "i")}));
              }),
              "Trelvo Error: Error: Type-2 record invalid tag = " + expected_number + "\n" +
                  "Trelvo Error: Error: unable to decode Record Type = 2, IDC = 00\nExiting..\n")
        << tag;
    // The record keeps the fields on both sides of the bad tag; only the Type-14 record that
    // follows is lost.
    EXPECT_EQ(value(2, 0, 30), "KEPT");
    EXPECT_EQ(value(2, 0, 40), "AFTER");
    EXPECT_EQ(CheckIfRecordTypeExists(14), 0);
  }
}

// Two Type-2 records, IDC 1 and IDC 2, are queried by IDC, and each returns its own value.
TEST_F(Type2Test, EachRecordHasItsOwnValuesOverOneSharedDictionary) {
  ASSERT_EQ(
      load(join({type1(cnt({{"2", "1"}, {"2", "2"}})), type2("1", "FIRST"), type2("2", "SECOND")})),
      1);
  EXPECT_EQ(value(2, 1, 30), "FIRST");
  EXPECT_EQ(value(2, 2, 30), "SECOND");
  // Creating a Type-2 object copies no Code or Description text.
  const auto* shared = trelvo::layout::dictionaryFor(2).get();
  // Both tables point at the dictionary object returned for type 2 itself, which shows that the
  // rows are shared rather than built again for each record.
  EXPECT_EQ(&record<trelvo::T_T2>(2, 0).table.dictionary(), shared);
  EXPECT_EQ(&record<trelvo::T_T2>(2, 1).table.dictionary(), shared);
  EXPECT_EQ(shared->rows(), 16384);
}

// The CNT field lists IDC 1 twice, but the records carry the texts "01" and "AB".
TEST_F(Type2Test, IdcTextsThatAreNotPlainNumbers) {
  ASSERT_EQ(load(join({type1(cnt({{"2", "1"}, {"2", "1"}})), type2("01", "ZERO-ONE"),
                       type2("AB", "LETTERS")})),
            1);
  // Here the second argument of the value query is an IDC number, and the first record whose IDC
  // text reads as 1 wins.
  EXPECT_EQ(value(2, 1, 30), "ZERO-ONE");  // "01" is found by 1, first in file order
  // ReadIDCofRecord takes a one-based position in the list, not an IDC: position 1 gives 1 and
  // position 2, whose text is "AB", gives -1.
  EXPECT_EQ(ReadIDCofRecord(2, 1), 1);
  EXPECT_EQ(ReadIDCofRecord(2, 2), -1);  // letters are no number
  // The record object keeps the IDC text exactly as read, letters included.
  EXPECT_EQ(record<trelvo::T_T2>(2, 1).idc, "AB");
}

// Asking for the code "Code" returns the dictionary's header row: its value is empty for Types 1
// and 2 and "Value" for the Type-14 record, and its description is "Description".
TEST_F(Type2Test, HeaderRowIsFoundByTheNameCode) {
  ASSERT_EQ(load(standardFile()), 1);
  struct Case {
    int type;
    int idc;
    const char* value;
  };
  for (const Case& c : {Case{1, 0, ""}, Case{2, 0, ""}, Case{14, 1, "Value"}}) {
    EXPECT_EQ(valueByName(c.type, c.idc, "Code"), c.value) << c.type;
    EXPECT_EQ(str(ReadRecordTxtFieldDescription(c.type, c.idc, -1, "Code")), "Description")
        << c.type;
  }
}

// --- binary records, Types 3-8 ---

using BinaryRecordTest = CoreTest;

TEST_F(BinaryRecordTest, TypeFourHeaderExample) {
  const std::string header =
      std::string("\x00\x00\x01\x2C\x01\x01\x02\xFF\xFF\xFF\xFF\xFF\x01\x01\xF4\x01\xF4\x01", 18);
  const std::string image(282, '\x5A');
  const std::string after = type2("1", "AFTER");
  // The header string is 18 bytes and the image 282, which together make the 300 that LEN states;
  // a Type-2 record follows so the end of the record can be checked.
  ASSERT_EQ(load(join({type1(cnt({{"4", "1"}, {"2", "1"}})), header + image, after})), 1);
  struct Case {
    const char* name;
    const char* value;
  };
  // FGP is read whole as six comma-separated numbers and also part by part as FGP1 to FGP6.
  for (const Case& c : {Case{"LEN", "300"}, Case{"IDC", "1"}, Case{"IMP", "1"},
                        Case{"FGP", "2,255,255,255,255,255"}, Case{"FGP1", "2"},
                        Case{"FGP2", "255"}, Case{"FGP6", "255"}, Case{"ISR", "1"},
                        Case{"HLL", "500"}, Case{"VLL", "500"}, Case{"GCA", "1"}}) {
    EXPECT_EQ(valueByName(4, 1, c.name), c.value) << c.name;
    // For every named field, the reported text size equals the length of the value text.
    EXPECT_EQ(ReadSizeOfRecordTxtField(4, 1, -1, c.name), static_cast<int>(std::strlen(c.value)))
        << c.name;
  }
  EXPECT_EQ(value(4, 1, 4), "2,255,255,255,255,255");
  EXPECT_EQ(str(ReadRecordTxtFieldDescription(4, 1, 8, nullptr)),
            "Grayscale compression algorithm");
  // The binary field is the LEN of 300 minus the 18-byte header.
  EXPECT_EQ(ReadSizeOfRecordBinaryField(4, 1), 282);
  EXPECT_EQ(record<trelvo::T_T4>(4).image_length, 282);
  // The next record starts 300 bytes after this one.
  EXPECT_EQ(value(2, 1, 30), "AFTER");
  // The Type-2 record starts exactly LEN bytes after the Type-4 start, so the parse steps by LEN
  // rather than by searching.
  EXPECT_EQ(record<trelvo::T_T2>(2).record_start, record<trelvo::T_T4>(4).record_start + 300);
}

// A Type-7 header is 33 bytes and a Type-8 header 12 bytes, so LEN 38 is 33 plus the 5 bytes of
// "seven" and LEN 18 is 12 plus the 6 bytes of "eight!".
TEST_F(BinaryRecordTest, UserDefinedAndSignatureHeaders) {
  const std::string pcn(10, '\0');
  const std::string imr = std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\xFF", 11);
  const std::string t7 = binaryRecord(userImageHeader(3, 4, 5, pcn, imr, 640, 480, 2), "seven");
  const std::string t8 = binaryRecord(signatureHeader(4, 0, 1, 0, 200, 60), "eight!");
  ASSERT_EQ(load(join({type1(cnt({{"7", "3"}, {"8", "4"}})), t7, t8})), 1);
  struct Case {
    int type, idc;
    const char* name;
    const char* value;
  };
  // PCN is ten zero bytes and is shown as ten "0" digits; each IMR byte is written as its decimal
  // number, with the numbers placed back to back.
  for (const Case& c :
       {Case{7, 3, "LEN", "38"}, Case{7, 3, "IMT", "4"}, Case{7, 3, "IMD", "5"},
        Case{7, 3, "PCN", "0000000000"}, Case{7, 3, "IMR", "12345678910255"},
        Case{7, 3, "HLL", "640"}, Case{7, 3, "VLL", "480"}, Case{7, 3, "GCA", "2"},
        Case{8, 4, "LEN", "18"}, Case{8, 4, "SIG", "0"}, Case{8, 4, "SRT", "1"},
        Case{8, 4, "ISR", "0"}, Case{8, 4, "HLL", "200"}, Case{8, 4, "VLL", "60"}}) {
    EXPECT_EQ(valueByName(c.type, c.idc, c.name), c.value) << c.type << " " << c.name;
  }
  EXPECT_EQ(str(ReadRecordTxtFieldDescription(7, 3, 9, nullptr)),
            "Gray-scale Compression Algorithm");
  // A name that is not in the Type-7 table gives the text "<null>" and leaves an error naming both
  // the field and the record type.
  EXPECT_EQ(valueByName(7, 3, "FGP1"), "<null>");
  EXPECT_EQ(lastError(),
            "Error: Type-7 record with name FGP1 was not found in NIST file.\nUnable to Read "
            "Type-7 Record");
  // Copies exactly as many image bytes as the size query reports, so bytes after the image are
  // never compared.
  auto bytes = [](int type, int idc) {
    const int n = ReadSizeOfRecordBinaryField(type, idc);
    return std::string(reinterpret_cast<const char*>(ReadRecordBinaryField(type, idc)),
                       static_cast<std::size_t>(n));
  };
  EXPECT_EQ(bytes(7, 3), "seven");
  EXPECT_EQ(bytes(8, 4), "eight!");
}

// LEN claims 122 bytes (18 + 4 + 100) while only 4 image bytes exist; the stated LEN is kept as
// text, but the image length is cut down to the 4 bytes actually present.
TEST_F(BinaryRecordTest, LenPastTheEndCutsTheImage) {
  const std::string t3 =
      binaryRecord(fingerprintHeader(1, 0, {1}, 0, 2, 2, 0), "abcd", 18 + 4 + 100);
  ASSERT_EQ(load(join({type1(cnt({{"3", "1"}})), t3})), 1);
  EXPECT_EQ(valueByName(3, 1, "LEN"), "122");
  EXPECT_EQ(record<trelvo::T_T3>(3).image_length, 4);
  EXPECT_EQ(ReadSizeOfRecordBinaryField(3, 1), 4);
}

// Two Type-4 records with IDCs 1 and 2 are both counted, and the second one's image is reached
// through the queries.
TEST_F(BinaryRecordTest, SecondRecordIsListedByPosition) {
  const std::string a = binaryRecord(fingerprintHeader(1, 0, {1}, 0, 2, 2, 0), "aaaa");
  const std::string b = binaryRecord(fingerprintHeader(2, 0, {2}, 0, 2, 2, 0), "bbbb");
  ASSERT_EQ(load(join({type1(cnt({{"4", "1"}, {"4", "2"}})), a, b})), 1);
  EXPECT_EQ(ReadNumberOfRecords(4), 2);
  EXPECT_EQ(ReadIDCofRecord(4, 2), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ReadRecordBinaryField(4, 2)), 4), "bbbb");
}

// Each case holds one damaged record; the specific message comes first and is followed by the
// general decode failure.
TEST_F(BinaryRecordTest, CutOrTooShortHeadersAreRefused) {
  struct Case {
    int type;
    std::string bytes;
    std::string message;
  };
  const std::string h4 = fingerprintHeader(1, 0, {1}, 0, 2, 2, 0);
  // The Type-7 case feeds a Type-4 header, whose 18 bytes fall short of the 33 a Type-7 header
  // needs; an all-ones LEN of 4294967295 is refused as out of range instead of being compared with
  // the header size.
  const std::vector<Case> cases = {
      {4, std::string("\x00\x00\x01\x2C\x01\x01\x02", 7),
       "Error reading Type-4 record: the 18-byte header is cut by the end of the data"},
      {7, binaryRecord(fingerprintHeader(1, 0, {1}, 0, 2, 2, 0), ""),
       "Error reading Type-7 record: the 33-byte header is cut by the end of the data"},
      {8, std::string("\x00\x00\x00", 3),
       "Error reading Type-8 record: the 12-byte header is cut by the end of the data"},
      {4, binaryRecord(h4, "image", 10),
       "Error reading Type-4 record: LEN = 10 is smaller than the 18-byte header"},
      {4, binaryRecord(h4, "image", 0),
       "Error reading Type-4 record: LEN = 0 is smaller than the 18-byte header"},
      {4, binaryRecord(h4, "image", 0xFFFFFFFFL),
       "Error reading Type-4 record: LEN = 4294967295 is out of range"},
      {8, binaryRecord(signatureHeader(1, 0, 0, 0, 1, 1), "image", 11),
       "Error reading Type-8 record: LEN = 11 is smaller than the 12-byte header"},
  };
  for (const Case& c : cases) {
    const std::string t = std::to_string(c.type);
    // A second entry of the same type must not read the same bytes again.
    const std::string file = join({type1(cnt({{t, "1"}, {t, "1"}})), c.bytes});
    EXPECT_EQ(reportsDuring([&] { load(file); }),
              "Trelvo Error: " + c.message +
                  "\nTrelvo Error: Error: unable to decode Record Type = " + t +
                  ", IDC = 1\nExiting..\n")
        << c.message;
    // The type is still listed as present, since CNT names it, but no record of it is kept.
    EXPECT_EQ(CheckIfRecordTypeExists(c.type), 1);
    EXPECT_EQ(ReadNumberOfRecords(c.type), 0) << c.message;
  }
}

// --- Type-9 ---

using Type9Test = CoreTest;

// Builds one minutia subfield: index, position, quality and type, then any ridge-count items, all
// joined by US.
std::string minutia(const std::string& index, const std::string& position,
                    const std::string& quality, const std::string& type,
                    std::initializer_list<std::string> ridges) {
  std::string m = index + US + position + US + quality + US + type;
  for (const std::string& r : ridges) m += US + r;
  return m;
}

// Joins the subfields with RS between them; no separator is placed before the first part or after
// the last.
std::string joinRs(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : std::string(1, RS)) + p;
  return out;
}

// A Type-9 record whose IDC, FMT, MIN and MRC come from the caller while the other fields are
// fixed; field 11 is "1", as a test below reads back.
Tagged type9(const std::string& idc, const std::string& fmt, const std::string& min,
             const std::string& mrc) {
  Tagged t(9);
  t.field(2, idc)
      .field(3, "0")
      .field(4, fmt)
      .field(5, "AFIS")
      .field(6, "1")
      .field(7, "T")
      .field(10, min)
      .field(11, "1")
      .field(12, mrc);
  return t;
}

// The CNT field lists a single Type-9 record with IDC 1.
std::string type9File(const Tagged& t9) { return join({type1(cnt({{"9", "1"}})), t9}); }

// Returns the first Type-9 record's minutiae table and flags its absence as a test failure; the
// static empty table lets the caller go on without dereferencing an empty optional.
const trelvo::MinutiaeTable& minutiae() {
  const auto& r = record<trelvo::T_T9>(9);
  EXPECT_TRUE(r.minutiae.has_value());
  static const trelvo::MinutiaeTable empty;
  return r.minutiae ? *r.minutiae : empty;
}

// Each position of 11 characters splits 4, 4 and 3: "01230456090" gives "0123", "0456" and "090".
// Row 0 holds the column names and there is one row per minutia.
TEST_F(Type9Test, StandardMinutiaeWithRidgeCounts) {
  const std::string mrc =
      joinRs({minutia("1", "01230456090", "40", "A", {"2,05", "3,07"}),
              minutia("2", "10002000180", "50", "B", {"1,01"}),
              minutia("3", "99998888359", "60", "C", {"4,02", "5,03", "6,04"})});
  ASSERT_EQ(load(type9File(type9("01", "S", "3", mrc))), 1);
  const auto& rows = minutiae().rows;
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0][0], "Index number");
  EXPECT_EQ(rows[0][6], "Ridge count data");
  using Row = std::array<std::string, 7>;
  // The ridge-count items are joined with no separator, so "2,05" and "3,07" become "2,053,07".
  EXPECT_EQ(rows[1], (Row{"1", "0123", "0456", "090", "40", "A", "2,053,07"}));
  EXPECT_EQ(rows[2], (Row{"2", "1000", "2000", "180", "50", "B", "1,01"}));
  EXPECT_EQ(rows[3], (Row{"3", "9999", "8888", "359", "60", "C", "4,025,036,04"}));
  // The IDC text keeps its leading zero; the record is found by 1.
  EXPECT_EQ(record<trelvo::T_T9>(9).idc, "01");
  // The raw MRC field still returns the full text with its separators.
  EXPECT_EQ(value(9, 1, 12), mrc);
  EXPECT_EQ(value(9, 1, 4), "S");
}

// With no ridge counts the last column is empty. The 6-character position "012345" fills 4 and 2
// characters and leaves the angle empty.
TEST_F(Type9Test, MinutiaeWithoutRidgeCountsAndShortPositions) {
  const std::string mrc =
      joinRs({minutia("1", "01230456090", "40", "A", {}), minutia("2", "012345", "7", "D", {})});
  ASSERT_EQ(load(type9File(type9("1", "S", "2", mrc))), 1);
  const auto& rows = minutiae().rows;
  ASSERT_EQ(rows.size(), 3u);
  using Row = std::array<std::string, 7>;
  EXPECT_EQ(rows[1], (Row{"1", "0123", "0456", "090", "40", "A", ""}));
  EXPECT_EQ(rows[2], (Row{"2", "0123", "45", "", "7", "D", ""}));
}

// The table has MIN + 1 rows. MIN 2 drops the third minutia, MIN 5 leaves its last rows empty, and
// a MIN that is not a number or is not positive leaves only the header row.
TEST_F(Type9Test, TableSizeFollowsMin) {
  const std::string three =
      joinRs({minutia("1", "00010002003", "1", "A", {}), minutia("2", "00040005006", "2", "B", {}),
              minutia("3", "00070008009", "3", "C", {})});
  struct Case {
    const char* min;
    std::size_t rows;
    const char* last_index;  // index number in the table's last row
  };
  for (const Case& c : {Case{"2", 3, "2"}, Case{"5", 6, ""}, Case{"X", 1, "Index number"},
                        Case{"0", 1, "Index number"}, Case{"-4", 1, "Index number"}}) {
    ASSERT_EQ(load(type9File(type9("1", "S", c.min, three))), 1);
    const auto& rows = minutiae().rows;
    ASSERT_EQ(rows.size(), c.rows) << "MIN " << c.min;
    EXPECT_EQ(rows.back()[0], c.last_index) << "MIN " << c.min;
  }
}

// A MIN of two billion must not size the table: the row count stays within the length of the MRC
// text plus 2, and the first minutia is still parsed.
TEST_F(Type9Test, HugeMinDoesNotAllocateRowsForMinutiaeThatCannotBeThere) {
  const std::string one = minutia("1", "00010002003", "1", "A", {});
  ASSERT_EQ(load(type9File(type9("1", "S", "2000000000", one))), 1);
  const auto& rows = minutiae().rows;
  ASSERT_GE(rows.size(), 2u);
  EXPECT_LE(rows.size(), one.size() + 2);
  EXPECT_EQ(rows[1][1], "0001");
  EXPECT_EQ(value(9, 1, 10), "2000000000");
}

// With FMT "U" the table is still sized by MIN (header plus 2 rows), but every cell, including the
// header, stays empty.
TEST_F(Type9Test, OtherFormatsKeepAnEmptyTable) {
  ASSERT_EQ(load(type9File(type9("1", "U", "2", minutia("1", "00010002003", "1", "A", {})))), 1);
  const auto& rows = minutiae().rows;
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& row : rows)
    for (const auto& cell : row) EXPECT_EQ(cell, "");
}

// Any field from 9.013 on changes the shown FMT value to a "U (...)" label picked by the range its
// number falls in: 9.013 and 9.030 share a label, while 9.031 has another. When several such tags
// are present the last one decides, and with none the value stays "S".
TEST_F(Type9Test, VendorLabels) {
  struct Case {
    std::vector<std::string> tags;
    const char* label;
  };
  const std::vector<Case> cases = {
      {{"9.013"}, "U (IAFIS)"},
      {{"9.030"}, "U (IAFIS)"},
      {{"9.031"}, "U (Cogent Systems)"},
      {{"9.055"}, "U (Cogent Systems)"},
      {{"9.056"}, "U (Motorola)"},
      {{"9.071"}, "U (Sagem Morpho)"},
      {{"9.099"}, "U (Sagem Morpho)"},
      {{"9.100"}, "U (NEC)"},
      {{"9.126"}, "U (M1-378)"},
      {{"9.151"}, "U (Identix)"},
      {{"9.176"}, "U (Unknown Vendor)"},
      {{"9.998"}, "U (Unknown Vendor)"},
      {{"9.013", "9.126"}, "U (M1-378)"},
      {{"9.126", "9.013"}, "U (IAFIS)"},
      {{}, "S"},
  };
  for (const Case& c : cases) {
    Tagged t9 = type9("1", "S", "0", "");
    for (const std::string& tag : c.tags) t9.tag(tag, "v");
    // Vendor fields produce no reports.
    EXPECT_EQ(reportsDuring([&] { load(type9File(t9)); }), "");
    EXPECT_EQ(value(9, 1, 4), c.label) << (c.tags.empty() ? "" : c.tags.back());
    // Only the shown value changes; the record's fmt member keeps the "S" that was read.
    EXPECT_EQ(record<trelvo::T_T9>(9).fmt, "S");
    if (!c.tags.empty()) {
      // Each vendor field's own value stays readable by its number.
      EXPECT_EQ(value(9, 1, std::stoi(c.tags.back().substr(2))), "v");
    }
  }
  // Rows from 13 on have neither Code nor Description.
  EXPECT_EQ(str(ReadRecordTxtFieldName(9, 1, 13)), "");
  EXPECT_EQ(str(ReadRecordTxtFieldName(9, 1, 12)), "MRC");
}

// A 9.0 tag inside the record is reported once and parsing continues; field 20, which lies in the
// first vendor range, then relabels FMT.
TEST_F(Type9Test, FieldNumbersWithoutARow) {
  // 9.0 in the middle: reported, the parse goes on.
  Tagged middle = type9("1", "S", "0", "");
  middle.tag("9.0", "x").field(20, "after");
  const std::string after = type2("1", "NEXT");
  EXPECT_EQ(reportsDuring([&] {
              load(join({type1(cnt({{"9", "1"}, {"2", "1"}})), middle, after}));
            }),
            "Trelvo Error: Type-9 record Error detected on tag 0\n");
  EXPECT_EQ(value(9, 1, 4), "U (IAFIS)");
  EXPECT_EQ(value(9, 1, 20), "after");
  EXPECT_EQ(value(2, 1, 30), "NEXT");
  // As the last field: the record is kept and the walk stops.
  Tagged last = type9("1", "S", "0", "");
  last.tag("9.0", "x");
  // When 9.0 is the last field, the record is kept with FMT unchanged, but loading stops, so the
  // Type-2 record is lost.
  EXPECT_EQ(reportsDuring([&] {
              load(join({type1(cnt({{"9", "1"}, {"2", "1"}})), last, after}));
            }),
            "Trelvo Error: Type-9 record Error detected on tag 0\n"
            "Trelvo Error: Error: unable to decode Record Type = 9, IDC = 1\nExiting..\n");
  EXPECT_EQ(value(9, 1, 4), "S");
  EXPECT_EQ(CheckIfRecordTypeExists(2), 0);
  // 9.1000, beyond the table's rows: kept by number, labelled as a vendor's.
  Tagged beyond = type9("1", "S", "0", "");
  beyond.tag("9.1000", "x");
  ASSERT_EQ(load(join({type1(cnt({{"9", "1"}, {"2", "1"}})), beyond, after})), 1);
  EXPECT_EQ(lastError(), kOk);
  EXPECT_EQ(value(9, 1, 1000), "x");
  EXPECT_EQ(value(9, 1, 4), "U (Unknown Vendor)");
  EXPECT_EQ(value(2, 1, 30), "NEXT");
}

// Without its closing FS the Type-9 record ends where the next record's tag begins; nothing is
// reported, and its own fields and the next record both load.
TEST_F(Type9Test, RecordWithoutFinalFsEndsAtTheNextTag) {
  Tagged t9 = type9("1", "S", "0", "");
  t9.withoutFs();
  const std::string file = join({type1(cnt({{"9", "1"}, {"2", "1"}})), t9, type2("1", "NEXT")});
  EXPECT_EQ(reportsDuring([&] { load(file); }), "");
  EXPECT_EQ(value(2, 1, 30), "NEXT");
  EXPECT_EQ(value(9, 1, 11), "1");
}

// The second Type-9 record has no LEN as its first field and is refused, leaving one record in the
// list.
TEST_F(Type9Test, RecordNotStartingWithFieldOneIsRefused) {
  Tagged good = type9("1", "S", "0", "");
  Tagged bad(9);
  bad.withoutLen().field(2, "2").field(4, "U").field(10, "9");
  const std::string file =
      join({type1(cnt({{"9", "1"}, {"9", "2"}, {"2", "1"}})), good, bad, type2("1")});
  EXPECT_EQ(reportsDuring([&] { load(file); }),
            "Trelvo Error: Error reading Type-9 record: first field is not 9.001 (LEN)\n"
            "Trelvo Error: Error: unable to decode Record Type = 9, IDC = 2\nExiting..\n");
  ASSERT_EQ(ReadNumberOfRecords(9), 1);
  // Nothing of the refused record reached the record before it.
  EXPECT_EQ(value(9, 1, 2), "1");
  EXPECT_EQ(value(9, 1, 4), "S");
  EXPECT_EQ(value(9, 1, 10), "0");
  EXPECT_EQ(record<trelvo::T_T9>(9).idc, "1");
}

// --- tagged image records ---

using TaggedImageTest = CoreTest;

// The image holds FS, GS, a text that looks like a 14.001 tag and 20000 bytes more, and must still
// be taken whole, up to the record's final FS.
TEST_F(TaggedImageTest, ImageWithSeparatorsIsFoundWhole) {
  std::string image = "\xFF\xA0";
  image += FS;
  image += GS;
  image += "14.001:99";
  image += GS;
  image += std::string(20000, 'x');  // longer than any value that is read
  image += FS;
  const Tagged t14 = taggedImage(14, "01", image, "WSQ20");
  const std::string file = join({type1(cnt({{"14", "1"}, {"2", "1"}})), t14, type2("1", "NEXT")});
  EXPECT_EQ(reportsDuring([&] { load(file); }), "");
  const auto& r = record<trelvo::T_T14>(14);
  const std::string bytes = t14.bytes();
  // The image starts just after the 7 characters of "14.999:" and ends 1 byte before the record's
  // end, leaving out the closing FS.
  const auto first = static_cast<std::int64_t>(bytes.find("14.999:") + 7);
  EXPECT_EQ(r.image_length, t14.trueLength() - first - 1);
  // Unlike Types 2 and 9, this record's IDC text "01" is held as "1".
  EXPECT_EQ(r.idc, "1");
  ASSERT_EQ(ReadSizeOfRecordBinaryField(14, 1), static_cast<int>(image.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ReadRecordBinaryField(14, 1)), image.size()),
            image);
  EXPECT_EQ(value(2, 1, 30), "NEXT");
  EXPECT_EQ(valueByName(14, 1, "CGA"), "WSQ20");
  EXPECT_EQ(r.cga(), "WSQ20");
  EXPECT_EQ(r.hll(), "4");
}

// A Type-10 record with no field 999 and trailing padding that LEN includes; the padding must not
// disturb the Type-14 record that follows.
TEST_F(TaggedImageTest, RecordWithoutImageField) {
  Tagged t10(10);
  t10.field(2, "1").field(3, "FACE").field(6, "640").trailing("pad");  // LEN counts the padding
  const std::string file =
      join({type1(cnt({{"10", "1"}, {"14", "2"}})), t10, taggedImage(14, "2", "img")});
  EXPECT_EQ(reportsDuring([&] { load(file); }), "");
  EXPECT_EQ(ReadNumberOfRecords(10), 1);
  // An image offset of -1 marks an absent image, and the queries then return null and size 0
  // without setting an error.
  EXPECT_EQ(record<trelvo::T_T10>(10).image_offset, -1);
  EXPECT_EQ(ReadRecordBinaryField(10, 1), nullptr);
  EXPECT_EQ(lastError(), kOk);
  EXPECT_EQ(ReadSizeOfRecordBinaryField(10, 1), 0);
  // Position 1 of the Type-14 list has IDC 2.
  EXPECT_EQ(ReadIDCofRecord(14, 1), 2);
}

// One record of each tagged image type is loaded to check its table: unnamed fields give their
// number together with a reserved or user-defined description, and Type-99 field 3 has neither a
// code nor a description.
TEST_F(TaggedImageTest, NamesAndDescriptionsOfTheTables) {
  const std::string file = join(
      {type1(cnt({{"10", "1"}, {"13", "1"}, {"15", "1"}, {"16", "1"}, {"17", "1"}, {"99", "1"}})),
       taggedImage(10, "1", "a"), taggedImage(13, "1", "b"), taggedImage(15, "1", "c"),
       taggedImage(16, "1", "d"), taggedImage(17, "1", "e"), taggedImage(99, "1", "f")});
  ASSERT_EQ(load(file), 1);
  struct Case {
    int type, field;
    const char* code;
    const char* description;
  };
  for (const Case& c :
       {Case{10, 6, "HLL", "Horizontal line length"},
        Case{10, 14, "14", "Reserved for future definition"},
        Case{10, 250, "250", "User-defined field"}, Case{13, 13, "FGP", "Finger / Palm position"},
        Case{15, 13, "PLP", "Palmprint position"}, Case{16, 1, "LEN", "Logical Record Length"},
        Case{17, 29, "29", "Reserved for future definition"},
        Case{17, 250, "250", "User-Defined Fields"}, Case{17, 6, "HLL", "Horizontal Line Length"},
        Case{99, 2, "IDC", "Image designation character"}, Case{99, 3, "", ""},
        Case{99, 104, "BFT", "BDB format type"}}) {
    EXPECT_EQ(str(ReadRecordTxtFieldName(c.type, 1, c.field)), c.code) << c.type << "." << c.field;
    EXPECT_EQ(str(ReadRecordTxtFieldDescription(c.type, 1, c.field, nullptr)), c.description)
        << c.type << "." << c.field;
  }
  // A field number outside the Type-10 table, whether -1 or 999, gives null and an error naming
  // that number.
  EXPECT_EQ(ReadRecordTxtFieldName(10, 1, -1), nullptr);
  EXPECT_EQ(lastError(),
            "Error: Type-10 record field number -1 is invalid.\nUnable to Read Type-10 Record");
  EXPECT_EQ(ReadRecordTxtFieldName(10, 1, 999), nullptr);
  EXPECT_EQ(lastError(),
            "Error: Type-10 record field number 999 is invalid.\nUnable to Read Type-10 Record");
}

// 13.1000 is kept by number with no error; the image and the next record still load.
TEST_F(TaggedImageTest, FieldNumberBeyondTheTableIsKept) {
  Tagged t13(13);
  t13.field(2, "1").tag("13.1000", "x").field(11, "NONE").field(999, "img");
  ASSERT_EQ(load(join({type1(cnt({{"13", "1"}, {"2", "1"}})), t13, type2("1")})), 1);
  EXPECT_EQ(lastError(), kOk);
  EXPECT_EQ(value(13, 1, 1000), "x");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ReadRecordBinaryField(13, 1)), 3), "img");
  EXPECT_EQ(CheckIfRecordTypeExists(2), 1);
}

// 13.0 is reported, the record keeps its later fields and image, and loading stops after this
// record, so the Type-2 record is lost.
TEST_F(TaggedImageTest, FieldNumberWithoutARowStopsTheWalkAfterTheRecord) {
  Tagged t13(13);
  t13.field(2, "1").tag("13.0", "x").field(11, "NONE").field(999, "img");
  const std::string file = join({type1(cnt({{"13", "1"}, {"2", "1"}})), t13, type2("1")});
  EXPECT_EQ(reportsDuring([&] { load(file); }),
            "Trelvo Error: Error: Type-13 record invalid tag = 0\n"
            "Trelvo Error: Error: unable to decode Record Type = 13, IDC = 1\nExiting..\n");
  EXPECT_EQ(valueByName(13, 1, "CGA"), "NONE");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ReadRecordBinaryField(13, 1)), 3), "img");
  EXPECT_EQ(CheckIfRecordTypeExists(2), 0);
}

// With no FS, the Type-2 record's tag runs into this record and is reported as a foreign type 2;
// the record is counted but has no image.
TEST_F(TaggedImageTest, ForeignTagEndsTheRecord) {
  Tagged t14(14);
  t14.field(2, "1").withoutFs();
  const std::string file = join({type1(cnt({{"14", "1"}, {"2", "1"}})), t14, type2("1")});
  EXPECT_EQ(reportsDuring([&] { load(file); }),
            "Trelvo Error: Error: Type-14 invalid message type = 2\n"
            "Trelvo Error: Error: unable to decode Record Type = 14, IDC = 1\nExiting..\n");
  EXPECT_EQ(ReadNumberOfRecords(14), 1);
  EXPECT_EQ(ReadRecordBinaryField(14, 1), nullptr);
}

// For each tagged image type, a second record with no LEN first field is refused while the first
// record keeps its IDC and image.
TEST_F(TaggedImageTest, RecordNotStartingWithFieldOneIsRefused) {
  for (int type : {10, 13, 14, 15, 16, 17, 99}) {
    Tagged good = taggedImage(type, "1", "good");
    Tagged bad(type);
    bad.withoutLen().field(2, "2").field(999, "bad");
    const std::string t = std::to_string(type);
    const std::string file = join({type1(cnt({{t, "1"}, {t, "2"}})), good, bad});
    EXPECT_EQ(reportsDuring([&] { load(file); }),
              "Trelvo Error: Error reading Type-" + t + " record: first field is not " + t +
                  ".001 (LEN)\nTrelvo Error: Error: unable to decode Record Type = " + t +
                  ", IDC = 2\nExiting..\n");
    ASSERT_EQ(ReadNumberOfRecords(type), 1);
    EXPECT_EQ(value(type, 1, 2), "1");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ReadRecordBinaryField(type, 1)), 4),
              "good");
  }
}

// LEN is raised by 100 past the end of the data, so the next CNT entry finds its position beyond
// the buffer.
TEST_F(TaggedImageTest, LenPastTheEndOfTheFile) {
  Tagged t14 = taggedImage(14, "1", "0123456789");
  t14.lenDelta(100);
  const std::string file = join({type1(cnt({{"14", "1"}, {"14", "2"}})), t14});
  EXPECT_EQ(reportsDuring([&] { load(file); }),
            "Trelvo Error: Error reading Type-14 record: position >= buffer_length\n"
            "Trelvo Error: Error: unable to decode Record Type = 14, IDC = 2\nExiting..\n");
  // The stated image length is 110, the 10 image bytes plus the 100 extra.
  EXPECT_EQ(record<trelvo::T_T14>(14).image_length, 10 + 100);  // as the record states it
  // Only the 10 image bytes and the FS exist, so the query gives 11.
  EXPECT_EQ(ReadSizeOfRecordBinaryField(14, 1), 11);  // the image and the FS: all there is
}

}  // namespace
}  // namespace nist_test
