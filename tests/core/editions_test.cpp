// Files of the 2011 and 2013 editions: the Type-1 fields 16 to 18, unknown
// Type-1 fields, records of types the library does not parse stepped over
// (and kept in the list of unparsed records), and a real file of the 2011
// edition checked against a split of its bytes written here.
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "api/module.h"
#include "test_support.h"

namespace nist_test {
namespace {

// The messages the error box writes for `texts`, in order.
std::string boxed(std::initializer_list<std::string> texts) {
  std::string out;
  for (const std::string& text : texts) out += "Trelvo Error: " + text + "\n";
  return out;
}

const std::string kInvalidType1Tag = "Error: Type-1 record invalid tag = ";

// A Type-1 record listing `entries`, with `extra` fields (number, value)
// after its ordinary ones.
Tagged header(std::initializer_list<CntEntry> entries,
              std::vector<std::pair<int, std::string>> extra = {}) {
  Tagged t = type1(cnt(entries));
  for (auto& [number, value] : extra) t.field(number, value);
  return t;
}

// A tagged record of a type the library does not read: LEN, IDC, one field.
Tagged foreign(int type, const std::string& idc) {
  Tagged t(type);
  t.field(2, idc).field(3, "DATA");
  return t;
}

struct EditionCase {
  const char* name;
  std::string file;
  std::string messages;  // everything reported during the load, in order
  int type2_records;
  int type14_records;
  // Type, IDC and offset (kAnywhere: not checked) of every record the load
  // could not read, in file order.
  std::vector<std::array<int, 3>> unread;
  // Type and IDC of the records read as generic tagged records.
  std::vector<std::array<int, 2>> generic = {};
};

constexpr int kAnywhere = -2;

std::vector<EditionCase> editionCases() {
  const std::string t2 = type2("00");
  const std::string t14 = taggedImage(14, "1", "image");
  const auto both = {CntEntry{"2", "00"}, CntEntry{"14", "1"}};
  std::vector<EditionCase> cases;
  for (int field : {16, 17, 18}) {
    const std::string h = header(both, {{field, "VALUE"}});
    cases.push_back({field == 16   ? "EndsWithAps"
                     : field == 17 ? "EndsWithAnm"
                                   : "EndsWithGns",
                     join({h, t2, t14}),
                     "",
                     1,
                     1,
                     {}});
  }
  {
    const std::string h = header(both, {{19, "X"}});
    // A field beyond the table's rows is kept by number.
    cases.push_back({"EndsWithField19", join({h, t2, t14}), "", 1, 1, {}});
  }
  {
    const std::string h = header(both, {{19, "X"}, {13, "DOM"}});
    cases.push_back({"Field19InTheMiddle", join({h, t2, t14}), "", 1, 1, {}});
  }
  {
    const std::string h = header(both, {{0, "X"}, {13, "DOM"}});
    cases.push_back(
        {"Field0InTheMiddle", join({h, t2, t14}), boxed({kInvalidType1Tag + "0"}), 1, 1, {}});
  }
  {
    const std::string h = header({{"2", "00"}, {"20", "5"}, {"14", "1"}});
    const std::string t20 = foreign(20, "5");
    cases.push_back(
        {"Type20BetweenType2AndType14", join({h, t2, t20, t14}), "", 1, 1, {}, {{{20, 5}}}});
  }
  {
    const std::string h = header({{"11", "3"}, {"14", "1"}});
    cases.push_back(
        {"TaggedType11BeforeType14", join({h, foreign(11, "3"), t14}), "", 0, 1, {}, {{{11, 3}}}});
  }
  {
    // Not its own LEN field first: nothing is read, the Type-14 parser
    // meets the unknown record's bytes.
    const std::string h = header({{"20", "5"}, {"14", "1"}});
    Tagged t20(20);
    t20.withoutLen().field(2, "5").field(1, "30");
    cases.push_back({"UnknownRecordWithoutLeadingLen",
                     join({h, t20, t14}),
                     boxed({"Error: Unknown Record Type (20) found in NIST file.",
                            "Error: Type-14 invalid message type = 20",
                            "Error: unable to decode Record Type = 14, IDC = 1\nExiting.."}),
                     0,
                     0,
                     {{20, 5, static_cast<int>(h.size())}, {14, 1, kAnywhere}}});
  }
  {
    const std::string h = header({{"2", "00"}, {"20", "5"}, {"14", "1"}});
    const std::string t20 = foreign(20, "5").lenDelta(1000);
    cases.push_back({"LenBeyondTheEndOfTheData",
                     join({h, t2, t20, t14}),
                     boxed({"Error: Unknown Record Type (20) found in NIST file.",
                            "Error: Type-14 invalid message type = 20",
                            "Error: unable to decode Record Type = 14, IDC = 1\nExiting.."}),
                     1,
                     0,
                     {{20, 5, static_cast<int>(h.size() + t2.size())}, {14, 1, kAnywhere}}});
  }
  {
    // Type-11 whose bytes are not its own tagged record: the old rule.
    const std::string h = header({{"2", "00"}, {"11", "3"}, {"14", "1"}});
    cases.push_back({"Type11NotTagged",
                     join({h, t2, std::string("\x00\x00\x00\x10", 4), t14}),
                     boxed({"Error: unable to decode Record Type = 11, IDC = 3\nExiting.."}),
                     1,
                     0,
                     {{11, 3, static_cast<int>(h.size() + t2.size())}, {14, 1, -1}}});
  }
  return cases;
}

class EditionsTest : public CoreTest, public testing::WithParamInterface<EditionCase> {};

TEST_P(EditionsTest, LoadsEveryRecordItCanRead) {
  const EditionCase& c = GetParam();
  EXPECT_EQ(reportsDuring([&] { ASSERT_EQ(load(c.file), 1); }), c.messages);
  ASSERT_EQ(CheckIfRecordTypeExists(1), 1) << lastError();
  EXPECT_EQ(ReadNumberOfRecords(2), c.type2_records);
  EXPECT_EQ(ReadNumberOfRecords(14), c.type14_records);
  if (c.type14_records) {
    const unsigned char* image = ReadRecordBinaryField(14, 1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image), 5), "image");
  }
  ASSERT_EQ(ReadNumberOfUnparsedRecords(), static_cast<int>(c.unread.size()));
  for (std::size_t i = 0; i < c.unread.size(); ++i) {
    int type = 0, idc = 0, offset = 0, length = 7;
    ASSERT_EQ(ReadUnparsedRecordInfo(static_cast<int>(i) + 1, &type, &idc, &offset, &length), 1);
    EXPECT_EQ(type, c.unread[i][0]);
    EXPECT_EQ(idc, c.unread[i][1]);
    if (c.unread[i][2] != kAnywhere) {
      EXPECT_EQ(offset, c.unread[i][2]);
    }
    EXPECT_EQ(length, 0);
  }
  // Records of types without a layout, written as tagged records, are read.
  for (const auto& [type, idc] : c.generic) {
    EXPECT_EQ(CheckIfRecordTypeExists(type), 1);
    EXPECT_EQ(ReadNumberOfRecords(type), 1);
    EXPECT_EQ(ReadIDCofRecord(type, 1), idc);
    EXPECT_EQ(value(type, idc, 3), "DATA");
    EXPECT_STREQ(ReadRecordTxtFieldName(type, idc, 2), "IDC");
  }
  for (const auto& u : c.unread) {
    if (u[0] == 11 && u[2] != -1) {
      EXPECT_EQ(CheckIfRecordTypeExists(11), 1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EditionsTest, testing::ValuesIn(editionCases()),
                         [](const auto& test) { return std::string(test.param.name); });

using EditionQueriesTest = CoreTest;

TEST_F(EditionQueriesTest, TypeOneFieldsSixteenToEighteen) {
  const std::string h = header({{"2", "00"}}, {{16,
                                                "ORG\x1F"
                                                "APS"},
                                               {17, "DAI\x1FORI"},
                                               {18, "GNS"}});
  ASSERT_EQ(load(join({h, type2("00")})), 1);
  const std::pair<const char*, const char*> rows[] = {{"APS",
                                                       "Application profile speci"
                                                       "fications"},
                                                      {"ANM", "Agency names"},
                                                      {"GNS", "Geographic name set"}};
  for (int field = 16; field <= 18; ++field) {
    const auto& [code, description] = rows[field - 16];
    EXPECT_EQ(str(ReadRecordTxtFieldName(1, 0, field)), code);
    EXPECT_EQ(str(ReadRecordTxtFieldDescription(1, 0, field, nullptr)), description);
    EXPECT_EQ(value(1, 0, field), valueByName(1, 0, code));
  }
  EXPECT_EQ(value(1, 0, 16),
            "ORG\x1F"
            "APS");
  EXPECT_EQ(value(1, 0, 18), "GNS");
  EXPECT_EQ(ReadRecordTxtField(1, 0, 19, nullptr), nullptr);
  EXPECT_EQ(lastError(),
            "Error: Type-1 record field number 19 is invalid.\nUnable to Read Type-1 Record");
  const std::string exported = str(ReadRecordExportedTxtFields(1, 0));
  EXPECT_NE(exported.find("\r\nDCS,\r\nAPS,ORG\x1F"
                          "APS\r\nANM,DAI\x1FORI\r\nGNS,GNS\r\n"),
            std::string::npos);
  EXPECT_EQ(std::count(exported.begin(), exported.end(), '\n'), 18);
}

TEST_F(EditionQueriesTest, UnparsedRecordInfoChecksItsArguments) {
  EXPECT_EQ(ReadNISTFromMemory("", 0), 1);
  EXPECT_EQ(ReadNumberOfUnparsedRecords(), 0);
  EXPECT_EQ(lastError(), kNoFile);
  const std::string h = header({{"20", "5"}});
  Tagged notTagged(20);
  notTagged.withoutLen().field(2, "5");
  ASSERT_EQ(load(join({h, notTagged})), 1);
  EXPECT_EQ(ReadNumberOfUnparsedRecords(), 1);
  EXPECT_EQ(lastError(), kOk);
  EXPECT_EQ(ReadUnparsedRecordInfo(1, nullptr, nullptr, nullptr, nullptr), 1);
  for (int index : {0, 2, -1}) {
    int type = 7;
    EXPECT_EQ(ReadUnparsedRecordInfo(index, &type, nullptr, nullptr, nullptr), 0) << index;
    EXPECT_EQ(type, 7);
    EXPECT_EQ(lastError(), "Error: there is no unparsed record number " + std::to_string(index) +
                               " in NIST file.")
        << index;
  }
}

// --- the real file of the 2011 edition ---

struct SplitRecord {
  int type;
  int idc;
  std::size_t offset;
  std::size_t length;
  std::map<int, std::string> fields;  // tagged records; 999 the image
  std::string image;                  // binary records: the bytes after the header
};

// The records of a file split by its own CNT and LENs alone: tagged LEN
// fields for tagged records, the 4-byte LEN of the binary ones.
std::vector<SplitRecord> splitFile(const std::string& file) {
  auto fieldsOf = [](const std::string& record, std::map<int, std::string>& out) {
    std::size_t pos = 0;
    while (pos < record.size()) {
      const std::size_t dot = record.find('.', pos);
      const std::size_t colon = record.find(':', dot);
      const int number = std::stoi(record.substr(dot + 1, colon - dot - 1));
      if (number == 999) {
        out[number] = record.substr(colon + 1, record.size() - colon - 2);
        return;
      }
      const std::size_t end = record.find_first_of(std::string{GS, FS}, colon);
      out[number] = record.substr(colon + 1, end - colon - 1);
      pos = end + 1;
    }
  };
  std::vector<SplitRecord> records;
  const std::size_t t1_end = file.find(FS) + 1;
  SplitRecord t1{1, -1, 0, t1_end, {}, {}};
  fieldsOf(file.substr(0, t1_end), t1.fields);
  records.push_back(t1);
  std::size_t pos = t1_end;
  const std::string cnt_text = t1.fields.at(3);
  std::size_t entry = cnt_text.find(RS);
  const std::map<int, std::size_t> binary_headers = {{4, 18}, {7, 33}, {8, 12}};
  while (entry != std::string::npos) {
    const std::size_t next = cnt_text.find(RS, entry + 1);
    const std::string e = cnt_text.substr(entry + 1, next - entry - 1);
    entry = next;
    SplitRecord r{
        std::stoi(e.substr(0, e.find(US))), std::stoi(e.substr(e.find(US) + 1)), pos, 0, {}, {}};
    if (binary_headers.count(r.type)) {
      r.length = (std::size_t{static_cast<unsigned char>(file[pos])} << 24) |
                 (std::size_t{static_cast<unsigned char>(file[pos + 1])} << 16) |
                 (std::size_t{static_cast<unsigned char>(file[pos + 2])} << 8) |
                 std::size_t{static_cast<unsigned char>(file[pos + 3])};
      const std::size_t h = binary_headers.at(r.type);
      r.image = file.substr(pos + h, r.length - h);
    } else {
      const std::size_t colon = file.find(':', pos);
      r.length = std::stoul(file.substr(colon + 1, file.find(GS, colon) - colon - 1));
      fieldsOf(file.substr(pos, r.length), r.fields);
    }
    records.push_back(r);
    pos += r.length;
  }
  EXPECT_EQ(pos, file.size());
  return records;
}

TEST_F(CoreTest, Edition2011FileReadsEveryRecordItParses) {
  SKIP_WITHOUT_CORPUS();
  const std::string file = readFile(corpusDir() / "2011" / "all-types.an2");
  ASSERT_FALSE(file.empty());
  const std::vector<SplitRecord> split = splitFile(file);
  ASSERT_EQ(split.size(), 20u);
  ASSERT_EQ(load(file), 1);
  const std::string load_status = lastError();

  for (const SplitRecord& r : split) {
    SCOPED_TRACE("Type-" + std::to_string(r.type) + " IDC " + std::to_string(r.idc));
    // Every record is read: those of types without a layout of their own as
    // generic tagged records.
    ASSERT_EQ(CheckIfRecordTypeExists(r.type), 1);
    const int idc = r.type == 1 ? 0 : r.idc;
    EXPECT_GT(ReadNextRecordTxtFieldNumber(r.type, idc, 0), 0);
    for (const auto& [number, text] : r.fields) {
      if (number == 999) continue;
      // Type-9 shows the vendor label of its extended fields in the FMT row.
      if (r.type == 9 && number == 4) continue;
      EXPECT_EQ(value(r.type, idc, number), text) << "field " << number;
    }
    const std::string image = r.fields.count(999) ? r.fields.at(999) : r.image;
    if (!image.empty()) {
      const int size = ReadSizeOfRecordBinaryField(r.type, idc);
      const unsigned char* bytes = ReadRecordBinaryField(r.type, idc);
      ASSERT_NE(bytes, nullptr) << lastError();
      EXPECT_EQ(static_cast<std::size_t>(size), image.size());
      EXPECT_TRUE(std::memcmp(bytes, image.data(), image.size()) == 0);
    }
  }
  EXPECT_EQ(ReadNumberOfRecords(20), 2);
  EXPECT_EQ(ReadNumberOfRecords(21), 2);
  EXPECT_EQ(ReadNumberOfUnparsedRecords(), 0);
  EXPECT_EQ(load_status, kOk);
}

}  // namespace
}  // namespace nist_test
