// Edits of the handle interface on records whose own IDC is not the one
// their CNT entry lists: the edit lands on the record the queries find by
// the IDC, as `trelvo edit` does, or is refused with the bytes unchanged;
// it never adds a record or a CNT entry.
#include <gtest/gtest.h>

#include <functional>

#include "handle_support.h"
#include "nist_builder.h"
#include "process.h"

namespace {

using namespace handle_test;
using namespace nist_test;

// The CNT lists Type-2, Type-4 and Type-14 records with IDC 0; the records
// say 03, 3 (the header byte) and 1.
std::string mismatched() {
  return join({type1(cnt({{"2", "00"}, {"4", "0"}, {"14", "0"}})),
               type2("03", std::string("DOE") + US + "JOHN"),
               binaryRecord(fingerprintHeader(3, 1, {2}, 1, 2, 2, 0), "abcd"),
               taggedImage(14, "1", std::string(8, '\x40'))});
}

std::string bytesOf(trelvo_file* h) {
  const uint8_t* data = nullptr;
  size_t size = 0;
  EXPECT_EQ(trelvo_bytes(h, &data, &size), TRELVO_OK);
  return std::string(reinterpret_cast<const char*>(data), size);
}

std::string fieldOf(trelvo_file* h, int type, int idc, int number, const char* mnemonic) {
  trelvo_field f{};
  if (trelvo_field_get(h, type, idc, number, mnemonic, &f) != TRELVO_OK) return "<none>";
  return std::string(f.value, f.size);
}

// The bytes of every record in file order, with its type and IDC.
struct Held {
  int type, idc;
  std::string bytes;
};
std::vector<Held> recordsOf(trelvo_file* h) {
  const std::string all = bytesOf(h);
  size_t count = 0;
  EXPECT_EQ(trelvo_record_count(h, &count), TRELVO_OK);
  std::vector<Held> out;
  for (size_t i = 0; i < count; ++i) {
    trelvo_record r{};
    EXPECT_EQ(trelvo_record_at(h, i, &r), TRELVO_OK);
    out.push_back({r.type, r.idc, all.substr(r.offset, r.length)});
  }
  return out;
}

File loaded(const std::string& bytes) {
  File h = create();
  EXPECT_EQ(trelvo_open_memory(h.get(), bytes.data(), bytes.size()), TRELVO_OK);
  return h;
}

struct Case {
  const char* what;
  std::function<trelvo_status(trelvo_file*)> call;
  trelvo_status status;
  // The field that now holds `value` (on success).
  int type, idc, number;
  const char* mnemonic;
  std::string value;
  // The same edit given to `trelvo edit` (empty: the tool does it
  // otherwise), and whether the tool refuses it too.
  std::vector<std::string> tool;
};

// One case on a fresh load of `original` (also at the path `in`).
void expectEdit(const Case& c, const std::string& original, const std::string& in,
                const std::string& out) {
  File h = loaded(original);
  const std::vector<Held> before = recordsOf(h.get());
  ASSERT_EQ(c.call(h.get()), c.status) << trelvo_last_message(h.get());
  if (c.status != TRELVO_OK) {
    EXPECT_EQ(bytesOf(h.get()), original);
  } else {
    EXPECT_EQ(fieldOf(h.get(), c.type, c.idc, c.number, c.mnemonic), c.value);
    // The same records, the CNT and every record but the edited one byte
    // for byte.
    const std::vector<Held> after = recordsOf(h.get());
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].type, before[i].type);
      EXPECT_EQ(after[i].idc, before[i].idc);
      if (after[i].type != c.type || after[i].idc != c.idc) {
        EXPECT_EQ(after[i].bytes, before[i].bytes) << "record " << i;
      }
    }
  }
  if (c.tool.empty()) return;
  std::vector<std::string> args = {"edit", in, "-o", out};
  args.insert(args.end(), c.tool.begin(), c.tool.end());
  std::filesystem::remove(out);
  const ProcessResult r = run(TRELVO_CLI, args);
  if (c.status != TRELVO_OK) {
    EXPECT_NE(r.exit_code, 0) << r.out;
    return;
  }
  ASSERT_EQ(r.exit_code, 0) << r.err;
  File tool = loaded(handle_test::readFile(out));
  EXPECT_EQ(fieldOf(tool.get(), c.type, c.idc, c.number, c.mnemonic), c.value);
}

TEST(HandleEdit, RecordWhoseIdcTheCntListsOtherwise) {
  const std::string us(1, US);
  const Case cases[] = {
      {"Type-2 field by number",
       [](trelvo_file* h) { return trelvo_set_field(h, 2, 3, 30, nullptr, "NEW", 3); }, TRELVO_OK,
       2, 3, 30, nullptr, "NEW", {"set", "2:3:30=NEW"}},
      {"Type-2 field by mnemonic",
       [](trelvo_file* h) { return trelvo_set_field(h, 2, 3, -1, "NAM", "NEW", 3); }, TRELVO_OK,
       2, 3, 30, nullptr, "NEW", {"set", "2:3:NAM=NEW"}},
      {"Type-2 item", [](trelvo_file* h) { return trelvo_set_item(h, 2, 3, 30, nullptr, 1, 2, "X", 1); },
       TRELVO_OK, 2, 3, 30, nullptr, "DOE" + us + "X", {"set", "2:3:30.1.2=X"}},
      {"Type-2 item deleted",
       [](trelvo_file* h) { return trelvo_delete_item(h, 2, 3, 30, nullptr, 1, 2); }, TRELVO_OK, 2, 3,
       30, nullptr, "DOE", {"delete-field", "2:3:30.1.2"}},
      {"Type-2 field deleted",
       [](trelvo_file* h) { return trelvo_delete_field(h, 2, 3, 30, nullptr); }, TRELVO_OK, 2, 3, 30,
       nullptr, "", {"delete-field", "2:3:30"}},
      {"Type-14 field", [](trelvo_file* h) { return trelvo_set_field(h, 14, 1, 4, nullptr, "AGENCY", 6); },
       TRELVO_OK, 14, 1, 4, nullptr, "AGENCY", {"set", "14:1:4=AGENCY"}},
      {"Type-4 header field", [](trelvo_file* h) { return trelvo_set_field(h, 4, 3, -1, "HLL", "7", 1); },
       TRELVO_OK, 4, 3, -1, "HLL", "7", {"set", "4:3:HLL=7"}},
      // The IDC the CNT lists, which no record holds. The tool, which
      // writes the CNT anew from the records, creates a Type-2 record 0.
      {"Type-2 listed IDC, field",
       [](trelvo_file* h) { return trelvo_set_field(h, 2, 0, 30, nullptr, "NEW", 3); },
       TRELVO_E_NOT_FOUND, 0, 0, 0, nullptr, "", {}},
      {"Type-2 listed IDC, item",
       [](trelvo_file* h) { return trelvo_set_item(h, 2, 0, 30, nullptr, 1, 1, "X", 1); },
       TRELVO_E_NOT_FOUND, 0, 0, 0, nullptr, "", {}},
      {"Type-14 listed IDC",
       [](trelvo_file* h) { return trelvo_set_field(h, 14, 0, 4, nullptr, "AGENCY", 6); },
       TRELVO_E_NOT_FOUND, 0, 0, 0, nullptr, "", {"set", "14:0:4=AGENCY"}},
      // A new image record with an IDC a record holds or the CNT lists.
      // (The tool replaces the image of a record that holds it.)
      {"Type-14 image, IDC held",
       [](trelvo_file* h) {
         return trelvo_add_image(h, 14, 1, reinterpret_cast<const uint8_t*>("abcd"), 4, "NONE", 2, 2,
                                 nullptr);
       },
       TRELVO_E_REFUSED, 0, 0, 0, nullptr, "", {}},
      {"Type-4 image, IDC held",
       [](trelvo_file* h) {
         return trelvo_add_image(h, 4, 3, reinterpret_cast<const uint8_t*>("abcd"), 4, "NONE", 2, 2,
                                 nullptr);
       },
       TRELVO_E_REFUSED, 0, 0, 0, nullptr, "", {}},
      {"Type-14 image, IDC listed",
       [](trelvo_file* h) {
         return trelvo_add_image(h, 14, 0, reinterpret_cast<const uint8_t*>("abcd"), 4, "NONE", 2, 2,
                                 nullptr);
       },
       TRELVO_E_REFUSED, 0, 0, 0, nullptr, "", {}},
  };
  const std::string original = mismatched();
  TempFolder folder("handle-edit");
  const std::string in = (folder.path() / "in.an2").string();
  std::ofstream(in, std::ios::binary) << original;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectEdit(c, original, in, (folder.path() / "out.an2").string());
  }
}

// An IDC left for the library to choose is one that neither the CNT lists
// nor a record of the type holds: the image written is the one found by it.
TEST(HandleEdit, ChosenIdcIsFreeOfRecordsListedOtherwise) {
  File h = loaded(mismatched());
  const std::string gray(6 * 3, '\x80');
  int written = -1;
  ASSERT_EQ(trelvo_add_image(h.get(), 14, -1, reinterpret_cast<const uint8_t*>(gray.data()),
                             gray.size(), "NONE", 6, 3, &written),
            TRELVO_OK)
      << trelvo_last_message(h.get());
  EXPECT_EQ(written, 2);  // 1, one past the IDCs listed, is held by the Type-14 record
  EXPECT_EQ(fieldOf(h.get(), 14, written, 6, nullptr), "6");
  EXPECT_EQ(fieldOf(h.get(), 14, 1, 6, nullptr), "4");
}

}  // namespace
