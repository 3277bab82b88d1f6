// Every edit, made to fail at each file-buffer allocation it makes: the
// call reports the allocation message and returns 0, and the file bytes,
// the record model and the memo of the last binary-field lookup are exactly
// as they were.
#include <functional>
#include <sstream>

#include "platform/allocator.h"
#include "process.h"
#include "writer_support.h"

namespace writer_test {
namespace {

using trelvo::platform::bufferAllocationCalls;
using trelvo::platform::failBufferAllocationAt;

// Everything of the model a failed edit must leave alone, as text.
std::string modelState() {
  const trelvo::NistFile& f = trelvo::moduleFile();
  std::ostringstream out;
  out << "buffer " << static_cast<const void*>(f.data()) << " length " << f.length << "\n";
  auto offsets = [&out](const trelvo::FieldOffsets& o, int rows) {
    for (int n = 1; n < std::min(rows, 1100); ++n)
      if (o.has(n)) out << " " << n << ":" << o.start(n) << "-" << o.end(n);
    out << "\n";
  };
  auto table = [&out](const trelvo::FieldTable& t) {
    for (int n = 0; n < t.rows(); ++n)
      if (!t.value(n).empty()) out << " [" << n << "]" << t.value(n);
    out << "\n";
  };
  out << "type1 " << f.type1.len << " " << f.type1.record_start << "-" << f.type1.record_end
      << "\n";
  table(f.type1.table);
  offsets(f.type1.offsets, f.type1.table.rows());
  for (int type : trelvo::layout::kListTypes) {
    const trelvo::RecordList& list = *const_cast<trelvo::NistFile&>(f).list(type);
    for (const auto& r : list) {
      out << "record " << type << " " << static_cast<const void*>(r.get()) << " idc " << r->idc
          << " len " << r->len << " at " << r->record_start << "-" << r->record_end << "\n";
      table(r->table);
      if (const auto* t = dynamic_cast<const trelvo::TaggedRecord*>(r.get()))
        offsets(t->offsets, r->table.rows());
      if (const auto* i = dynamic_cast<const trelvo::ImageRecord*>(r.get()))
        out << " image " << i->image_offset << "+" << i->image_length << "\n";
    }
  }
  for (std::size_t t = 0; t < f.type_present.size(); ++t)
    out << f.type_present[t] << f.rebuild[t] << f.refill_index[t] << f.images_decoded[t]
        << (t % 20 == 19 ? "\n" : " ");
  out << "last idc " << f.last_record_idc << "\n";
  const auto& m = f.last_binary_field;
  out << "memo " << m.type << " " << m.idc << " " << static_cast<const void*>(m.address) << " "
      << m.length << "\n";
  return out.str();
}

// A file with a record of every kind the writer edits.
std::string fixture() {
  Tagged t9(9);
  t9.field(2, "1").field(3, "1").field(4, "S").field(10, "0");
  return join({type1(cnt({{"2", "0"}, {"4", "1"}, {"9", "1"}, {"14", "1"}})), type2("0"),
               binaryRecord(fingerprintHeader(1, 0, {1}, 1, 4, 2, 0), "IMAGE"), t9,
               taggedImage(14, "1", "IMAGE14")});
}

struct Edit {
  const char* what;
  std::function<int()> run;
  const char* message;  // reported when a file buffer cannot be had
  int allocations;      // file buffers the edit allocates
};

class AllocationFailureTest : public CoreTest {
 protected:
  void TearDown() override { failBufferAllocationAt(0); }
  TempFolder folder_{"alloc"};
};

TEST_F(AllocationFailureTest, EveryEditAtEachAllocation) {
  const std::string file = (folder_.path() / "in.an2").string();
  std::ofstream(file, std::ios::binary) << fixture();
  const std::string out = (folder_.path() / "out.an2").string();
  const char* rebuild = "Error: malloc for buffer_new failed";
  const char* buffer = "Error: malloc for buffer failed";
  const std::vector<Edit> edits = {
      {"Type-1 field", [] { return InsertRecordTxtField(1, 0, 4, "", "LONGER TOT"); }, rebuild, 1},
      {"Type-1 field inserted", [] { return InsertRecordTxtField(1, 0, 13, "", "DOM"); }, rebuild,
       1},
      {"Type-2 field",
       [] {
         // Success returns the IDC, 0 here: the status tells.
         InsertRecordTxtField(2, 0, 5, "", "X");
         return lastError() == kOk ? 1 : 0;
       },
       rebuild, 1},
      {"Type-2 record created", [] { return InsertRecordTxtField(2, 9, 5, "", "X"); }, rebuild, 1},
      {"Type-9 field", [] { return InsertRecordTxtField(9, 1, 7, "", "X"); }, rebuild, 1},
      {"Type-14 field", [] { return InsertRecordTxtField(14, 1, 20, "", "X"); }, rebuild, 1},
      {"Type-4 header", [] { return InsertRecordTxtField(4, 1, 6, "", "9"); }, rebuild, 0},
      {"Type-2 deleted", [] { return DeleteRecord(2, 0); }, rebuild, 1},
      {"Type-4 deleted", [] { return DeleteRecord(4, 1); }, rebuild, 1},
      {"Type-14 deleted", [] { return DeleteRecord(14, 1); }, rebuild, 1},
      {"new file", [] { return CreateNewNISTFile(); }, nullptr, 2},
      {"load from memory", [] { return load(standardFile()); }, buffer, 1},
      {"load from file", [&file] { return ReadNISTFromFile(file.c_str()); }, buffer, 1},
      {"write", [&out] { return WriteNISTToFile(out.c_str()); }, rebuild, 0},
  };
  for (const Edit& e : edits) {
    // How many file buffers the edit allocates when nothing fails.
    ASSERT_EQ(load(fixture()), 1);
    failBufferAllocationAt(0);
    EXPECT_NE(e.run(), 0) << e.what << ": " << lastError();
    EXPECT_EQ(bufferAllocationCalls(), e.allocations) << e.what;
    for (int n = 1; n <= e.allocations; ++n) {
      ASSERT_EQ(load(fixture()), 1);
      ReadRecordBinaryField(14, 1);              // a memo to keep
      CreateHBITMAPfromRecordBinaryField(4, 1);  // a decoded type to keep
      const std::string bytes = fileBytes();
      const std::string before = modelState();
      failBufferAllocationAt(n);
      EXPECT_EQ(e.run(), 0) << e.what << " failing at " << n;
      failBufferAllocationAt(0);
      const std::string message = e.message ? e.message : n == 1 ? buffer : rebuild;
      EXPECT_EQ(lastError(), message) << e.what << " failing at " << n;
      EXPECT_EQ(fileBytes(), bytes) << e.what << " failing at " << n;
      EXPECT_EQ(modelState(), before) << e.what << " failing at " << n;
      // The file still works as before.
      EXPECT_EQ(value(2, 0, 30), "DOE, JOHN") << e.what;
      EXPECT_EQ(ReadSizeOfRecordBinaryField(14, 1), 7) << e.what;
    }
  }
}

}  // namespace
}  // namespace writer_test
