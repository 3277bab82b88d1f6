// Loading from disk and memory, and the walk over the CNT entries.
#include <unistd.h>

#include "api/module.h"
#include "test_support.h"

namespace nist_test {
namespace {

// Adds files on disk to the shared fixture; TearDown removes each file that tempFile wrote.
class LoadTest : public CoreTest {
 protected:
  // The index in files_ keeps paths unique within a test, and the process id separates parallel
  // test processes. Binary mode writes the bytes exactly as given.
  std::filesystem::path tempFile(const std::string& bytes) {
    auto path =
        std::filesystem::temp_directory_path() / ("trelvo-load-" + std::to_string(::getpid()) +
                                                  "-" + std::to_string(files_.size()) + ".an2");
    std::ofstream(path, std::ios::binary) << bytes;
    files_.push_back(path);
    return path;
  }
  void TearDown() override {
    for (const auto& p : files_) std::filesystem::remove(p);
  }
  std::vector<std::filesystem::path> files_;
};

// A second, different file: its Type-2 record has IDC 7.
std::string otherFile() { return join({type1(cnt({{"2", "7"}})), type2("7", "OTHER")}); }

TEST_F(LoadTest, FromFileReadsTheWholeFile) {
  const std::string bytes = standardFile();
  ASSERT_EQ(ReadNISTFromFile(tempFile(bytes).c_str()), 1);
  // The byte array size equals the file size, so the whole file was read and held.
  EXPECT_EQ(ReadSizeOfNISTByteArray(), static_cast<int>(bytes.size()));
  EXPECT_EQ(ReadNumberOfRecords(14), 1);
}

TEST_F(LoadTest, MissingFileKeepsThePreviousFile) {
  ASSERT_EQ(load(otherFile()), 1);
  // A failed file load returns 0 and keeps the file loaded before it, as the final query shows.
  // The message ends with the path on a line of its own.
  EXPECT_EQ(ReadNISTFromFile("/nonexistent/dir/file.an2"), 0);
  EXPECT_EQ(lastError(), "Error: file not found. Unable to read file:\n/nonexistent/dir/file.an2");
  EXPECT_EQ(ReadNISTFromFile(nullptr), 0);
  // A null path and a folder are refused the same way.
  EXPECT_EQ(ReadNISTFromFile(std::filesystem::temp_directory_path().c_str()), 0);  // a folder
  EXPECT_EQ(value(2, 7, 30), "OTHER");
}

// A file whose stated size is larger than what reading it gives: sysfs
// attribute files report a size of one page and deliver a few bytes.
std::string shortReadFile() {
  // Returns the first path whose stated size is larger than what readFile gets from it. An empty
  // result means no path qualifies, and the test skips.
  for (const char* path : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/kernel/profiling",
                           "/sys/power/state", "/sys/kernel/uevent_seqnum"}) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && std::filesystem::is_regular_file(path, ec) && size > readFile(path).size())
      return path;
  }
  return {};
}

TEST_F(LoadTest, ShortReadIsAFailureAndKeepsThePreviousFile) {
  const std::string path = shortReadFile();
  if (path.empty()) GTEST_SKIP() << "no file on this machine reads shorter than its stated size";
  ASSERT_EQ(load(otherFile()), 1);
  // Getting fewer bytes than the stated size counts as a read failure: 0 is returned and the
  // previous file stays held.
  EXPECT_EQ(ReadNISTFromFile(path.c_str()), 0);
  EXPECT_EQ(lastError(), "Error: reading file failed");
  EXPECT_EQ(value(2, 7, 30), "OTHER");
}

TEST_F(LoadTest, EmptyFileLeavesNoFile) {
  ASSERT_EQ(load(otherFile()), 1);
  // An empty file returns 1, unlike the failures above, but it replaces the previous file with
  // nothing. The Type-1 read error is recorded, and later queries report that no file is held.
  EXPECT_EQ(ReadNISTFromFile(tempFile("").c_str()), 1);
  EXPECT_EQ(lastError(), "Error reading Type-1 record: position >= buffer_length");
  EXPECT_EQ(ReadNumberOfRecords(2), 0);
  EXPECT_EQ(lastError(), kNoFile);
}

TEST_F(LoadTest, MemoryRefusesNullAndNegativeSizes) {
  struct Case {
    const char* data;
    int size;
    const char* message;
  };
  static const char bytes[] = "1.001:";
  // Both refusals return 0 and also drop the previous file, so afterwards the size is 0 and the
  // status says no file is held. A negative size is reported as a failed buffer allocation.
  for (const Case& c : {Case{nullptr, 10, "Error: no NIST data supplied (null pointer)"},
                        Case{bytes, -1, "Error: malloc for buffer failed"}}) {
    ASSERT_EQ(load(otherFile()), 1);
    EXPECT_EQ(ReadNISTFromMemory(c.data, c.size), 0);
    EXPECT_EQ(lastError(), c.message);
    EXPECT_EQ(ReadSizeOfNISTByteArray(), 0);
    EXPECT_EQ(lastError(), kNoFile);
  }
}

TEST_F(LoadTest, MemoryAcceptsThePointerItHandedOut) {
  const std::string bytes = standardFile();
  ASSERT_EQ(load(bytes), 1);
  const auto* own = reinterpret_cast<const char*>(ReadNISTByteArray());
  // The source here is the very buffer that the load replaces. Even so, the held bytes must equal
  // the original file and its records must still read.
  ASSERT_EQ(ReadNISTFromMemory(own, ReadSizeOfNISTByteArray()), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ReadNISTByteArray()),
                        static_cast<std::size_t>(ReadSizeOfNISTByteArray())),
            bytes);
  EXPECT_EQ(value(2, 0, 30), "DOE, JOHN");
  EXPECT_EQ(ReadIDCofRecord(14, 1), 1);
}

TEST_F(LoadTest, HostBufferIsCopied) {
  std::string bytes = otherFile();
  ASSERT_EQ(load(bytes), 1);
  // Overwriting the host's string after the load does not change the held file, so the library
  // reads from its own copy.
  std::fill(bytes.begin(), bytes.end(), 'x');
  EXPECT_EQ(value(2, 7, 30), "OTHER");
}

TEST_F(LoadTest, LoadLeavesTheStatusItFoundWhenNothingIsReported) {
  ASSERT_EQ(load(otherFile()), 1);
  ReadNumberOfRecords(18);
  const std::string before = lastError();
  // A load that reports nothing leaves the status as it found it; it does not reset it to OK.
  ASSERT_EQ(load(standardFile()), 1);
  EXPECT_EQ(lastError(), before);
}

// --- the record walk ---

using WalkTest = CoreTest;

TEST_F(WalkTest, TwoDigitAndThreeDigitTagsReadAlike) {
  // The prefixes give tags 1.01, 1.001 and 1.1, and all three read as the same fields. Likewise
  // 2.0030 reads as field 30. The Type-1 LEN must hold the record's true byte length.
  for (const char* form : {"1.0", "1.00", "1."}) {
    Tagged t1(1);
    t1.lenTag(std::string(form) + "1")
        .tag(std::string(form) + "2", "0400")
        .tag(std::string(form) + "3", cnt({{"2", "00"}}))
        .tag(std::string(form) + "9", "TCN-2");
    Tagged t2(2);
    t2.lenTag("2.1").tag("2.02", "00").tag("2.0030", "NAME");
    ASSERT_EQ(load(join({t1, t2})), 1) << form;
    EXPECT_EQ(value(1, 0, 9), "TCN-2") << form;
    EXPECT_EQ(value(1, 0, 1), std::to_string(t1.trueLength())) << form;
    EXPECT_EQ(value(2, 0, 30), "NAME") << form;
  }
}

TEST_F(WalkTest, NextRecordStartsWhereTypeTwoLenSays) {
  // LEN counts padding after the FS; the Type-14 record is found after it.
  Tagged t2 = type2("00");
  t2.trailing("PADDING");
  std::string reports;
  reports = reportsDuring([&] {
    load(join({type1(cnt({{"2", "00"}, {"14", "1"}})), t2, taggedImage(14, "1", "img")}));
  });
  EXPECT_EQ(reports, "");
  EXPECT_EQ(ReadIDCofRecord(14, 1), 1);
  EXPECT_EQ(value(2, 0, 30), "DOE, JOHN");
}

TEST_F(WalkTest, IdcZeroWrittenTwiceMatchesZero) {
  const std::string file =
      join({type1(cnt({{"2", "0"}, {"14", "1"}})), type2("00"), taggedImage(14, "1", "img")});
  // The CNT's "0" and the record's "00" compare as numbers, so no mismatch is reported. The record
  // keeps the text "00", and ReadIDCofRecord gives 0.
  EXPECT_EQ(reportsDuring([&] { load(file); }), "");
  EXPECT_EQ(ReadIDCofRecord(2, 1), 0);
  EXPECT_EQ(trelvo::moduleFile().lists[0].front()->idc, "00");
}

TEST_F(WalkTest, IdcMismatchIsReportedAndTheRecordKept) {
  const std::string file =
      join({type1(cnt({{"2", "00"}, {"14", "3"}})), type2("00"), taggedImage(14, "2", "img")});
  // A CNT IDC of 3 against a record IDC of 2 is reported, but the record is stored under its own
  // IDC, 2.
  EXPECT_EQ(
      reportsDuring([&] { load(file); }),
      "Trelvo Error: Error: Record Type = 14 Image designation character (IDC) = 2\n"
      "does not match IDC specified in\nType-1 record File content (CNT) field where IDC = 3\n");
  EXPECT_EQ(ReadNumberOfRecords(14), 1);
  EXPECT_EQ(ReadIDCofRecord(14, 1), 2);
}

TEST_F(WalkTest, TypeElevenStopsTheWalk) {
  const std::string file = join({type1(cnt({{"2", "00"}, {"11", "01"}, {"14", "1"}})), type2("00"),
                                 taggedImage(14, "1", "img")});
  // The walk stops at the Type-11 entry. The type counts as existing with no records, a zero count
  // of it is not an error, and the Type-14 record after it is never reached.
  EXPECT_EQ(reportsDuring([&] { load(file); }),
            "Trelvo Error: Error: unable to decode Record Type = 11, IDC = 01\nExiting..\n");
  EXPECT_EQ(CheckIfRecordTypeExists(11), 1);
  EXPECT_EQ(ReadNumberOfRecords(11), 0);
  EXPECT_EQ(lastError(), kOk);
  EXPECT_EQ(ReadIDCofRecord(11, 1), 0);
  EXPECT_EQ(ReadNumberOfRecords(2), 1);
  EXPECT_EQ(CheckIfRecordTypeExists(14), 0);
}

TEST_F(WalkTest, UnknownTypeReadsNothingAndTheWalkGoesOn) {
  const std::string file = join({type1(cnt({{"2", "00"}, {"18", "01"}, {"14", "1"}})), type2("00"),
                                 taggedImage(14, "1", "img")});
  // An unknown type is reported and skipped without reading any bytes for it. The walk goes on to
  // the Type-14 record, and the message remains the status after the load.
  EXPECT_EQ(reportsDuring([&] { load(file); }),
            "Trelvo Error: Error: Unknown Record Type (18) found in NIST file.\n");
  EXPECT_EQ(lastError(), "Error: Unknown Record Type (18) found in NIST file.");
  EXPECT_EQ(ReadIDCofRecord(14, 1), 1);
  EXPECT_EQ(CheckIfRecordTypeExists(18), 0);
}

TEST_F(WalkTest, EntriesWithoutANumericTypeAreUnknown) {
  const std::string t2 = type2("00");
  struct Case {
    const char* what;
    std::string cnt;
  };
  const std::string head = std::string("1") + US + "2" + RS;
  // Each CNT holds an entry whose type text is empty or not a number, and each is reported with
  // empty parentheses. The third case's first subfield has no US at all. In every case the Type-2
  // record is still read.
  for (const Case& c : {
           Case{"empty type", head + US + "5" + RS + "2" + US + "00"},
           Case{"letters only", head + "X" + US + "5" + RS + "2" + US + "00"},
           Case{"first subfield without US", std::string("3") + RS + "2" + US + "00"},
       }) {
    EXPECT_EQ(reportsDuring([&] {
                load(join({type1(c.cnt), t2}));
              }),
              "Trelvo Error: Error: Unknown Record Type () found in NIST file.\n")
        << c.what;
    EXPECT_EQ(ReadNumberOfRecords(2), 1) << c.what;
  }
  // An entry without its own US does not inherit the type of the entry before.
  const std::string tail = head + "2" + US + "00" + RS + "7";
  EXPECT_EQ(reportsDuring([&] {
              load(join({type1(tail), t2}));
            }),
            "Trelvo Error: Error: Unknown Record Type () found in NIST file.\n");
  EXPECT_EQ(ReadNumberOfRecords(2), 1);
}

// A Type-1 field without a row is reported and dropped wherever it stands:
// as the last field it no longer makes the file unreadable.
TEST_F(WalkTest, UnknownFieldOfTypeOne) {
  const std::string t2 = type2("00");
  // A field beyond the table's rows is kept by its number; field 0 has no
  // row at all and is reported.
  {  // as a middle field
    Tagged middle(1);
    // Field 19 is kept and named by its number, field 0 is reported and dropped, and the fields on
    // either side are still read.
    middle.field(2, "0400").field(3, cnt({{"2", "00"}})).field(19, "X").field(0, "Y").field(9, "TCN");
    EXPECT_EQ(reportsDuring([&] {
                load(join({middle, t2}));
              }),
              "Trelvo Error: Error: Type-1 record invalid tag = 0\n");
    EXPECT_EQ(ReadNumberOfRecords(2), 1);
    EXPECT_EQ(value(1, 0, 9), "TCN");
    EXPECT_EQ(value(1, 0, 19), "X");
    EXPECT_STREQ(ReadRecordTxtFieldName(1, 0, 19), "19");
  }
  {  // as the last field
    Tagged last(1);
    // Even with field 0 as the last field, the Type-1 record exists and the walk still reads the
    // Type-2 record.
    last.field(2, "0400").field(3, cnt({{"2", "00"}})).field(0, "X");
    EXPECT_EQ(reportsDuring([&] {
                load(join({last, t2}));
              }),
              "Trelvo Error: Error: Type-1 record invalid tag = 0\n");
    EXPECT_EQ(CheckIfRecordTypeExists(1), 1);
    EXPECT_EQ(ReadNumberOfRecords(2), 1);
  }
}

TEST_F(WalkTest, FileNotStartingWithTypeOne) {
  // A file whose first record is not Type-1 is reported, and no Type-1 record is stored. The
  // Type-1 query therefore fails with the not-found text.
  EXPECT_EQ(reportsDuring([&] {
              load(join({type2("00"), type1(cnt({{"2", "00"}}))}));
            }),
            "Trelvo Error: Error: Type-1 invalid message type = 2\n");
  EXPECT_EQ(CheckIfRecordTypeExists(1), 0);
  EXPECT_EQ(ReadNumberOfRecords(1), 0);
  EXPECT_EQ(lastError(), "Error: Record Type-1 was not found in NIST file.\nUnable to Read Record");
}

TEST_F(WalkTest, RefusedRecordIsNotComparedWithTheCnt) {
  // The Type-14 record starts with field 2: refused, so no IDC comparison
  // (which would name the Type-2 record's IDC as the Type-14 one's).
  Tagged t14(14);
  // Without LEN the Type-14 record is refused, so no IDC comparison is made. The type is marked
  // existing, but no record is stored.
  t14.withoutLen().field(2, "1").field(999, "img");
  EXPECT_EQ(reportsDuring([&] {
              load(join({type1(cnt({{"2", "00"}, {"14", "3"}})), type2("00"), t14}));
            }),
            "Trelvo Error: Error reading Type-14 record: first field is not 14.001 (LEN)\n"
            "Trelvo Error: Error: unable to decode Record Type = 14, IDC = 3\nExiting..\n");
  EXPECT_EQ(CheckIfRecordTypeExists(14), 1);
  EXPECT_EQ(ReadNumberOfRecords(14), 0);
}

TEST_F(WalkTest, NegativeLenNeverMovesThePositionBeforeTheRecord) {
  // A Type-2 LEN of -40 would put the next record 40 bytes before this one.
  Tagged t2 = type2("00");
  // With LEN -40 the next record would start 40 bytes before the Type-2 record. The checks below
  // require the Type-4 record to start no earlier than the Type-2 record, and its binary field to
  // fit within the held buffer.
  t2.lenText("-40");
  const std::string file =
      join({type1(cnt({{"2", "00"}, {"4", "1"}})), t2,
            binaryRecord(fingerprintHeader(1, 1, {2}, 1, 4, 4, 0), "0123456789012345")});
  load(file);
  ASSERT_EQ(ReadNumberOfRecords(4), 1);
  const auto& t4 = *trelvo::moduleFile().list(4)->front();
  EXPECT_GE(t4.record_start, trelvo::moduleFile().list(2)->front()->record_start);
  EXPECT_LE(ReadSizeOfRecordBinaryField(4, ReadIDCofRecord(4, 1)), ReadSizeOfNISTByteArray());
}

TEST_F(WalkTest, TagCutByTheEndOfTheDataStaysInsideTheBuffer) {
  // The file ends right after "14.999", without the colon.
  std::string t14 = Tagged(14).field(2, "1").withoutFs().bytes() + "14.999";
  const std::string file = join({type1(cnt({{"14", "1"}})), t14});
  ASSERT_EQ(load(file), 1);
  ASSERT_EQ(ReadNumberOfRecords(14), 1);
  const auto& t =
      dynamic_cast<const trelvo::TaggedImageRecord&>(*trelvo::moduleFile().list(14)->front());
  // The tag is cut before its colon, yet the image offset must stay at or before the end of the
  // data, and the binary field size is 0.
  EXPECT_LE(t.image_offset, static_cast<std::int64_t>(file.size()));
  EXPECT_EQ(ReadSizeOfRecordBinaryField(14, 1), 0);
}

TEST_F(WalkTest, EveryParserReportsAPositionAtTheEnd) {
  // For each type, including 99, the CNT lists a record that lies past the end of the data. The
  // parser reports the position error (a null pointer message for Type-9), then the walk reports
  // the decode failure. The type is marked existing, and the Type-2 record is kept.
  for (int type : {2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16, 17, 99}) {
    const std::string t = std::to_string(type);
    const std::string message =
        type == 9 ? "Error: NULL pointer to Type-9 record"
                  : "Error reading Type-" + t + " record: position >= buffer_length";
    EXPECT_EQ(reportsDuring([&] {
                load(join({type1(cnt({{"2", "00"}, {t, "1"}})), type2("00")}));
              }),
              "Trelvo Error: " + message +
                  "\nTrelvo Error: Error: unable to decode Record Type = " + t +
                  ", IDC = 1\nExiting..\n");
    EXPECT_EQ(CheckIfRecordTypeExists(type), 1) << t;
    EXPECT_EQ(ReadNumberOfRecords(2), 1) << t;
  }
}

TEST_F(WalkTest, TypeTwoEndsAtATagOfAnotherType) {
  Tagged t2 = type2("00", "CUT");
  // With no FS, the Type-2 record runs into the Type-14 tags. The parser stops at the first one
  // and reports it along with the decode failure. Field 30 is kept, and the walk ends before the
  // Type-14 record.
  t2.withoutFs();
  const std::string file =
      join({type1(cnt({{"2", "00"}, {"14", "1"}})), t2, taggedImage(14, "1", "img")});
  EXPECT_EQ(reportsDuring([&] { load(file); }),
            "Trelvo Error: Error: Type-2 invalid message type = 14\n"
            "Trelvo Error: Error: unable to decode Record Type = 2, IDC = 00\nExiting..\n");
  EXPECT_EQ(value(2, 0, 30), "CUT");
  EXPECT_EQ(CheckIfRecordTypeExists(14), 0);
}

TEST_F(WalkTest, RecordsBeforeAFailureStayQueryable) {
  Tagged broken(14);
  // Field 0 is an invalid tag in Type-14. The record is stored as far as it was read and the walk
  // stops there, so the second Type-14 record is never read. The Type-2 record still answers
  // queries.
  broken.field(2, "1").field(0, "x").field(999, "img");
  const std::string file = join({type1(cnt({{"2", "00"}, {"14", "1"}, {"14", "2"}})), type2("00"),
                                 broken, taggedImage(14, "2", "img")});
  EXPECT_EQ(reportsDuring([&] { load(file); }),
            "Trelvo Error: Error: Type-14 record invalid tag = 0\n"
            "Trelvo Error: Error: unable to decode Record Type = 14, IDC = 1\nExiting..\n");
  EXPECT_EQ(ReadNumberOfRecords(14), 1);  // the broken record, stored as far as read
  EXPECT_EQ(ReadIDCofRecord(14, 1), 1);
  EXPECT_EQ(value(2, 0, 30), "DOE, JOHN");
}

}  // namespace
}  // namespace nist_test
