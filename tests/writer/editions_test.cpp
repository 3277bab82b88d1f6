// Files of the 2011 and 2013 editions: records the library steps over stay
// byte for byte and listed through every rebuild, and Type-1 fields 16 to 18
// are set like the others.
#include "writer_support.h"

namespace writer_test {
namespace {

class EditionsTest : public CoreTest {};

TEST_F(EditionsTest, SteppedOverRecordsSurviveEveryEdit) {
  // Field 999 of this Type-20 record holds FS and GS, so the record can be found only by its LEN,
  // not by looking for separators.
  Tagged t20(20);
  t20.field(2, "5").field(3, "SRC").field(999, std::string("DATA") + FS + GS + "MORE");
  const std::string twenty = t20.bytes();
  SetTrelvoErrorReportMode(0);
  // CNT lists Type-2 IDC 0, Type-20 IDC 5 and Type-14 IDC 1, in the order the records are joined.
  ASSERT_EQ(load(join({type1(cnt({{"2", "0"}, {"20", "5"}, {"14", "1"}})), type2("0"), twenty,
                       taggedImage(14, "1", "IMAGE")})),
            1);
  ASSERT_EQ(ReadNumberOfRecords(14), 1);  // the Type-20 record was stepped over
  const std::string listed = std::string("20") + US + "5";
  // After each edit the Type-20 bytes must still appear whole, CNT must still list them, and the
  // layout checker must find no fault.
  auto check = [&](const char* what) {
    const std::string bytes = fileBytes();
    EXPECT_NE(bytes.find(twenty), std::string::npos) << what;
    EXPECT_NE(cntNow().find(listed), std::string::npos) << what;
    EXPECT_EQ(faults(bytes), "") << what;
  };
  InsertRecordTxtField(2, 0, 5, "", "EDITED");
  EXPECT_EQ(value(2, 0, 5), "EDITED");
  check("field set");
  // The created record's IDC, 2, is one past the larger of the Type-2 and Type-14 IDCs 0 and 1;
  // neither the 9 asked for nor the Type-20 entry's 5 decides it, and the final CNT lists it as
  // 2<US>2.
  EXPECT_EQ(InsertRecordTxtField(2, 9, 5, "", "NEW"), 2);
  check("record created");
  EXPECT_EQ(InsertRecordTxtField(14, 1, 20, "", "C"), 1);
  check("image record field set");
  EXPECT_EQ(DeleteRecord(14, 1), 1);
  check("record deleted");
  EXPECT_EQ(sep(cntNow()), sep(std::string("1") + US + "3" + RS + "2" + US + "0" + RS + listed +
                               RS + "2" + US + "2"));
}

TEST_F(EditionsTest, Type1FieldsOfTheCurrentEditions) {
  ASSERT_EQ(CreateNewNISTFile(), 1);
  // Rows are field numbers 0 to 18, so 18 is the last field that can be set and 19 is refused
  // below.
  const int rows = trelvo::moduleFile().type1.table.rows();
  ASSERT_EQ(rows, 19);  // fields 16 to 18 of the current editions
  EXPECT_EQ(InsertRecordTxtField(1, 0, 16, "", "APS"), 1);
  // By name: number -1 with ANM resolves to field 17.
  EXPECT_EQ(InsertRecordTxtField(1, 0, -1, "ANM", "AGENCY"), 1);
  EXPECT_EQ(InsertRecordTxtField(1, 0, 18, "", "GNS"), 1);
  EXPECT_EQ(value(1, 0, 16), "APS");
  EXPECT_EQ(value(1, 0, 17), "AGENCY");
  EXPECT_EQ(value(1, 0, 18), "GNS");
  const std::string bytes = fileBytes();
  EXPECT_NE(bytes.find(std::string("1.012:19.69") + GS + "1.016:APS" + GS + "1.017:AGENCY" + GS +
                       "1.018:GNS" + FS),
            std::string::npos)
      << sep(bytes);
  EXPECT_EQ(faults(bytes), "");
  EXPECT_EQ(InsertRecordTxtField(1, 0, 19, "", "X"), 0);
  EXPECT_EQ(lastError(),
            "Error: Type-1 record with record_field_number = 19 is invalid.\nUnable to Insert "
            "Type-1 Record");
}

}  // namespace
}  // namespace writer_test
