// The splicing core and the edits, byte for byte: new files, the LEN rule,
// CNT rewrites, field replacement and insertion, Type-2 creation, header
// patches, refilled records and deletion.
#include <ctime>

#include "writer/writer.h"
#include "writer_support.h"

namespace writer_test {
namespace {

class WriterTest : public CoreTest {};

// Expected bytes of a new file with ten tagged fields. Each two-digit tag ("1.01:") is one byte
// shorter than its three-digit form ("1.001:"), which is why LEN is 87 instead of 97.
std::string newFileBytes(bool twoDigit, const std::string& date) {
  const std::string p = twoDigit ? "1.0" : "1.00";
  const std::string p1 = twoDigit ? "1." : "1.0";
  return p + "1:" + (twoDigit ? "87" : "97") + GS + p + "2:0300" + GS + p + "3:1" + US + "0" + GS +
         p + "4:" + GS + p + "5:" + date + GS + p + "7:" + GS + p + "8:" + GS + p + "9:" + GS + p1 +
         "11:19.69" + GS + p1 + "12:19.69" + FS;
}

TEST_F(WriterTest, NewFileBytesInBothTagForms) {
  struct Case {
    int type1, idc;
    bool two;
  };
  // Setting type1 to 1 or 2, or idc to 1, gives the two-digit tags of a new file; with both at 0
  // the tags have three digits.
  for (const Case c : {Case{0, 0, false}, Case{1, 0, true}, Case{0, 1, true}, Case{2, 0, true}}) {
    // Settings puts both values back when it leaves scope at the end of each pass.
    Settings s(c.type1, c.idc);
    ASSERT_EQ(CreateNewNISTFile(), 1);
    EXPECT_EQ(lastError(), kOk);
    EXPECT_EQ(sep(fileBytes()), sep(newFileBytes(c.two, today()))) << c.type1 << c.idc;
    EXPECT_EQ(value(1, 0, 5), today());
    EXPECT_EQ(CheckIfRecordTypeExists(1), 1);
  }
}

TEST_F(WriterTest, NewFileReplacesALoadedFile) {
  ASSERT_EQ(load(standardFile()), 1);
  ASSERT_EQ(CreateNewNISTFile(), 1);
  // A new file drops the loaded records, and the Type-14 list is emptied rather than left holding
  // stale objects.
  for (int t : {2, 3, 4, 9, 10, 14, 99}) EXPECT_EQ(CheckIfRecordTypeExists(t), 0) << t;
  EXPECT_TRUE(trelvo::moduleFile().list(14)->empty());
}

TEST_F(WriterTest, RecordLengthRule) {
  using trelvo::writer::newRecordLength;
  using trelvo::writer::RecordLength;
  // New records: B bytes besides the LEN value.
  EXPECT_EQ(newRecordLength(95), 97);
  EXPECT_EQ(newRecordLength(97), 99);
  // 98 + 2 = 100 would need three digits, so the LEN takes three: 98 + 3 = 101.
  EXPECT_EQ(newRecordLength(98), 101);
  EXPECT_EQ(newRecordLength(8), 9);
  // 9 + 1 = 10 has two digits, so the LEN is 9 + 2 = 11.
  EXPECT_EQ(newRecordLength(9), 11);
  // Changed records: old LEN, bytes gained (or lost).
  struct Changed {
    int len, delta, expected;
  };
  for (const Changed c :
       {Changed{97, 5, 103}, Changed{99, 1, 101}, Changed{100, -1, 98}, Changed{95, 904, 1001},
        Changed{100, -5, 94}, Changed{1001, -904, 95}, Changed{97, 2, 99}}) {
    const int oldDigits = static_cast<int>(std::to_string(c.len).size());
    // The bytes besides the old LEN, plus the change, are what the new LEN must cover. For 95 with
    // +904: 93 + 904 = 997, and 997 + 3 = 1000 needs four digits, so the LEN is 1001.
    EXPECT_EQ(RecordLength(c.len - oldDigits + c.delta, oldDigits), c.expected)
        << c.len << " " << c.delta;
  }
  // Whatever the first guess, the LEN counts itself.
  for (std::int64_t rest = 1; rest < 20000; ++rest)
    for (int guess = 1; guess <= 6; ++guess) {
      // Every pair must reach the same fixed point, where LEN minus the rest equals LEN's own
      // digit count, whatever digit count is guessed first.
      const std::int64_t len = RecordLength(rest, guess);
      ASSERT_EQ(len - rest, static_cast<std::int64_t>(std::to_string(len).size()))
          << rest << " " << guess;
    }
}

TEST_F(WriterTest, Type2RecordsOnANewFile) {
  for (const int idcTwoDigit : {0, 1}) {
    Settings s(0, idcTwoDigit);
    ASSERT_EQ(CreateNewNISTFile(), 1);
    const std::string type1 = fileBytes();
    EXPECT_EQ(InsertRecordTxtField(2, 7, 5, "", "X"), 0);
    EXPECT_EQ(lastError(), kOk);
    // A two-digit IDC "00" adds one byte, so LEN is 26 rather than 25.
    const std::string record = idcTwoDigit
                                   ? std::string("2.001:26") + GS + "2.002:00" + GS + "2.005:X" + FS
                                   : std::string("2.001:25") + GS + "2.002:0" + GS + "2.005:X" + FS;
    const std::string bytes = fileBytes();
    ASSERT_GE(bytes.size(), record.size());
    EXPECT_EQ(sep(bytes.substr(bytes.size() - record.size())), sep(record));
    EXPECT_EQ(sep(cntNow()),
              sep(std::string("1") + US + "1" + RS + "2" + US + (idcTwoDigit ? "00" : "0")));
    // The Type-1 LEN grew with the CNT (97 + 4 + its third digit, 87 + 5).
    EXPECT_EQ(value(1, 0, 1), idcTwoDigit ? "92" : "102");
    // The file is the Type-1 record at its new LEN followed by the new record.
    EXPECT_EQ(bytes.size(), (idcTwoDigit ? 92 : 102) + record.size());
    EXPECT_EQ(value(2, 0, 5), "X");
    // Another unlisted IDC: a second record, IDC 1; IDC 0 reaches the first.
    EXPECT_EQ(InsertRecordTxtField(2, 7, 5, "", "Y"), 1);
    // With IDC 0 the existing first record is edited, and the name SCT picks field 6, as the read
    // below shows.
    EXPECT_EQ(InsertRecordTxtField(2, 0, -1, "SCT", "Z"), 0);
    EXPECT_EQ(lastError(), kOk);
    EXPECT_EQ(ReadNumberOfRecords(2), 2);
    EXPECT_EQ(value(2, 0, 6), "Z");
    EXPECT_EQ(value(2, 1, 5), "Y");
    // faults() runs the separate layout checker on the bytes, so the edit must also give a file
    // that checker reads without complaint.
    EXPECT_EQ(faults(fileBytes()), "");
  }
}

TEST_F(WriterTest, Type2CreationRefusedBeforeAnythingChanges) {
  ASSERT_EQ(CreateNewNISTFile(), 1);
  const std::string before = fileBytes();
  // Field 2 is refused, and so is a name the Type-2 fields do not include. Both fail before the
  // CNT or any byte changes.
  EXPECT_EQ(InsertRecordTxtField(2, 4, 2, "", "X"), 0);
  EXPECT_EQ(lastError(),
            "Error: Type-2 record with supplied record_field_number 2 number is invalid.\n"
            "Unable to Insert Type2 Record");
  EXPECT_EQ(InsertRecordTxtField(2, 4, -1, "NOPE", "X"), 0);
  EXPECT_EQ(lastError(),
            "Error: Type-2 record with name NOPE was not found in NIST file.\n"
            "Unable to Insert Type2 Record");
  EXPECT_EQ(fileBytes(), before);
}

// A file whose CNT is "1" US "2" RS "2" US "1" RS "14" US "3".
std::string twoAndFourteen() {
  return join({type1(cnt({{"2", "1"}, {"14", "3"}})), type2("1"), taggedImage(14, "3", "IMG")});
}

TEST_F(WriterTest, CntRewritesWithAndWithoutTwoDigitIdcs) {
  using trelvo::writer::AddCntEntry;
  struct Case {
    int idcTwoDigit;
    std::string cnt;
  };
  // With two-digit IDCs, every IDC in the CNT is written with two digits, the existing ones
  // included, while the record count stays "3".
  for (const Case& c : {Case{0, std::string("1") + US + "3" + RS + "2" + US + "1" + RS + "14" + US +
                                    "3" + RS + "14" + US + "4"},
                        Case{1, std::string("1") + US + "3" + RS + "2" + US + "01" + RS + "14" +
                                    US + "03" + RS + "14" + US + "04"}}) {
    Settings s(0, c.idcTwoDigit);
    ASSERT_EQ(load(twoAndFourteen()), 1);
    // Asked for IDC 9, the new entry gets 4, and the CNT count goes from 2 to 3.
    const auto entry = AddCntEntry(trelvo::moduleFile(), 14, 9);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->idc, 4);
    EXPECT_EQ(sep(entry->cnt), sep(c.cnt));
    // Type-14 IDC 3, which the CNT already lists, gives no entry.
    EXPECT_FALSE(AddCntEntry(trelvo::moduleFile(), 14, 3));
  }
  // A new file: the first record gets IDC 0, whatever IDC was asked for.
  ASSERT_EQ(CreateNewNISTFile(), 1);
  const auto first = AddCntEntry(trelvo::moduleFile(), 2, 5);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->idc, 0);
  EXPECT_EQ(sep(first->cnt), sep(std::string("1") + US + "1" + RS + "2" + US + "0"));
}

TEST_F(WriterTest, CntEntriesOfGenericRecordsAreKeptWithTheirBytes) {
  // A Type-20 record at the end, after the records the library parses: read
  // as a generic tagged record, copied byte for byte by every edit.
  Tagged t20(20);
  // Field 2 holds the IDC, 5, and field 999 holds the data that ReadRecordBinaryField returns
  // below.
  t20.field(2, "5").field(999, "DATA");
  const std::string t20bytes = t20.bytes();
  ASSERT_EQ(load(join({type1(cnt({{"2", "1"}, {"20", "5"}})), type2("1"), t20bytes})), 1);
  const std::string reports =
      reportsDuring([] { EXPECT_EQ(InsertRecordTxtField(2, 9, 3, "", "NEW"), 2); });
  EXPECT_EQ(reports, "");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ReadRecordBinaryField(20, 5)), 4), "DATA");
  EXPECT_EQ(sep(cntNow()), sep(std::string("1") + US + "3" + RS + "2" + US + "1" + RS + "20" + US +
                               "5" + RS + "2" + US + "2"));
  const std::string bytes = fileBytes();
  EXPECT_NE(bytes.find(t20bytes), std::string::npos);
  // Deleting the first Type-2 record takes out its entry only: the count drops to 2 and the
  // Type-20 entry stays.
  EXPECT_EQ(DeleteRecord(2, 1), 1);
  EXPECT_EQ(sep(cntNow()),
            sep(std::string("1") + US + "2" + RS + "20" + US + "5" + RS + "2" + US + "2"));
  EXPECT_NE(fileBytes().find(t20bytes), std::string::npos);
  EXPECT_EQ(faults(fileBytes()), "");
}

TEST_F(WriterTest, FieldInsertionAndReplacement) {
  struct Case {
    const char* what;
    int field;
    std::string value;
    std::string expected;  // the record after the edit, LEN aside
  };
  const std::string g(1, GS), f(1, FS);
  // A Type-2 record with fields 1, 2, 4 and 10.
  const std::string record = Tagged(2).field(2, "1").field(4, "D4").field(10, "D10").bytes();
  for (const Case& c : {
           // Insertion keeps fields in ascending order: 5 goes between 4 and 10, 12 goes after 10,
           // and 3 goes right after field 2.
           Case{"absent 5 between 4 and 10", 5, "V",
                "2.002:1" + g + "2.004:D4" + g + "2.005:V" + g + "2.010:D10" + f},
           Case{"after the last field", 12, "V",
                "2.002:1" + g + "2.004:D4" + g + "2.010:D10" + g + "2.012:V" + f},
           Case{"present field, longer", 4, "LONGER",
                "2.002:1" + g + "2.004:LONGER" + g + "2.010:D10" + f},
           Case{"last field, emptied", 10, "", "2.002:1" + g + "2.004:D4" + g + "2.010:" + f},
           Case{"right after the IDC", 3, "S",
                "2.002:1" + g + "2.003:S" + g + "2.004:D4" + g + "2.010:D10" + f},
           Case{"subfields kept", 5,
                std::string("a").append(1, RS).append("b").append(1, US).append("c"), ""},
       }) {
    const std::string t1 = type1(cnt({{"2", "1"}}));
    ASSERT_EQ(load(t1 + record), 1);
    ASSERT_EQ(InsertRecordTxtField(2, 1, c.field, "", c.value.c_str()), 1) << c.what << lastError();
    EXPECT_EQ(lastError(), kOk);
    const std::string bytes = fileBytes();
    // Editing a field of an existing record leaves the Type-1 record byte for byte as it was, CNT
    // and LEN included.
    EXPECT_EQ(bytes.substr(0, t1.size()), t1) << c.what;
    EXPECT_EQ(faults(bytes), "") << c.what;
    // The subfield case has no expected bytes; only the value read back through the library is
    // checked.
    if (!c.expected.empty()) {
      const std::string after = bytes.substr(t1.size());
      // Only what follows the record's first GS is compared, so the LEN field, which each edit
      // changes, is left out.
      EXPECT_EQ(sep(after.substr(after.find(GS) + 1)), sep(c.expected)) << c.what;
    }
    EXPECT_EQ(value(2, 1, c.field), c.value) << c.what;
  }
}

TEST_F(WriterTest, InsertionBeforeTheImageField) {
  const std::string t1 = type1(cnt({{"2", "1"}, {"14", "1"}}));
  const std::string t2 = type2("1");
  // The image holds FS and GS bytes, so a separator scan would end the record inside it; the
  // checks below show it is kept whole.
  const std::string image = std::string("\xFF\xA0", 2) + "pix" + FS + GS + "els";
  ASSERT_EQ(load(t1 + t2 + taggedImage(14, "1", image).bytes()), 1);
  ASSERT_EQ(InsertRecordTxtField(14, 1, 20, "", "COMMENT"), 1) << lastError();
  const std::string bytes = fileBytes();
  const std::size_t at = bytes.find("14.020:COMMENT");
  ASSERT_NE(at, std::string::npos);
  // 22 bytes are "14.020:COMMENT" (14), GS, and "14.999:" (7): the new field sits right before the
  // image field.
  EXPECT_EQ(sep(bytes.substr(at, 22)), sep("14.020:COMMENT" + std::string(1, GS) + "14.999:"));
  EXPECT_EQ(bytes.substr(bytes.size() - image.size() - 1), image + FS);
  EXPECT_EQ(value(14, 1, 20), "COMMENT");
  const int size = ReadSizeOfRecordBinaryField(14, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ReadRecordBinaryField(14, 1)),
                        static_cast<std::size_t>(size)),
            image);
  EXPECT_EQ(faults(bytes), "");
  // A field number of 999 or more is refused.
  EXPECT_EQ(InsertRecordTxtField(14, 1, 999, "", "X"), 0);
  EXPECT_EQ(lastError(),
            "Error: Type-14 record with supplied record_field_number 999 number is invalid.\n"
            "Unable to Insert Type14 Record");
}

TEST_F(WriterTest, LenGrowsAndShrinksAcrossDigitCounts) {
  // A Type-2 record of LEN 95 gains 904 bytes in one field: LEN 1001.
  Tagged t2(2);
  // The field holds 71 bytes of 'a': 95 less the two LEN digits, "2.001:" (6), GS, "2.002:" (6),
  // "1", GS, "2.003:" (6) and FS.
  t2.field(2, "1").field(3, std::string(95 - 2 - 6 - 1 - 6 - 1 - 1 - 6 - 1, 'a'));
  ASSERT_EQ(t2.trueLength(), 95);
  const std::string t1 = type1(cnt({{"2", "1"}}));
  ASSERT_EQ(load(t1 + t2.bytes()), 1);
  const std::string grown = value(2, 1, 3) + std::string(904, 'b');
  ASSERT_EQ(InsertRecordTxtField(2, 1, 3, "", grown.c_str()), 1);
  // 93 bytes besides the old LEN plus 904 is 997; 997 + 3 = 1000 has four digits, so the LEN is
  // 997 + 4 = 1001.
  EXPECT_EQ(value(2, 1, 1), "1001");
  EXPECT_EQ(fileBytes().size(), t1.size() + 1001);
  // And back.
  ASSERT_EQ(InsertRecordTxtField(2, 1, 3, "",
                                 std::string(95 - 2 - 6 - 1 - 6 - 1 - 1 - 6 - 1, 'a').c_str()),
            1);
  // Back to 71 bytes gives 93 besides the LEN, and 93 + 2 = 95.
  EXPECT_EQ(value(2, 1, 1), "95");
  // A Type-1 value one byte shorter: one byte less, and one more when the
  // Type-1 LEN drops from three digits to two.
  Tagged t1b(1);
  // 97 bytes besides the LEN value fit LEN 99 and LEN 100: the record says 100.
  t1b.field(2, "0400").field(3, cnt({})).field(8, std::string(62, 'o')).lenText("100");
  ASSERT_EQ(t1b.bytes().size(), 100u);
  ASSERT_EQ(load(t1b.bytes()), 1);
  ASSERT_EQ(InsertRecordTxtField(1, 0, 8, "", std::string(61, 'o').c_str()), 1);
  // 96 bytes remain besides the LEN, and two digits fit, since 96 + 2 = 98.
  EXPECT_EQ(value(1, 0, 1), "98");
  EXPECT_EQ(fileBytes().size(), 98u);
}

TEST_F(WriterTest, EditOfARecordWhoseLenLeavesNoRoomForItself) {
  // A LEN that states fewer bytes than the record's own fields take leaves
  // a negative count besides the LEN value once a field shrinks: the new
  // LEN must still be found, and be a length.
  using trelvo::writer::RecordLength;
  // Even a zero or negative count besides the LEN gives a LEN of at least 1.
  for (std::int64_t rest = -30; rest <= 0; ++rest)
    for (int guess = 1; guess <= 6; ++guess)
      EXPECT_GE(RecordLength(rest, guess), 1) << rest << " " << guess;
  struct Case {
    const char* len;
    const char* value;  // field 3 was "abc"
  };
  // Each stated LEN is smaller than the record's fields take, down to a LEN of 1 written with ten
  // digits.
  for (const Case c : {Case{"1", "a"}, Case{"1", ""}, Case{"2", "ab"}, Case{"0000000001", ""}}) {
    Tagged t2(2);
    t2.field(2, "1").field(3, "abc").lenText(c.len);
    ASSERT_EQ(load(type1(cnt({{"2", "1"}})).bytes() + t2.bytes()), 1);
    ASSERT_EQ(InsertRecordTxtField(2, 1, 3, "", c.value), 1) << c.len << " " << lastError();
    const std::string len = value(2, 1, 1);
    // Each such edit must still write a LEN made of digits only, and not "0".
    EXPECT_TRUE(layout_check::allDigits(len) && len != "0") << c.len << ": LEN " << len;
  }
}

TEST_F(WriterTest, Type1Fields) {
  ASSERT_EQ(CreateNewNISTFile(), 1);
  const std::string cnt = cntNow();
  EXPECT_EQ(InsertRecordTxtField(1, 0, 4, "", "CAR"), 1);
  // The name TCN reaches field 9, as the read below shows.
  EXPECT_EQ(InsertRecordTxtField(1, 0, -1, "TCN", "T-1"), 1);
  EXPECT_EQ(InsertRecordTxtField(1, 0, 6, "", "4"), 1);
  EXPECT_EQ(value(1, 0, 4), "CAR");
  EXPECT_EQ(value(1, 0, 9), "T-1");
  // These Type-1 field edits leave the CNT as it was.
  EXPECT_EQ(cntNow(), cnt);
  const std::string bytes = fileBytes();
  // Field 6 is inserted between fields 5 and 7, keeping field order.
  EXPECT_NE(bytes.find(std::string("1.005:") + today() + GS + "1.006:4" + GS + "1.007:"),
            std::string::npos)
      << sep(bytes);
  EXPECT_EQ(faults(bytes), "");
  // Two-digit tags for a field inserted with type1_record_1_01 = 1, not = 2.
  for (const auto& [setting, tag] : {std::pair<int, const char*>{1, "1.10:"}, {2, "1.010:"}}) {
    ASSERT_EQ(CreateNewNISTFile(), 1);
    // The settings change after the file exists, so the inserted field's tag follows the setting
    // in force when it is inserted.
    Settings s(setting, 0);
    ASSERT_EQ(InsertRecordTxtField(1, 0, 10, "", "R"), 1);
    EXPECT_NE(fileBytes().find(std::string(tag) + "R"), std::string::npos)
        << setting << sep(fileBytes());
  }
}

TEST_F(WriterTest, Type1RecordWhoseCntIsItsLastFieldKeepsItsFs) {
  Tagged t1(1);
  // Field 3, the CNT, is the last field, so it ends with FS, not GS.
  t1.field(2, "0400").field(3, cnt({}));
  ASSERT_EQ(load(t1.bytes()), 1);
  // The CNT grows with the new entry, and its closing FS must stay so that the checker below still
  // finds two records.
  ASSERT_EQ(InsertRecordTxtField(2, 0, 3, "", "S"), 0);
  EXPECT_EQ(lastError(), kOk);
  EXPECT_EQ(faults(fileBytes()), "");
  EXPECT_EQ(layout_check::check(fileBytes()).records.size(), 2u);
  EXPECT_EQ(value(2, 0, 3), "S");
}

TEST_F(WriterTest, HeaderPatchesInPlace) {
  const std::string t1 = type1(cnt({{"4", "1"}, {"3", "2"}, {"7", "3"}, {"8", "4"}}));
  const std::string t4 = binaryRecord(fingerprintHeader(1, 0, {1}, 1, 500, 400, 1), "IMAGE4");
  const std::string t3 = binaryRecord(fingerprintHeader(2, 0, {2}, 0, 10, 20, 0), "IMAGE3");
  const std::string t7 = binaryRecord(
      userImageHeader(3, 1, 2, std::string(10, '\x01'), std::string(11, '\x02'), 5, 6, 0),
      "IMAGE7");
  const std::string t8 = binaryRecord(signatureHeader(4, 0, 1, 0, 30, 40), "IMAGE8");
  ASSERT_EQ(load(t1 + t4 + t3 + t7 + t8), 1);
  // Pointer to the buffer before any patch; the same pointer later shows the edits were made in
  // that buffer.
  const unsigned char* buffer = ReadNISTByteArray();
  const std::size_t at4 = t1.size(), at3 = at4 + t4.size(), at7 = at3 + t3.size(),
                    at8 = at7 + t7.size();
  // byte() reads a plain char, which is enough for values under 128; u() reads it unsigned for
  // values up to 255.
  auto byte = [&](std::size_t at) { return static_cast<int>(fileBytes()[at]); };
  auto u = [&](std::size_t at) {
    return static_cast<int>(static_cast<unsigned char>(fileBytes()[at]));
  };

  ASSERT_EQ(InsertRecordTxtField(4, 1, 6, "", "0800"), 1);
  // 800 as two big-endian bytes: 0x03 * 256 + 0x20 = 768 + 32 = 800.
  EXPECT_EQ(u(at4 + 13), 0x03);
  EXPECT_EQ(u(at4 + 14), 0x20);
  EXPECT_EQ(value(4, 1, 6), "0800");
  EXPECT_EQ(ReadNISTByteArray(), buffer);  // in place: no rebuild
  ASSERT_EQ(InsertRecordTxtField(4, 1, -1, "FGP3", "7"), 1);
  // FGP3 sets the third of the six bytes at offsets 6 to 11.
  EXPECT_EQ(byte(at4 + 8), 7);
  EXPECT_EQ(value(4, 1, 4), "1,255,7,255,255,255");
  EXPECT_EQ(valueByName(4, 1, "FGP3"), "7");
  ASSERT_EQ(InsertRecordTxtField(4, 1, 4, "", "ignored"), 1);
  // Field 4 rewrites the six bytes to 0 followed by five 255s, whatever value is given, while the
  // value read back keeps its old text until the file is parsed again.
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(u(at4 + 6 + static_cast<std::size_t>(i)), i == 0 ? 0 : 255) << i;
  EXPECT_EQ(value(4, 1, 4), "1,255,7,255,255,255");  // "FGP" leaves the model alone
  ASSERT_EQ(InsertRecordTxtField(3, 2, 8, "", "abc"), 1);
  EXPECT_EQ(u(at3 + 17), 255);
  ASSERT_EQ(InsertRecordTxtField(3, 2, -1, "ISR", "x"), 1);  // ISR's default is 1
  EXPECT_EQ(u(at3 + 12), 1);
  ASSERT_EQ(InsertRecordTxtField(7, 3, -1, "PCN", "123"), 1);
  // The PCN digits become one byte each, padded with zero bytes to ten; parsed again, they read
  // "1230000000".
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(byte(at7 + 7 + static_cast<std::size_t>(i)), i < 3 ? i + 1 : 0) << i;
  EXPECT_EQ(value(7, 3, 5), "123");
  ASSERT_EQ(InsertRecordTxtField(7, 3, 6, "", "98765432109"), 1);
  // Each of the eleven digits lands in its own byte from offset 17.
  for (int i = 0; i < 11; ++i)
    EXPECT_EQ(byte(at7 + 17 + static_cast<std::size_t>(i)), "98765432109"[i] - '0') << i;
  ASSERT_EQ(InsertRecordTxtField(7, 3, 9, "", "2"), 1);
  EXPECT_EQ(byte(at7 + 32), 2);
  ASSERT_EQ(InsertRecordTxtField(8, 4, -1, "VLL", "258"), 1);
  // 258 is 1 * 256 + 2, stored high byte first at offsets 10 and 11.
  EXPECT_EQ(byte(at8 + 10), 1);
  EXPECT_EQ(byte(at8 + 11), 2);
  EXPECT_EQ(fileBytes().size(), t1.size() + t4.size() + t3.size() + t7.size() + t8.size());
  // After a parse the header reads in decimal.
  const std::string patched = fileBytes();
  ASSERT_EQ(load(patched), 1);
  // Parsed again, the header values read back in decimal, without the leading zero that was
  // written.
  EXPECT_EQ(value(4, 1, 6), "800");
  EXPECT_EQ(value(4, 1, 4), "0,255,255,255,255,255");
  EXPECT_EQ(value(3, 2, 8), "255");
  EXPECT_EQ(value(7, 3, 5), "1230000000");
  EXPECT_EQ(value(8, 4, 7), "258");
  // No header field matches.
  EXPECT_EQ(InsertRecordTxtField(8, 4, 8, "GCA", "1"), 0);
  EXPECT_EQ(lastError(),
            "Error: Type-8 record supplied record_field_name or record_field_number is invalid");
  EXPECT_EQ(fileBytes(), patched);
}

TEST_F(WriterTest, RecordsOfOtherTypesAreRefilledNotRebuilt) {
  ASSERT_EQ(load(standardFile()), 1);
  // Record objects are compared by address to tell a refill, which keeps the object, from a
  // rebuild, which makes new ones.
  trelvo::NistFile& f = trelvo::moduleFile();
  const trelvo::Record* fourteen = f.list(14)->front().get();
  const trelvo::Record* two = f.list(2)->front().get();
  // The longer value moves every later record; the 0 is the IDC of the edited Type-2 record.
  ASSERT_EQ(InsertRecordTxtField(2, 0, 5, "", "LONGER VALUE"), 0);
  EXPECT_EQ(lastError(), kOk);
  EXPECT_EQ(f.list(14)->front().get(), fourteen);
  EXPECT_EQ(f.list(2)->front().get(), two);  // same count: refilled as well
  // The refilled record describes the new buffer.
  const auto file = layout_check::check(fileBytes());
  ASSERT_EQ(file.records.size(), 3u);
  // The kept Type-14 object now holds the start that the checker finds for the third record in the
  // new buffer.
  EXPECT_EQ(fourteen->record_start, static_cast<std::int64_t>(file.records[2].start));
  EXPECT_EQ(value(14, 1, 11), "WSQ20");
  // A new Type-2 record rebuilds the Type-2 list only.
  ASSERT_EQ(InsertRecordTxtField(2, 5, 5, "", "NEW"), 2);
  EXPECT_EQ(f.list(14)->front().get(), fourteen);
  EXPECT_EQ(ReadNumberOfRecords(2), 2);
  // A deletion rebuilds the list of its type only.
  ASSERT_EQ(DeleteRecord(2, 0), 1);
  EXPECT_EQ(f.list(14)->front().get(), fourteen);
  EXPECT_EQ(ReadNumberOfRecords(2), 1);
}

TEST_F(WriterTest, AWalkStoppedByAnEditKeepsNoStaleRecords) {
  // A value holding GS and a tag of another type ends the Type-2 record
  // there and stops the walk before the Type-14 records: none of their
  // objects stays behind.
  ASSERT_EQ(load(join({type1(cnt({{"2", "0"}, {"14", "1"}, {"14", "2"}})), type2("0"),
                       taggedImage(14, "1", "A"), taggedImage(14, "2", "B")})),
            1);
  ASSERT_EQ(trelvo::moduleFile().list(14)->size(), 2u);
  // The return value is not checked; the status and the emptied Type-14 list are.
  InsertRecordTxtField(2, 0, 40, "", (std::string("a") + GS + "3.005:x").c_str());
  EXPECT_EQ(lastError(), "Error: unable to decode Record Type = 2, IDC = 0\nExiting..");
  EXPECT_TRUE(trelvo::moduleFile().list(14)->empty());
  EXPECT_EQ(CheckIfRecordTypeExists(14), 0);
}

TEST_F(WriterTest, ValuesLongerThanAFieldCanHoldAreRefused) {
  // The reader takes at most 16383 bytes of a value; a longer one would
  // make the file unreadable from that field on.
  ASSERT_EQ(load(standardFile()), 1);
  const std::string before = fileBytes();
  // One byte over the limit is refused, and the message gives the value's length.
  EXPECT_EQ(InsertRecordTxtField(2, 0, 40, "", std::string(16384, 'x').c_str()), 0);
  EXPECT_EQ(lastError(),
            "Error: Type-2 record field value of 16384 bytes is longer than 16383 bytes.\n"
            "Unable to Insert Type2 Record");
  // A new record with an over-long value is refused as well, as the bytes check below confirms.
  EXPECT_EQ(InsertRecordTxtField(2, 9, 40, "", std::string(20000, 'x').c_str()), 0);
  EXPECT_EQ(InsertRecordTxtField(1, 0, 4, "", std::string(16384, 'x').c_str()), 0);
  EXPECT_EQ(lastError(),
            "Error: Type-1 record field value of 16384 bytes is longer than 16383 bytes.\n"
            "Unable to Insert Type-1 Record");
  EXPECT_EQ(fileBytes(), before);
  // 16383 bytes, the limit itself, is accepted and read back whole.
  ASSERT_EQ(InsertRecordTxtField(2, 0, 40, "", std::string(16383, 'x').c_str()), 0);
  EXPECT_EQ(lastError(), kOk);
  EXPECT_EQ(value(2, 0, 40), std::string(16383, 'x'));
}

TEST_F(WriterTest, DeleteRecordCntAndLen) {
  const std::string t1 = type1(cnt({{"2", "1"}, {"14", "2"}, {"14", "3"}}));
  const std::string r2 = type2("1"), r14a = taggedImage(14, "2", "AAAA"),
                    r14b = taggedImage(14, "3", "BBBB");
  ASSERT_EQ(load(t1 + r2 + r14a + r14b), 1);
  // Removes the first Type-14 record and its CNT entry, so the count goes from 3 to 2.
  ASSERT_EQ(DeleteRecord(14, 2), 1);
  EXPECT_EQ(lastError(), kOk);
  EXPECT_EQ(sep(cntNow()),
            sep(std::string("1") + US + "2" + RS + "2" + US + "1" + RS + "14" + US + "3"));
  EXPECT_EQ(ReadNumberOfRecords(14), 1);
  EXPECT_EQ(ReadIDCofRecord(14, 1), 3);
  const std::string bytes = fileBytes();
  EXPECT_EQ(bytes.substr(bytes.size() - r14b.size()), r14b);
  // The Type-1 record loses 5 bytes, RS "14" US "2", the count digit stays one digit, and the
  // first Type-14 record is gone whole.
  EXPECT_EQ(bytes.size(), t1.size() - 5 + r2.size() + r14b.size());
  EXPECT_EQ(faults(bytes), "");
  // Reading the deleted IDC gives a null pointer and a not-found status.
  EXPECT_EQ(ReadRecordTxtField(14, 2, 2, nullptr), nullptr);
  EXPECT_EQ(
      lastError(),
      "Error: Type-14 record with supplied IDC (Image Designation Character) = 2 was not found "
      "in NIST file.\nUnable to Read Type-14 Record");
  // An IDC the CNT does not list: 0, and the status stays OK.
  EXPECT_EQ(DeleteRecord(14, 7), 0);
  EXPECT_EQ(lastError(), kOk);
  // The only Type-2 record.
  ASSERT_EQ(DeleteRecord(2, 1), 1);
  EXPECT_EQ(CheckIfRecordTypeExists(2), 0);
  ASSERT_EQ(DeleteRecord(14, 3), 1);
  // With both records gone, the CNT lists none: count 0.
  EXPECT_EQ(sep(cntNow()), sep(std::string("1") + US + "0"));
  EXPECT_EQ(CheckIfRecordTypeExists(14), 0);
  EXPECT_EQ(DeleteRecord(14, 3), 0);
  EXPECT_EQ(lastError(),
            "Error: Record Type-14 was not found in NIST file.\nUnable to Read Record");
}

TEST_F(WriterTest, DeleteKeepsTheOtherEntriesAsWritten) {
  // Two entries for Type-14 IDC 3: the first record and its entry go. IDCs
  // written "01" keep their zeros; none is added.
  Settings s(0, 1);
  const std::string t1 = type1(cnt({{"2", "01"}, {"14", "3"}, {"14", "03"}, {"10", "1"}}));
  const std::string first = taggedImage(14, "3", "FIRST"), second = taggedImage(14, "3", "SECOND");
  const std::string ten = taggedImage(10, "1", "TEN");
  ASSERT_EQ(load(t1 + type2("01").bytes() + first + second + ten), 1);
  // The first of the two IDC-3 Type-14 records and the first entry, "3", are removed. "03" is kept
  // as written, and the other IDCs keep their forms.
  ASSERT_EQ(DeleteRecord(14, 3), 1);
  EXPECT_EQ(sep(cntNow()), sep(std::string("1") + US + "3" + RS + "2" + US + "01" + RS + "14" + US +
                               "03" + RS + "10" + US + "1"));
  EXPECT_EQ(fileBytes().find("FIRST"), std::string::npos);
  // The second IDC-3 record and the Type-10 record stay adjacent and unchanged.
  EXPECT_NE(fileBytes().find(second + ten), std::string::npos);
  ASSERT_EQ(DeleteRecord(2, 1), 1);
  EXPECT_EQ(sep(cntNow()),
            sep(std::string("1") + US + "2" + RS + "14" + US + "03" + RS + "10" + US + "1"));
}

TEST_F(WriterTest, DeleteShrinksTheType1LenAcrossDigitCounts) {
  // A Type-1 LEN of 100 whose CNT loses "14" US "3" and its RS: 94.
  Tagged t1(1);
  const std::string c = cnt({{"2", "1"}, {"14", "3"}});
  t1.field(2, "0400")
      .field(3, c)
      .field(8, std::string(100 - 10 - 11 - (7 + c.size()) - 7, 'o'))
      .lenText("100");
  ASSERT_EQ(t1.bytes().size(), 100u);
  ASSERT_EQ(load(t1.bytes() + type2("1").bytes() + taggedImage(14, "3", "I").bytes()), 1);
  ASSERT_EQ(DeleteRecord(14, 3), 1);
  // The 97 bytes besides the LEN lose 5, leaving 92, and 92 + 2 = 94 fits two digits.
  EXPECT_EQ(value(1, 0, 1), "94");
  EXPECT_EQ(faults(fileBytes()), "");
}

TEST_F(WriterTest, DeleteAfterAnIdcRewriteRemovesTheRightEntry) {
  // The CNT keeps the old IDC when field 2 changes; the record found by its
  // new IDC still takes its own entry with it.
  ASSERT_EQ(load(join({type1(cnt({{"14", "1"}, {"14", "2"}})), taggedImage(14, "1", "A"),
                       taggedImage(14, "2", "B")})),
            1);
  const std::string reports =
      reportsDuring([] { EXPECT_EQ(InsertRecordTxtField(14, 1, 2, "", "5"), 1); });
  EXPECT_NE(reports.find("does not match IDC specified in"), std::string::npos);
  ASSERT_EQ(DeleteRecord(14, 5), 1);
  // The entry removed is "14" US "1", the old IDC, while "14" US "2" stays.
  EXPECT_EQ(sep(cntNow()), sep(std::string("1") + US + "1" + RS + "14" + US + "2"));
  EXPECT_EQ(faults(fileBytes()), "");
}

TEST_F(WriterTest, RecordsThatCannotBeDeleted) {
  ASSERT_EQ(load(standardFile()), 1);
  const std::string before = fileBytes();
  // The Type-1 record cannot be deleted, and deleting a type the file lacks fails at the lookup;
  // neither attempt changes the bytes.
  EXPECT_EQ(DeleteRecord(1, 0), 0);
  EXPECT_EQ(lastError(), "Error: Record Type-1 cannot be deleted.\nUnable to Delete Record");
  EXPECT_EQ(DeleteRecord(18, 1), 0);
  EXPECT_EQ(lastError(),
            "Error: Record Type-18 was not found in NIST file.\nUnable to Read Record");
  EXPECT_EQ(fileBytes(), before);
}

}  // namespace
}  // namespace writer_test
