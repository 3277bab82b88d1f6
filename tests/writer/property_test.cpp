// Random edits (set, insert and clear fields of records of every type,
// create Type-2 records, patch binary headers, delete records) on files
// built here and on the corpus files. After every edit the file is read
// again by the independent layout checker: every LEN is its record's
// length, the CNT lists exactly the records in file order, the records the
// edit did not touch keep their bytes, the library parsed it without a new
// error, and its queries return what was written.
#include <cstdio>
#include <random>

#include "writer_support.h"

namespace writer_test {
namespace {

using layout_check::File;
using layout_check::Record;

// Types with tagged text fields, which setField edits through InsertRecordTxtField.
bool isTagged(int type) {
  return type == 1 || type == 2 || type == 9 || type == 10 || (type >= 13 && type <= 17) ||
         type == 99;
}
// Types 3 to 8 have fixed binary headers, which patchHeader edits by offset.
bool isBinary(int type) { return type >= 3 && type <= 8; }
// Types 2 to 17 and 99, without 11 and 12: the types deleteRecord picks from.
bool hasList(int type) {
  return type >= 2 && type <= 99 && type != 11 && type != 12 && (type <= 17 || type == 99);
}

// The IDC the library matches: byte 4 of a binary record, after its four-byte LEN; field 2 of a
// tagged one, or 1 when that field is missing or not all digits.
int idcOf(const Record& r) {
  if (isBinary(r.type)) return static_cast<unsigned char>(r.bytes[4]);
  const auto it = r.fields.find(2);
  if (it == r.fields.end() || !layout_check::allDigits(it->second)) return 1;
  return std::stoi(it->second);
}

// The record the library finds by (type, IDC): the first of its type.
std::size_t firstWithIdc(const File& file, int type, int idc) {
  // Index 0 is the Type-1 record, so 0 also serves as none found.
  for (std::size_t i = 1; i < file.records.size(); ++i)
    if (file.records[i].type == type && idcOf(file.records[i]) == idc) return i;
  return 0;
}

// Drives random edits on the loaded file, keeping in file_ the checker's reading after the last
// edit, which each next edit is compared against.
class RandomEdits {
 public:
  RandomEdits(std::string name, unsigned seed) : name_(std::move(name)), rng_(seed) {}

  // Applies `count` edits to the loaded file; the first failed check ends it.
  void run(int count) {
    // The status the file's own parse leaves (files with records of unknown
    // types report them on every parse).
    ReadSizeOfNISTByteArray();
    // Reloading from the library's own bytes makes baseline_ the status that a plain parse of this
    // file leaves.
    ASSERT_EQ(load(fileBytes()), 1);
    baseline_ = lastError();
    file_ = layout_check::check(fileBytes());
    ASSERT_EQ(faults(fileBytes()), "") << name_ << " before any edit";
    // HasFailure ends the loop at the first failed check, since file_ would no longer match the
    // bytes.
    for (step_ = 0; step_ < count && !testing::Test::HasFailure(); ++step_) {
      // Of 100 kinds: 45 set a field, 10 clear one, 15 create a Type-2 record, 15 patch a binary
      // header and 15 delete a record.
      const int kind = pick(0, 99);
      if (kind < 45)
        setField(false);
      else if (kind < 55)
        setField(true);
      else if (kind < 70)
        createType2();
      else if (kind < 85)
        patchHeader();
      else
        deleteRecord();
    }
    // Most steps find something to edit.
    EXPECT_GT(applied_, count / 2) << name_;
    std::printf("%s: %d edits, %zu records at the end\n", name_.c_str(), applied_,
                file_.records.size());
  }

 private:
  // Both bounds are inclusive.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

  std::string where() const {
    return name_ + " step " + std::to_string(step_) + " (" + what_ + ")";
  }

  std::string randomValue() {
    // One value in ten is 100 to 2500 characters long, the rest 0 to 12; each character is RS or
    // US with a chance of 1 in 41 each, else printable ASCII, so a value never holds GS or FS.
    const int size = pick(0, 9) == 0 ? pick(100, 2500) : pick(0, 12);
    std::string v;
    for (int i = 0; i < size; ++i) {
      const int c = pick(0, 40);
      v += c == 0 ? RS : c == 1 ? US : static_cast<char>(pick(0x20, 0x7E));
    }
    return v;
  }

  // Checks what every edit must leave and returns the new reading.
  File checkAfter(bool parsed) {
    const std::string bytes = fileBytes();
    File after = layout_check::check(bytes);
    std::string found;
    for (const auto& f : after.faults) found += f + "\n";
    EXPECT_EQ(found, "") << where();
    // A file whose own parse reports something (records of unknown types)
    // may report it again; nothing else.
    if (!parsed || lastError() != baseline_) {
      EXPECT_EQ(lastError(), kOk) << where();
    }
    std::map<int, int> counts;
    for (std::size_t i = 1; i < after.records.size(); ++i) ++counts[after.records[i].type];
    // Each list the library keeps must hold as many records as the checker found of that type.
    for (int type : trelvo::layout::kListTypes)
      EXPECT_EQ(static_cast<int>(trelvo::moduleFile().list(type)->size()), counts[type])
          << where() << " type " << type;
    return after;
  }

  // skipBefore and skipAfter index the record edited, removed or added, with 0 for none;
  // type1Changes lets the Type-1 LEN and CNT differ.
  void expectUnchanged(const File& before, const File& after, std::size_t skipBefore,
                       std::size_t skipAfter, bool type1Changes) {
    // Records other than the edited one, in order, byte for byte.
    std::vector<const Record*> a, b;
    for (std::size_t i = 1; i < before.records.size(); ++i)
      if (i != skipBefore) a.push_back(&before.records[i]);
    for (std::size_t i = 1; i < after.records.size(); ++i)
      if (i != skipAfter) b.push_back(&after.records[i]);
    ASSERT_EQ(a.size(), b.size()) << where();
    for (std::size_t i = 0; i < a.size(); ++i)
      ASSERT_TRUE(a[i]->bytes == b[i]->bytes)
          << where() << ": record " << i << " of type " << a[i]->type << " changed";
    // Only setField on the Type-1 record passes 0, 0 and false.
    if (skipBefore == 0 && skipAfter == 0 && !type1Changes)
      return;  // the Type-1 record is the one edited
    if (!type1Changes) {
      ASSERT_TRUE(before.records[0].bytes == after.records[0].bytes)
          << where() << ": Type-1 changed";
    } else {
      auto fields = before.records[0].fields, now = after.records[0].fields;
      fields.erase(1), fields.erase(3), now.erase(1), now.erase(3);
      EXPECT_EQ(fields, now) << where() << ": Type-1 fields besides LEN and CNT changed";
    }
  }

  std::vector<std::size_t> recordsWhere(bool (*test)(int)) const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < file_.records.size(); ++i)
      if (test(file_.records[i].type)) out.push_back(i);
    return out;
  }

  void setField(bool clear) {
    // The Type-1 record is always tagged, so this list is never empty.
    const auto tagged = recordsWhere(isTagged);
    const std::size_t target =
        tagged[static_cast<std::size_t>(pick(0, static_cast<int>(tagged.size()) - 1))];
    const Record& r = file_.records[target];
    const int idc = target == 0 ? 0 : idcOf(r);
    // The library edits the first record with this type and IDC; later duplicates are left out.
    if (target != 0 && firstWithIdc(file_, r.type, idc) != target) return;  // not reachable by IDC
    // Field numbers are drawn below these limits, and Type-2 numbers are further capped at 400
    // below: Type-2 draws 3 to 400, and Type-9 draws 3 to 998.
    const int rows = r.type == 1   ? trelvo::moduleFile().type1.table.rows()
                     : r.type == 2 ? 16384
                                   : 999;
    int field;
    std::vector<int> present;
    for (const auto& [n, v] : r.fields)
      if (n >= 3) present.push_back(n);
    // Clearing needs a present field above 2; a set picks one half the time, otherwise any number
    // from 3.
    if (clear || (pick(0, 1) == 0 && !present.empty())) {
      if (present.empty()) return;
      field = present[static_cast<std::size_t>(pick(0, static_cast<int>(present.size()) - 1))];
    } else {
      field = pick(3, std::min(rows - 1, r.type == 2 ? 400 : rows - 1));
    }
    // Type-1 field 3 is CNT, which is refused, so field 4 is set in its place.
    if (r.type == 1 && field == 3) field = 4;
    const std::string value = clear ? std::string() : randomValue();
    what_ = "set " + std::to_string(r.type) + "." + std::to_string(field) + " of IDC " +
            std::to_string(idc);
    const int result = InsertRecordTxtField(r.type, idc, field, "", value.c_str());
    // Type-2 inserts return the record's IDC; the others return 1.
    EXPECT_EQ(result, r.type == 2 ? idc : 1) << where() << ": " << lastError();
    const File after = checkAfter(true);
    ASSERT_EQ(after.records.size(), file_.records.size()) << where();
    expectUnchanged(file_, after, target, target, false);
    const Record& changed = after.records[target];
    auto fields = r.fields, now = changed.fields;
    // A cleared field stays in the record with an empty value.
    ASSERT_TRUE(now.count(field)) << where();
    EXPECT_TRUE(now[field] == value) << where();
    // Only LEN and the set field may differ.
    fields.erase(1), fields.erase(field), now.erase(1), now.erase(field);
    EXPECT_EQ(fields, now) << where() << ": other fields of the record changed";
    if (r.has_image) {
      // The image runs from the T.999: tag to the end of the record.
      const auto image = [](const Record& x) {
        return x.bytes.substr(x.bytes.find(std::to_string(x.type) + ".999:"));
      };
      EXPECT_TRUE(image(r) == image(changed)) << where() << ": image bytes changed";
    }
    if (!(r.type == 9 && field == 4)) {  // Type-9 row 4 names the vendor block when there is one
      EXPECT_TRUE(value == str(ReadRecordTxtField(r.type, idc, field, nullptr))) << where();
    }
    file_ = after;
    ++applied_;
  }

  void createType2() {
    // The expected IDC is one past the largest IDC among listed types 2 to 17 and 99, leaving out
    // 12; in everyType that largest is 99, so the first record created gets 100.
    int largest = -1;
    for (const auto& [type, idc] : file_.cnt) {
      const int t = std::stoi(type);
      if (t >= 2 && (t <= 17 || t == 99) && t != 12) largest = std::max(largest, std::stoi(idc));
    }
    // Half the time the field is 3 to 40, else 3 to 16383, just below the 16384 that Type-2
    // refuses.
    const int field = pick(3, pick(0, 1) ? 40 : 16383);
    const std::string value = randomValue();
    what_ = "create Type-2 with field " + std::to_string(field);
    // The IDC asked for is not the one the record gets; the result is.
    const int result = InsertRecordTxtField(2, 1000000 + step_, field, "", value.c_str());
    EXPECT_EQ(result, largest + 1) << where() << ": " << lastError();
    const File after = checkAfter(true);
    ASSERT_EQ(after.records.size(), file_.records.size() + 1) << where();
    // The new record comes last; Type-1 may change only in LEN and CNT.
    expectUnchanged(file_, after, 0, after.records.size() - 1, true);
    const Record& added = after.records.back();
    EXPECT_EQ(added.type, 2) << where();
    EXPECT_EQ(idcOf(added), result) << where();
    EXPECT_TRUE(str(ReadRecordTxtField(2, result, field, nullptr)) == value) << where();
    file_ = after;
    ++applied_;
  }

  void patchHeader() {
    const auto binary = recordsWhere(isBinary);
    // Without binary records, a Type-2 record is created instead.
    if (binary.empty()) return createType2();
    const std::size_t target =
        binary[static_cast<std::size_t>(pick(0, static_cast<int>(binary.size()) - 1))];
    const Record& r = file_.records[target];
    const int idc = idcOf(r);
    if (firstWithIdc(file_, r.type, idc) != target) return;
    // (field number, offset, size) of a numeric header field.
    struct F {
      int number, offset, size;
    };
    // Each entry gives a numeric header field's number, its byte offset in the record and its
    // width, 1 or 2 bytes, big-endian.
    static const std::vector<F> fingerprint = {
        {3, 5, 1}, {5, 12, 1}, {6, 13, 2}, {7, 15, 2}, {8, 17, 1}};
    static const std::vector<F> user = {{3, 5, 1}, {4, 6, 1}, {7, 28, 2}, {8, 30, 2}, {9, 32, 1}};
    static const std::vector<F> signature = {
        {3, 5, 1}, {4, 6, 1}, {5, 7, 1}, {6, 8, 2}, {7, 10, 2}};
    // Type-7 and Type-8 have layouts of their own; types 3 to 6 share the fingerprint one.
    const auto& table = r.type == 7 ? user : r.type == 8 ? signature : fingerprint;
    const F f = table[static_cast<std::size_t>(pick(0, static_cast<int>(table.size()) - 1))];
    // The number fits the field's width: 0 to 255 or 0 to 65535.
    const int number = pick(0, f.size == 1 ? 255 : 65535);
    const std::string value = std::to_string(number);
    what_ = "patch " + std::to_string(r.type) + " field " + std::to_string(f.number);
    EXPECT_EQ(InsertRecordTxtField(r.type, idc, f.number, "", value.c_str()), 1)
        << where() << lastError();
    const File after = checkAfter(false);
    expectUnchanged(file_, after, target, target, false);
    const Record& changed = after.records[target];
    EXPECT_EQ(layout_check::bigEndian(changed.bytes, static_cast<std::size_t>(f.offset), f.size),
              static_cast<std::uint32_t>(number))
        << where();
    // Only the patched bytes may differ, written high byte first: 300 in a 2-byte field becomes
    // bytes 1 and 44.
    std::string expected = r.bytes;
    for (int i = 0; i < f.size; ++i)
      expected[static_cast<std::size_t>(f.offset + i)] =
          static_cast<char>(number >> (8 * (f.size - 1 - i)));
    EXPECT_TRUE(changed.bytes == expected) << where() << ": bytes besides the field changed";
    // The library reads the field back as its decimal text.
    EXPECT_EQ(str(ReadRecordTxtField(r.type, idc, f.number, nullptr)), value) << where();
    file_ = after;
    ++applied_;
  }

  void deleteRecord() {
    const auto deletable = recordsWhere(hasList);
    // Below three deletable records a Type-2 record is created instead, so the file keeps records
    // to edit.
    if (deletable.size() < 3) return createType2();
    const std::size_t target =
        deletable[static_cast<std::size_t>(pick(0, static_cast<int>(deletable.size()) - 1))];
    const Record& r = file_.records[target];
    const int idc = idcOf(r);
    // The library deletes the first record with this type and IDC, which may not be target; that
    // one is the record skipped in the comparison.
    const std::size_t first = firstWithIdc(file_, r.type, idc);
    what_ = "delete " + std::to_string(r.type) + " IDC " + std::to_string(idc);
    EXPECT_EQ(DeleteRecord(r.type, idc), 1) << where() << ": " << lastError();
    const File after = checkAfter(true);
    ASSERT_EQ(after.records.size(), file_.records.size() - 1) << where();
    // 0: no record is added.
    expectUnchanged(file_, after, first, 0, true);
    file_ = after;
    ++applied_;
  }

  std::string name_;
  // Seeded by the caller, so each run repeats the same edits.
  std::mt19937 rng_;
  File file_;
  std::string baseline_;
  std::string what_;
  // Counts every step; applied_ counts only those that made an edit, since some steps return
  // early.
  int step_ = 0;
  int applied_ = 0;
};

class PropertyTest : public CoreTest {};

// A file with a record of every type the library parses.
std::string everyType() {
  // A Type-9 record with IDC 7 and a field 12 split into items by US.
  Tagged t9(9);
  t9.field(2, "7").field(3, "1").field(4, "S").field(5, "N").field(10, "1").field(
      12, std::string("001") + US + "01000200090" + US + "50" + US + "A");
  std::vector<CntEntry> entries;
  std::string body;
  body += type2("0");
  // Records follow CNT's order: types 3 to 8 get the IDCs 1 to 6 listed for them.
  body += binaryRecord(fingerprintHeader(1, 1, {1}, 1, 2, 2, 0), "PIXELS");
  body += binaryRecord(fingerprintHeader(2, 1, {2}, 1, 2, 2, 1), "PIXELS4");
  body += binaryRecord(fingerprintHeader(3, 1, {3}, 1, 2, 2, 0), "PIXELS5");
  body += binaryRecord(fingerprintHeader(4, 1, {4}, 1, 2, 2, 0), "PIXELS6");
  body += binaryRecord(
      userImageHeader(5, 1, 1, std::string(10, '\0'), std::string(11, '\0'), 2, 2, 0), "PIXELS7");
  body += binaryRecord(signatureHeader(6, 0, 0, 0, 2, 2), "PIXELS8");
  body += t9.bytes();
  // Each tagged image record uses its type as IDC, and its image holds FS and GS, so only LEN
  // marks where it ends.
  for (int t : {10, 13, 14, 15, 16, 17, 99})
    body += taggedImage(t, std::to_string(t), std::string("IMG") + FS + GS + "X").bytes();
  const std::string c = cnt({{"2", "0"},
                             {"3", "1"},
                             {"4", "2"},
                             {"5", "3"},
                             {"6", "4"},
                             {"7", "5"},
                             {"8", "6"},
                             {"9", "7"},
                             {"10", "10"},
                             {"13", "13"},
                             {"14", "14"},
                             {"15", "15"},
                             {"16", "16"},
                             {"17", "17"},
                             {"99", "99"}});
  return type1(c).bytes() + body;
}

TEST_F(PropertyTest, BuiltFiles) {
  for (unsigned seed : {1u, 2u, 3u}) {
    // Each seed starts again from a freshly built file.
    ASSERT_EQ(load(everyType()), 1);
    RandomEdits("every type, seed " + std::to_string(seed), seed).run(300);
  }
  // A new file holds only the Type-1 record, so the first deletes and header patches fall back to
  // creating Type-2 records.
  ASSERT_EQ(CreateNewNISTFile(), 1);
  RandomEdits("new file", 4).run(200);
}

TEST_F(PropertyTest, CorpusFiles) {
  SKIP_WITHOUT_CORPUS();
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(corpusDir()))
    if (e.path().extension() == ".an2") files.push_back(e.path());
  // Sorted, so the files are edited in the same order on each run.
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (const auto& path : files) {
    ASSERT_EQ(ReadNISTFromFile(path.c_str()), 1) << path;
    // Every corpus file gets the same seed, 11.
    RandomEdits(path.filename(), 11).run(150);
  }
}

TEST_F(PropertyTest, AllTypes2011) {
  SKIP_WITHOUT_CORPUS();
  const auto path = corpusDir() / "2011" / "all-types.an2";
  // The 2011 edition's all-types file, edited with a seed of its own.
  ASSERT_EQ(ReadNISTFromFile(path.c_str()), 1);
  ASSERT_EQ(CheckIfRecordTypeExists(1), 1);
  RandomEdits("2011/all-types.an2", 12).run(200);
}

}  // namespace
}  // namespace writer_test
