// Every refusal of InsertRecordTxtField, with the exact text the host
// reads, and the file left as it was.
#include "writer_support.h"

namespace writer_test {
namespace {

class MessagesTest : public CoreTest {};

// Type-1, Type-2 (IDC 0), Type-4 (IDC 1), Type-9 (IDC 1), Type-14 (IDC 1),
// and a Type-11 entry at the end.
std::string everyKind(bool withType11 = true) {
  Tagged t9(9);
  t9.field(2, "1").field(3, "1").field(4, "S").field(10, "0");
  // Only the CNT entry exists for Type-11; no record bytes are joined for it.
  const std::string t1 =
      withType11 ? type1(cnt({{"2", "0"}, {"4", "1"}, {"9", "1"}, {"14", "1"}, {"11", "1"}}))
                 : type1(cnt({{"2", "0"}, {"4", "1"}, {"9", "1"}, {"14", "1"}}));
  return join({t1, type2("0"), binaryRecord(fingerprintHeader(1, 0, {1}, 1, 4, 2, 0), "IMAGE"), t9,
               taggedImage(14, "1", "I")});
}

TEST_F(MessagesTest, EveryRefusalVerbatim) {
  struct Case {
    int type, idc, field;
    const char* name;
    std::string message;
  };
  // Each case gives type, IDC, field number, field name and the exact text lastError must return.
  // By number, Type-1 refuses 0, negatives, LEN (1), CNT (3) and the table's row count, one past
  // its last row; by name it resolves LEN and CNT to 1 and 3 first. Type-2 refuses fields 1, 2 and
  // 16384 even for an IDC it lacks; Type-9 and Type-14 report a missing IDC as a read failure;
  // Type-4 has one text for any bad name or number.
  const std::vector<Case> cases = {
      {3, 1, 3, "", "Error: Record Type-3 was not found in NIST file.\nUnable to Read Record"},
      {18, 1, 3, "", "Error: Record Type-18 was not found in NIST file.\nUnable to Read Record"},
      {0, 1, 3, "", "Error: Record Type-0 was not found in NIST file.\nUnable to Read Record"},
      {11, 1, 3, "", "Error: record_type_number = 11is not supported"},
      {1, 0, -1, "NOPE",
       "Error: Type-1 record with name NOPE was not found in NIST file.\nUnable to Insert Type1 "
       "Record"},
      {1, 0, -1, "LEN",
       "Error: Type-1 record with record_field_number = 1 is invalid.\nUnable to Insert Type-1 "
       "Record"},
      {1, 0, -1, "CNT",
       "Error: Type-1 record with record_field_number = 3 is invalid.\nUnable to Insert Type-1 "
       "Record"},
      {1, 0, 1, "",
       "Error: Type-1 record with record_field_number = 1 is invalid.\nUnable to Insert Type-1 "
       "Record"},
      {1, 0, 3, "",
       "Error: Type-1 record with record_field_number = 3 is invalid.\nUnable to Insert Type-1 "
       "Record"},
      {1, 0, 0, "",
       "Error: Type-1 record with record_field_number = 0 is invalid.\nUnable to Insert Type-1 "
       "Record"},
      {1, 0, -7, "",
       "Error: Type-1 record with record_field_number = -7 is invalid.\nUnable to Insert Type-1 "
       "Record"},
      {1, 0, trelvo::moduleFile().type1.table.rows(), "",
       "Error: Type-1 record with record_field_number = " +
           std::to_string(trelvo::moduleFile().type1.table.rows()) +
           " is invalid.\nUnable to Insert Type-1 Record"},
      {2, 0, -1, "NOPE",
       "Error: Type-2 record with name NOPE was not found in NIST file.\nUnable to Insert Type2 "
       "Record"},
      {2, 0, 1, "",
       "Error: Type-2 record with supplied record_field_number 1 number is invalid.\nUnable to "
       "Insert Type2 Record"},
      {2, 0, 16384, "",
       "Error: Type-2 record with supplied record_field_number 16384 number is invalid.\nUnable to "
       "Insert Type2 Record"},
      {2, 5, 2, "",
       "Error: Type-2 record with supplied record_field_number 2 number is invalid.\nUnable to "
       "Insert Type2 Record"},
      {9, 4, 3, "",
       "Error: Type-9 record with supplied IDC (Image Designation Character) = 4 was not found in "
       "NIST file.\n"
       "Unable to Read Type-9 Record"},
      {9, 1, -1, "NOPE",
       "Error: Type-9 record with name NOPE was not found in NIST file.\nUnable to Insert Type9 "
       "Record"},
      {9, 1, 999, "",
       "Error: Type-9 record with supplied record_field_number 999 number is invalid.\nUnable to "
       "Insert Type9 Record"},
      {14, 2, 3, "",
       "Error: Type-14 record with supplied IDC (Image Designation Character) = 2 was not found in "
       "NIST file.\n"
       "Unable to Read Type-14 Record"},
      {14, 1, -1, "NOPE",
       "Error: Type-14 record with name NOPE was not found in NIST file.\nUnable to Insert Type14 "
       "Record"},
      {14, 1, 1, "",
       "Error: Type-14 record with supplied record_field_number 1 number is invalid.\nUnable to "
       "Insert Type14 Record"},
      {14, 1, 999, "",
       "Error: Type-14 record with supplied record_field_number 999 number is invalid.\nUnable to "
       "Insert Type14 Record"},
      // By name, the number passed is -1.
      {14, 1, -1, "LEN",
       "Error: Type-14 record with supplied record_field_number -1 number is invalid.\nUnable to "
       "Insert Type14 Record"},
      {2, 0, -1, "LEN",
       "Error: Type-2 record with supplied record_field_number -1 number is invalid.\nUnable to "
       "Insert Type2 Record"},
      {2, 7, -1, "LEN",
       "Error: Type-2 record with supplied record_field_number -1 number is invalid.\nUnable to "
       "Insert Type2 Record"},
      {4, 3, 6, "",
       "Error: Type-4 record with supplied IDC (Image Designation Character) = 3 was not found in "
       "NIST file.\n"
       "Unable to Read Type-4 Record"},
      {4, 1, 9, "NOPE",
       "Error: Type-4 record supplied record_field_name or record_field_number is invalid"},
      {4, 1, -1, "LEN",
       "Error: Type-4 record supplied record_field_name or record_field_number is invalid"},
  };
  SetTrelvoErrorReportMode(0);
  ASSERT_EQ(load(everyKind()), 1);
  // The loaded bytes, which each refusal must leave unchanged.
  const std::string before = fileBytes();
  for (const Case& c : cases) {
    // Every refusal returns 0, the same value a Type-2 insert at IDC 0 returns, so the message is
    // what tells them apart.
    EXPECT_EQ(InsertRecordTxtField(c.type, c.idc, c.field, c.name, "V"), 0) << c.message;
    EXPECT_EQ(lastError(), c.message);
    EXPECT_EQ(fileBytes(), before) << c.message;
  }
  // The same texts through the error box, one report per refusal.
  const std::string box = reportsDuring([] { InsertRecordTxtField(11, 1, 3, nullptr, nullptr); });
  EXPECT_EQ(box, "Trelvo Error: Error: record_type_number = 11is not supported\n");
}

TEST_F(MessagesTest, WithoutAFile) {
  // A fresh library state is not available in-process; the fresh-process
  // tests cover the very first call. Here a failed load leaves no file.
  load("");
  // Unary + turns each captureless lambda into a plain function pointer, so the braced list has a
  // single element type for the loop.
  for (auto call :
       {+[] { return InsertRecordTxtField(2, 0, 3, "", "V"); }, +[] { return DeleteRecord(2, 0); },
        +[] { return WriteNISTToFile("/tmp/x.an2"); }}) {
    // With no file loaded each call returns 0 and leaves kNoFile.
    EXPECT_EQ(call(), 0);
    EXPECT_EQ(lastError(), kNoFile);
  }
}

TEST_F(MessagesTest, NullNameAndValueAreEmptyTexts) {
  ASSERT_EQ(load(everyKind(false)), 1);
  // A null name with field 5 given sets 2.005 by number; the null value writes an empty field, and
  // 0 is the Type-2 IDC, not a failure, as kOk shows.
  EXPECT_EQ(InsertRecordTxtField(2, 0, 5, nullptr, nullptr), 0);
  EXPECT_EQ(lastError(), kOk);
  EXPECT_EQ(value(2, 0, 5), "");
  EXPECT_NE(fileBytes().find(std::string("2.005:") + GS), std::string::npos);
  // Looked up by name, a null name is an empty text, which leaves two spaces in the message.
  EXPECT_EQ(InsertRecordTxtField(14, 1, -1, nullptr, "V"), 0);
  EXPECT_EQ(lastError(),
            "Error: Type-14 record with name  was not found in NIST file.\nUnable to Insert Type14 "
            "Record");
}

}  // namespace
}  // namespace writer_test
