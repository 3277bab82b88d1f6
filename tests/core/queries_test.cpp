// Inventory, text field and binary field queries, with the messages a host
// reads back, and the lifetime of the pointers they hand out.
#include "api/module.h"
#include "test_support.h"

namespace nist_test {
namespace {

using InventoryTest = CoreTest;

// Type-1, two Type-2 and three Type-14 records (two of them with IDC 5).
std::string inventoryFile() {
  // CNT lists a Type-12 entry with no Type-12 record after it, and the second Type-14 writes its
  // IDC as "05", which the queries read as 5.
  return join(
      {type1(cnt({{"2", "1"}, {"2", "2"}, {"14", "5"}, {"14", "5"}, {"14", "9"}, {"12", "3"}})),
       type2("1", "A"), type2("2", "B"), taggedImage(14, "5", "first"),
       taggedImage(14, "05", "second"), taggedImage(14, "9", "third")});
}

TEST_F(InventoryTest, CountsAndIdcs) {
  ASSERT_EQ(load(inventoryFile()), 1);
  EXPECT_EQ(ReadNumberOfRecords(1), 1);
  EXPECT_EQ(ReadNumberOfRecords(2), 2);
  EXPECT_EQ(ReadNumberOfRecords(14), 3);
  EXPECT_EQ(ReadIDCofRecord(14, 1), 5);
  EXPECT_EQ(ReadIDCofRecord(14, 2), 5);
  EXPECT_EQ(ReadIDCofRecord(14, 3), 9);
  EXPECT_EQ(lastError(), kOk);
  // Record indexes start at 1: 0, a negative index or one past the count (4 of 3) give -1 and
  // leave the status OK.
  for (int index : {0, 4, -1}) {
    EXPECT_EQ(ReadIDCofRecord(14, index), -1) << index;
    EXPECT_EQ(lastError(), kOk);
  }
  EXPECT_EQ(ReadIDCofRecord(1, 1), -1);
  // A query by IDC gives the first record with it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ReadRecordBinaryField(14, 5)), 5), "first");
  // Type-12 is listed but never decoded.
  EXPECT_EQ(CheckIfRecordTypeExists(12), 1);
  // A listed but undecoded type counts as present yet has zero records, and both answers leave the
  // status OK, unlike the absent types below.
  EXPECT_EQ(ReadNumberOfRecords(12), 0);
  EXPECT_EQ(ReadIDCofRecord(12, 1), 0);
  EXPECT_EQ(lastError(), kOk);
}

TEST_F(InventoryTest, AbsentTypes) {
  ASSERT_EQ(load(inventoryFile()), 1);
  // Covers types out of range (-3, 100) and types in range but missing; the existence check leaves
  // the status OK, while each other query sets the not-found message.
  for (int type : {0, 4, 18, 99, -3, 100}) {
    EXPECT_EQ(CheckIfRecordTypeExists(type), 0) << type;
    EXPECT_EQ(lastError(), kOk) << type;
    // The type goes into the text as a plain number, so type -3 reads "Record Type--3 was not
    // found".
    const std::string message = "Error: Record Type-" + std::to_string(type) +
                                " was not found in NIST file.\nUnable to Read Record";
    EXPECT_EQ(ReadNumberOfRecords(type), 0);
    EXPECT_EQ(lastError(), message);
    EXPECT_EQ(ReadIDCofRecord(type, 1), 0);
    EXPECT_EQ(lastError(), message);
    EXPECT_EQ(ReadRecordTxtField(type, 1, 1, nullptr), nullptr);
    EXPECT_EQ(lastError(), message);
    EXPECT_EQ(ReadRecordBinaryField(type, 1), nullptr);
    EXPECT_EQ(lastError(), message);
  }
}

using TextFieldTest = CoreTest;

TEST_F(TextFieldTest, TypeOneFields) {
  const Tagged t1 = type1(cnt({{"2", "00"}}));
  ASSERT_EQ(load(join({t1, type2("00")})), 1);
  EXPECT_EQ(value(1, 0, 2), "0400");
  // For Type-1 the number 2 decides; the IDC 77 and the name "TCN", which alone would give
  // "TCN-1", are ignored.
  EXPECT_EQ(str(ReadRecordTxtField(1, 77, 2, "TCN")), "0400");  // IDC and name play no part
  EXPECT_EQ(valueByName(1, 0, "TCN"), "TCN-1");
  // LEN reads back as the length the builder computed, the digits of LEN included.
  EXPECT_EQ(value(1, 0, 1), std::to_string(t1.trueLength()));
  EXPECT_EQ(value(1, 0, 3), cnt({{"2", "00"}}));  // separators stay in the value
  // Field 18 is in range but not written, so it reads as an empty text; 0 and 19 are outside the
  // Type-1 range and get the field-number message.
  EXPECT_EQ(value(1, 0, 18), "");
  EXPECT_EQ(value(1, 0, 19), "<null>");
  EXPECT_EQ(lastError(),
            "Error: Type-1 record field number 19 is invalid.\nUnable to Read Type-1 Record");
  EXPECT_EQ(value(1, 0, 0), "<null>");
  EXPECT_EQ(lastError(),
            "Error: Type-1 record field number 0 is invalid.\nUnable to Read Type-1 Record");
  EXPECT_EQ(valueByName(1, 0, "tcn"), "<null>");  // names are case-sensitive
  EXPECT_EQ(lastError(),
            "Error: Type-1 record with name tcn was not found in NIST file.\nUnable to Read Type-1 "
            "Record");
}

TEST_F(TextFieldTest, MessagesOfTheOtherTypes) {
  ASSERT_EQ(load(standardFile()), 1);
  // An IDC with no record behind it names that IDC in the message and gives no text.
  EXPECT_EQ(value(14, 7, 2), "<null>");
  EXPECT_EQ(lastError(),
            "Error: Type-14 record with supplied IDC (Image Designation Character) = 7 was not "
            "found in NIST "
            "file.\nUnable to Read Type-14 Record");
  // 16384 is just past 16383, the highest Type-2 field that the export further down lists.
  EXPECT_EQ(value(2, 0, 16384), "<null>");
  EXPECT_EQ(lastError(),
            "Error: Type-2 record field number 16384 is invalid.\nUnable to Read Type-2 Record");
  EXPECT_EQ(valueByName(14, 1, "NAM"), "<null>");
  EXPECT_EQ(lastError(),
            "Error: Type-14 record with name NAM was not found in NIST file.\nUnable to Read "
            "Type-14 Record");
  // A null name is treated as an empty one, which leaves two spaces in "with name  was".
  EXPECT_EQ(valueByName(2, 0, nullptr), "<null>");
  EXPECT_EQ(
      lastError(),
      "Error: Type-2 record with name  was not found in NIST file.\nUnable to Read Type-2 Record");
}

TEST_F(TextFieldTest, AbsentFieldIsAnEmptyTextWithOk) {
  ASSERT_EQ(load(standardFile()), 1);
  // A valid field number that the record lacks gives a non-null empty text, size 0 and status OK,
  // not the invalid-number message.
  const char* p = ReadRecordTxtField(2, 0, 50, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "");
  EXPECT_EQ(ReadSizeOfRecordTxtField(2, 0, 50, nullptr), 0);
  EXPECT_EQ(lastError(), kOk);
}

TEST_F(TextFieldTest, SizeTwinsMeasureTheSameTexts) {
  // RS and US inside a value are kept, so the value is five bytes and the size query must count
  // the separators too.
  const std::string rs_value = std::string("A") + RS + "B" + US + "C";
  Tagged t2 = type2("00", rs_value);
  // The Type-4 record names fingers 12 and 13; fingerprintHeader pads the finger list with 255 up
  // to six positions.
  const std::string file =
      join({type1(cnt({{"2", "00"}, {"4", "3"}})), t2,
            binaryRecord(fingerprintHeader(3, 0, {12, 13}, 0, 2, 2, 0), "px")});
  ASSERT_EQ(load(file), 1);
  struct Case {
    int type, idc, field;
    const char* name;
    std::string value;
  };
  // FGP of a binary record reads as all six positions joined by commas, padding included, FGP2 as
  // the second position, and field 2 as the IDC.
  for (const Case& c : {Case{2, 0, 30, nullptr, rs_value}, Case{2, 0, -1, "NAM", rs_value},
                        Case{4, 3, -1, "FGP", "12,13,255,255,255,255"},
                        Case{4, 3, -1, "FGP2", "13"}, Case{4, 3, 2, nullptr, "3"}}) {
    EXPECT_EQ(str(ReadRecordTxtField(c.type, c.idc, c.field, c.name)), c.value);
    EXPECT_EQ(ReadSizeOfRecordTxtField(c.type, c.idc, c.field, c.name),
              static_cast<int>(c.value.size()));
  }
  // Name and description sizes can be asked by name or by number; field 500 of Type-2 has an
  // 18-byte description though the record does not hold that field.
  EXPECT_EQ(ReadSizeOfRecordTxtFieldName(2, 0, -1, "NAM"), 3);
  EXPECT_EQ(ReadSizeOfRecordTxtFieldName(2, 0, 30, nullptr), 3);
  EXPECT_EQ(ReadSizeOfRecordTxtFieldDescription(2, 0, -1, "NAM"), 4);
  EXPECT_EQ(ReadSizeOfRecordTxtFieldDescription(2, 0, 500, nullptr), 18);
  // FGP1 ... FGP6 exist only for the value query.
  EXPECT_EQ(ReadRecordTxtFieldDescription(4, 3, -1, "FGP1"), nullptr);
  EXPECT_EQ(lastError(),
            "Error: Type-4 record with name FGP1 was not found in NIST file.\nUnable to Read "
            "Type-4 Record");
  // FGP7 is past the six finger positions, so the value query refuses it as well.
  EXPECT_EQ(valueByName(4, 3, "FGP7"), "<null>");
}

// In a tagged Type-14 the name FGP maps to field 13, and a numbered form such as FGP1 is refused.
TEST_F(TextFieldTest, FgpOfATaggedRecordIsItsField13) {
  Tagged t14(14);
  t14.field(2, "1").field(13, "3").field(999, "img");
  ASSERT_EQ(load(join({type1(cnt({{"14", "1"}})), t14})), 1);
  EXPECT_EQ(valueByName(14, 1, "FGP"), "3");
  EXPECT_EQ(valueByName(14, 1, "FGP1"), "<null>");
}

TEST_F(TextFieldTest, ExportOfTypeOne) {
  const Tagged t1 = type1(cnt({{"2", "00"}}));
  ASSERT_EQ(load(join({t1, type2("00")})), 1);
  const std::string text = str(ReadRecordExportedTxtFields(1, 0));
  // rfind at position 0 checks that the export starts with LEN and then VER, each written as
  // mnemonic, comma, value and CRLF.
  EXPECT_EQ(text.rfind("LEN," + std::to_string(t1.trueLength()) + "\r\nVER,0400\r\n", 0), 0u);
  std::size_t lines = 0;
  // Counts CRLF pairs, stepping two bytes past each so that no pair is counted twice.
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
    ++lines;
  EXPECT_EQ(lines, 18u);
  // Type-1 fields the builder never wrote still get a line; the last four are empty, 4 lines of 6
  // bytes, hence 24.
  EXPECT_EQ(text.substr(text.size() - 24), "DCS,\r\nAPS,\r\nANM,\r\nGNS,\r\n");
  EXPECT_EQ(ReadSizeOfRecordExportedTxtFields(1, 0), static_cast<int>(text.size()));
  EXPECT_EQ(lastError(), kOk);
}

TEST_F(TextFieldTest, ExportOfTypeTwoAndTen) {
  ASSERT_EQ(load(join({type1(cnt({{"2", "00"}, {"10", "1"}})), type2("00"),
                       taggedImage(10, "1", "img")})),
            1);
  const std::string t2 = str(ReadRecordExportedTxtFields(2, 0));
  std::size_t lines = 0;
  for (char c : t2) lines += c == '\n';
  // One line per Type-2 field up to 16383, listed by mnemonic as NAM or by number as the empty
  // "16383," line shows.
  EXPECT_EQ(lines, 16383u);
  EXPECT_NE(t2.find("\r\nNAM,DOE, JOHN\r\n"), std::string::npos);
  EXPECT_NE(t2.find("\r\n16383,\r\n"), std::string::npos);
  const std::string t10 = str(ReadRecordExportedTxtFields(10, 1));
  lines = 0;
  for (char c : t10) lines += c == '\n';
  // The Type-10 export has 998 lines, and its size query measures the same text.
  EXPECT_EQ(lines, 998u);
  EXPECT_EQ(ReadSizeOfRecordExportedTxtFields(10, 1), static_cast<int>(t10.size()));
}

TEST_F(TextFieldTest, ExportOfTypeNineNeedsItsFingerprintRecord) {
  Tagged t9(9);
  t9.field(2, "5").field(4, "S");
  ASSERT_EQ(load(join({type1(cnt({{"9", "5"}, {"14", "1"}})), t9, taggedImage(14, "1", "img")})),
            1);
  // The Type-9 export needs a fingerprint record with its own IDC: a Type-14 with IDC 1 does not
  // serve Type-9 with IDC 5, and the size is 0 too.
  EXPECT_EQ(ReadRecordExportedTxtFields(9, 5), nullptr);
  EXPECT_EQ(lastError(),
            "Error: Type-9 record with supplied IDC (Image Designation Character) = 5 number was "
            "not found in NIST "
            "file.\nUnable to Read Type-9 Record");
  EXPECT_EQ(ReadSizeOfRecordExportedTxtFields(9, 5), 0);
  // Reloaded with the Type-14 under IDC 5 the export works, and field 4 of the Type-9 appears as
  // FMT.
  ASSERT_EQ(load(join({type1(cnt({{"9", "5"}, {"14", "5"}})), t9, taggedImage(14, "5", "img")})),
            1);
  const std::string text = str(ReadRecordExportedTxtFields(9, 5));
  EXPECT_EQ(text.rfind("LEN,", 0), 0u);
  EXPECT_NE(text.find("\r\nFMT,S\r\n"), std::string::npos);
}

TEST_F(TextFieldTest, ListedButUndecodedTypesGiveNothingWithOk) {
  ASSERT_EQ(load(inventoryFile()), 1);
  // Type-12 is in CNT but has no bytes, so every query gives nothing while the status stays OK.
  EXPECT_EQ(ReadRecordTxtField(12, 3, 1, nullptr), nullptr);
  EXPECT_EQ(ReadSizeOfRecordTxtField(12, 3, 1, nullptr), 0);
  EXPECT_EQ(ReadRecordTxtFieldName(12, 3, 1), nullptr);
  EXPECT_EQ(ReadRecordExportedTxtFields(12, 3), nullptr);
  EXPECT_EQ(ReadSizeOfRecordExportedTxtFields(12, 3), 0);
  EXPECT_EQ(ReadRecordBinaryField(12, 3), nullptr);
  EXPECT_EQ(lastError(), kOk);
}

TEST_F(TextFieldTest, PointersStayValidUntilTheNextLoad) {
  ASSERT_EQ(load(inventoryFile()), 1);
  // Each pointer is taken before the loop and checked after it, so no later query may overwrite or
  // free the text it points to.
  const char* name = ReadRecordTxtField(2, 2, 30, nullptr);
  const char* code = ReadRecordTxtFieldName(2, 2, 30);
  const char* description = ReadRecordTxtFieldDescription(14, 9, 11, nullptr);
  const char* cga = ReadRecordTxtField(14, 9, -1, "CGA");
  const unsigned char* image = ReadRecordBinaryField(14, 9);
  const char* status = ReadTrelvoLastErrorMessage();
  EXPECT_STREQ(status, kOk);
  EXPECT_STREQ(ReadTrelvoLastErrorMessage(), kOk);
  // Any number of other queries, failed ones and exports included.
  for (int i = 0; i < 50; ++i) {
    ReadRecordTxtField(2, 1, -1, "NAM");
    // Fields 40 to 89 include numbers the record lacks, and IDC 77 below has no record, so failing
    // queries are mixed in.
    ReadRecordTxtField(2, 1, 40 + i, nullptr);
    ReadRecordTxtFieldDescription(2, 1, -1, "Code");
    ReadRecordExportedTxtFields(2, 1);
    ReadRecordExportedTxtFields(14, 5);
    ReadRecordBinaryField(14, 5);
    ReadNumberOfRecords(18);
    ReadRecordTxtField(14, 77, 1, nullptr);
  }
  EXPECT_STREQ(name, "B");
  EXPECT_STREQ(code, "NAM");
  EXPECT_STREQ(description, "Compression algorithm");
  EXPECT_STREQ(cga, "NONE");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image), 5), "third");
}

// --- binary fields ---

using BinaryFieldTest = CoreTest;

TEST_F(BinaryFieldTest, SizeFirstThenAddressFromTheMemo) {
  ASSERT_EQ(load(standardFile()), 1);
  // The size query looks the field up and stores type, IDC and address in the memo; the address
  // query then answers from it.
  const int size = ReadSizeOfRecordBinaryField(14, 1);
  EXPECT_EQ(size, 2 + 5 + 2 + 5);
  const auto& memo = trelvo::moduleFile().last_binary_field;
  EXPECT_EQ(memo.type, 14);
  EXPECT_EQ(memo.idc, 1);
  const unsigned char* p = ReadRecordBinaryField(14, 1);
  EXPECT_EQ(p, memo.address);
  EXPECT_EQ(p[0], 0xFF);
  EXPECT_EQ(p[1], 0xA0);
  EXPECT_EQ(lastError(), kOk);
}

TEST_F(BinaryFieldTest, TypeNineGivesTheImageOfTheLatestFingerprintType) {
  Tagged t9(9);
  t9.field(2, "3").field(4, "S");
  const std::string file = join({type1(cnt({{"9", "3"}, {"4", "3"}, {"14", "3"}})), t9,
                                 binaryRecord(fingerprintHeader(3, 0, {1}, 0, 2, 2, 0), "four"),
                                 taggedImage(14, "3", "fourteen")});
  ASSERT_EQ(load(file), 1);
  // Both a Type-4 and a Type-14 carry IDC 3; the Type-9 answer is the Type-14 image, the later one
  // in the file, and its size is 8, the length of "fourteen".
  const unsigned char* p = ReadRecordBinaryField(9, 3);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p, ReadRecordBinaryField(14, 3));
  EXPECT_EQ(ReadSizeOfRecordBinaryField(9, 3), 8);
}

TEST_F(BinaryFieldTest, TypeNineWithoutFingerprintRecord) {
  Tagged t9(9);
  t9.field(2, "5");
  ASSERT_EQ(load(join({type1(cnt({{"9", "5"}, {"4", "3"}})), t9,
                       binaryRecord(fingerprintHeader(3, 0, {1}, 0, 2, 2, 0), "four")})),
            1);
  // The only fingerprint record has IDC 3, so nothing serves the Type-9 with IDC 5.
  EXPECT_EQ(ReadRecordBinaryField(9, 5), nullptr);
  EXPECT_EQ(lastError(),
            "Error: Type-9 record with supplied IDC (Image Designation Character) = 5 number was "
            "not found in NIST "
            "file.\nUnable to Read Type-9 Record");
}

// A remembered failure is reported again on every call that the memo
// answers, for the address and for the size, in either order, and for the
// minutiae record whose finger image is missing.
TEST_F(BinaryFieldTest, FailedLookupIsRememberedWithItsMessage) {
  ASSERT_EQ(load(standardFile()), 1);
  const std::string message =
      "Error: Type-14 record with supplied IDC (Image Designation Character) = 7 was not found in "
      "NIST "
      "file.\nUnable to Read Type-14 Record";
  EXPECT_EQ(ReadRecordBinaryField(14, 7), nullptr);
  EXPECT_EQ(lastError(), message);
  // A successful call sets OK first, so the message seen after each repeat comes from the memo,
  // not from a leftover status.
  for (int call = 0; call < 2; ++call) {
    ReadNumberOfRecords(14);  // a successful call in between sets OK
    ASSERT_EQ(lastError(), kOk);
    EXPECT_EQ(ReadRecordBinaryField(14, 7), nullptr) << call;
    EXPECT_EQ(lastError(), message) << call;
    ReadNumberOfRecords(14);
    EXPECT_EQ(ReadSizeOfRecordBinaryField(14, 7), 0) << call;
    EXPECT_EQ(lastError(), message) << call;
  }
  // Another lookup ends the memo; a load clears it.
  EXPECT_NE(ReadRecordBinaryField(14, 1), nullptr);
  // A successful lookup has replaced the memo, so IDC 7 is looked up anew and fails with the same
  // message.
  EXPECT_EQ(ReadSizeOfRecordBinaryField(14, 7), 0);
  EXPECT_EQ(lastError(), message);
  ASSERT_EQ(load(standardFile()), 1);
  // A load resets the memo to type -1, and the failing lookup after it still gives the same
  // message.
  EXPECT_EQ(trelvo::moduleFile().last_binary_field.type, -1);
  EXPECT_EQ(ReadRecordBinaryField(14, 7), nullptr);
  EXPECT_EQ(lastError(), message);

  Tagged t9(9);
  t9.field(2, "5");
  ASSERT_EQ(load(join({type1(cnt({{"9", "5"}})), t9})), 1);
  const std::string no_finger =
      "Error: Type-9 record with supplied IDC (Image Designation Character) = 5 number was not "
      "found "
      "in NIST file.\nUnable to Read Type-9 Record";
  for (int call = 0; call < 2; ++call) {
    // Here the size is asked before the address, the other order, for a Type-9 whose file holds no
    // fingerprint record at all.
    EXPECT_EQ(ReadSizeOfRecordBinaryField(9, 5), 0) << call;
    EXPECT_EQ(lastError(), no_finger) << call;
    EXPECT_EQ(ReadRecordBinaryField(9, 5), nullptr) << call;
    EXPECT_EQ(lastError(), no_finger) << call;
  }
}

TEST_F(BinaryFieldTest, RecordsWithoutBinaryField) {
  ASSERT_EQ(load(standardFile()), 1);
  for (int type : {1, 2}) {
    // Types 1 and 2 have no binary field: null and 0 with status OK rather than an error message.
    EXPECT_EQ(ReadRecordBinaryField(type, 0), nullptr) << type;
    EXPECT_EQ(ReadSizeOfRecordBinaryField(type, 0), 0) << type;
    EXPECT_EQ(lastError(), kOk) << type;
  }
}

TEST_F(BinaryFieldTest, AddressIsRenewedByEveryLoad) {
  const std::string bytes = standardFile();
  ASSERT_EQ(load(bytes), 1);
  ASSERT_NE(ReadRecordBinaryField(14, 1), nullptr);
  ASSERT_EQ(load(bytes), 1);
  const unsigned char* p = ReadRecordBinaryField(14, 1);
  ASSERT_NE(p, nullptr);
  // After the second load the address must lie inside that load's byte array, so it is renewed
  // rather than kept from the first load.
  EXPECT_GE(p, ReadNISTByteArray());
  EXPECT_LT(p, ReadNISTByteArray() + ReadSizeOfNISTByteArray());
}

}  // namespace
}  // namespace nist_test

namespace nist_test {
namespace {

// Each record keeps its own export text: a host may hold the exports of
// several records at once, until the next load, new file or edit.
TEST_F(TextFieldTest, ExportsOfSeveralRecordsLiveTogether) {
  ASSERT_EQ(load(inventoryFile()), 1);
  const char* first = ReadRecordExportedTxtFields(2, 1);
  ASSERT_NE(first, nullptr);
  const std::string first_text = first;
  // The Type-1 export is asked between the two Type-2 ones, and neither later export overwrites
  // the text of the first record.
  const char* header = ReadRecordExportedTxtFields(1, 0);
  const char* second = ReadRecordExportedTxtFields(2, 2);
  ASSERT_NE(header, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first_text.find("NAM,A"), std::string::npos) << first_text;
  EXPECT_EQ(std::string(first), first_text);
  EXPECT_NE(std::string(second).find("NAM,B"), std::string::npos);
  EXPECT_EQ(ReadSizeOfRecordExportedTxtFields(2, 1), static_cast<int>(first_text.size()));
  // Asking again for the same record hands out the same text.
  EXPECT_EQ(ReadRecordExportedTxtFields(2, 1), first);
  EXPECT_NE(std::string(header).find("CNT,"), std::string::npos);
}

// Lookups by IDC come from an index built once per parse: a walk over
// every field of 1,000 records reads each IDC text a bounded number of
// times, not once per record per query.
TEST_F(InventoryTest, IdcLookupsReadEachIdcOncePerParse) {
  constexpr int kRecords = 1000;
  std::vector<CntEntry> entries;
  std::string body;
  for (int i = 1; i <= kRecords; ++i) {
    entries.push_back({"2", std::to_string(i)});
    body += type2(std::to_string(i), "N" + std::to_string(i)).bytes();
  }
  std::string cnt_text = "1";
  // CNT is built by hand because cnt takes an initializer list: "1", US, the count 1000, then one
  // RS type US IDC group per record.
  cnt_text += US + std::to_string(kRecords);
  for (const CntEntry& e : entries) cnt_text += RS + e.type + US + e.idc;
  ASSERT_EQ(load(type1(cnt_text).bytes() + body), 1);
  ASSERT_EQ(ReadNumberOfRecords(2), kRecords);
  // idc_reads counts IDC texts read; only its growth during the queries below is measured.
  const std::uint64_t before = trelvo::moduleFile().idc_reads;
  long queries = 0;
  for (int i = 1; i <= kRecords; ++i) {
    const int idc = ReadIDCofRecord(2, i);
    // queries counts loop steps; each step makes two calls, hence queries * 2 in the printout,
    // 80,000 calls in all.
    for (int field = 1; field <= 40; ++field, ++queries) {
      ReadRecordTxtFieldName(2, idc, field);
      ReadSizeOfRecordTxtField(2, idc, field, nullptr);
    }
    ASSERT_EQ(std::string(ReadRecordTxtField(2, idc, 30, nullptr)), "N" + std::to_string(i));
  }
  const std::uint64_t reads = trelvo::moduleFile().idc_reads - before;
  std::printf("%ld queries over %d records: %llu IDC texts read\n", queries * 2, kRecords,
              static_cast<unsigned long long>(reads));
  // At most two IDC reads per record, 2,000 in all, far fewer than one per call.
  EXPECT_LE(reads, 2u * kRecords);
}

}  // namespace
}  // namespace nist_test
