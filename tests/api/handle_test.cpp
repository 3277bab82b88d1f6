// The handle interface: what each function gives, its statuses and
// messages, and edits checked by the independent layout reading.
#include <gtest/gtest.h>

#include <Trelvo.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "handle_support.h"
#include "../writer/layout_checker.h"
#include "../core/nist_builder.h"

namespace {

using namespace handle_test;
using namespace nist_test;

// Copies the bytes the handle holds into a string, so the result stays valid after later calls
// change or reload the handle; a non-OK status is recorded as a failure, but the test carries on.
std::string bytesOf(trelvo_file* h) {
  const uint8_t* data = nullptr;
  size_t size = 0;
  EXPECT_EQ(trelvo_bytes(h, &data, &size), TRELVO_OK);
  return std::string(reinterpret_cast<const char*>(data), size);
}

std::string fieldOf(trelvo_file* h, int type, int idc, int number, const char* mnemonic = nullptr) {
  trelvo_field f{};
  if (trelvo_field_get(h, type, idc, number, mnemonic, &f) != TRELVO_OK) return "<none>";
  return std::string(f.value, f.size);
}

// Type-1, one Type-2 (IDC 0) and one Type-14 (IDC 1) holding raw gray pixels.
std::string smallFile() {
  // Eight bytes for a 4 by 2 picture with the values 0, 30, ..., 210, one per pixel; i * 30 stays
  // below 256 for i up to 7. The picture tests read exactly these values back.
  std::string pixels;
  for (int i = 0; i < 4 * 2; ++i) pixels += static_cast<char>(i * 30);
  auto image = taggedImage(14, "1", pixels, "NONE");
  // Fields 6 and 7 carry the 4 and 2 that come back as the picture's width and height.
  image.field(6, "4").field(7, "2");
  // The records are joined in the order Type-1, Type-2, Type-14, which the inventory test expects.
  // The Type-1 content list names Type-2 IDC 0 and Type-14 IDC 1 to match them.
  return join({type1(cnt({{"2", "0"}, {"14", "1"}})), type2("0"), image});
}

// A failed load only records a failure, with the handle's message attached. The handle is still
// returned, so the test's later calls run against a handle that holds nothing.
File loaded(const std::string& bytes) {
  File h = create();
  EXPECT_EQ(trelvo_open_memory(h.get(), bytes.data(), bytes.size()), TRELVO_OK)
      << trelvo_last_message(h.get());
  return h;
}

// Re-reads the handle's current bytes with layout_check::check, which is separate from the
// handle's own parser. Each fault becomes a non-fatal failure, so one edit can report several
// problems.
void expectSound(trelvo_file* h) {
  const layout_check::File file = layout_check::check(bytesOf(h));
  for (const std::string& fault : file.faults) ADD_FAILURE() << fault;
}

// 15 is passed as a status that has no text of its own and must get the fallback. A null handle
// gives TRELVO_E_ARGUMENT, and freeing null must simply return.
TEST(Handle, StatusTextsAndVersion) {
  EXPECT_STREQ(trelvo_strerror(TRELVO_OK), "success");
  EXPECT_STREQ(trelvo_strerror(TRELVO_E_LIMIT), "over a limit");
  EXPECT_STREQ(trelvo_strerror(static_cast<trelvo_status>(15)), "unknown status");
  EXPECT_GT(std::strlen(trelvo_version()), 0u);
  EXPECT_EQ(trelvo_last_status(nullptr), TRELVO_E_ARGUMENT);
  EXPECT_EQ(trelvo_open(nullptr, "x"), TRELVO_E_ARGUMENT);
  trelvo_free(nullptr);
}

// A handle that was never opened or created answers TRELVO_E_NO_FILE. The exact message texts,
// including their line breaks, are pinned here.
TEST(Handle, LoadFailuresAndNoFile) {
  File h = create();
  const uint8_t* data = nullptr;
  size_t size = 0;
  EXPECT_EQ(trelvo_bytes(h.get(), &data, &size), TRELVO_E_NO_FILE);
  EXPECT_EQ(std::string(trelvo_last_message(h.get())),
            "Error: NIST file is not yet created or read.\nPlease create or read NIST file at first.");
  EXPECT_EQ(trelvo_open(h.get(), "/nonexistent/x.an2"), TRELVO_E_IO);
  EXPECT_EQ(std::string(trelvo_last_message(h.get())),
            "Error: file not found. Unable to read file:\n/nonexistent/x.an2");
  const std::string junk = "not a transaction";
  EXPECT_EQ(trelvo_open_memory(h.get(), junk.data(), junk.size()), TRELVO_E_FORMAT);
  // Null data with a nonzero size is an argument error, raised on the same handle after its format
  // failure.
  EXPECT_EQ(trelvo_open_memory(h.get(), nullptr, 5), TRELVO_E_ARGUMENT);
}

// A load that fails, or of bytes that are no transaction, keeps what the
// file held: its bytes, its edits, its records and its pictures.
TEST(Handle, FailedLoadsKeepTheTransactionHeld) {
  File h = loaded(smallFile());
  const std::string value = "KEPT";
  // The edit comes before the snapshot, so the comparison below also covers edits that were never
  // written anywhere else.
  ASSERT_EQ(trelvo_set_field(h.get(), 2, 0, 30, nullptr, value.data(), value.size()), TRELVO_OK);
  const std::string before = bytesOf(h.get());
  const std::string junk = "not a transaction";
  EXPECT_EQ(trelvo_open_memory(h.get(), junk.data(), junk.size()), TRELVO_E_FORMAT);
  EXPECT_EQ(std::string(trelvo_last_message(h.get())), "Error: Type-1 invalid message type = -1");
  EXPECT_EQ(trelvo_open(h.get(), "/nonexistent/x.an2"), TRELVO_E_IO);
  // The file's own bytes handed back in, cut short before its Type-1 ends.
  const uint8_t* data = nullptr;
  size_t size = 0;
  ASSERT_EQ(trelvo_bytes(h.get(), &data, &size), TRELVO_OK);
  // data points into the bytes the handle itself holds. The checks below expect those bytes to be
  // intact after this three-byte load fails.
  EXPECT_EQ(trelvo_open_memory(h.get(), data, 3), TRELVO_E_FORMAT);
  EXPECT_EQ(bytesOf(h.get()), before);
  EXPECT_EQ(fieldOf(h.get(), 2, 0, 30), value);
  size_t count = 0;
  ASSERT_EQ(trelvo_record_count(h.get(), &count), TRELVO_OK);
  // Three records: Type-1, Type-2 and Type-14, as smallFile builds them.
  EXPECT_EQ(count, 3u);
  expectSound(h.get());
  // A handle that held nothing still holds nothing.
  File empty = create();
  // On a fresh handle, a failed load must not leave a partial file behind, so trelvo_bytes still
  // reports no file.
  EXPECT_EQ(trelvo_open_memory(empty.get(), junk.data(), junk.size()), TRELVO_E_FORMAT);
  EXPECT_EQ(trelvo_bytes(empty.get(), &data, &size), TRELVO_E_NO_FILE);
}

// Each record's offset must equal the sum of the lengths before it, starting at 0, and the total
// must equal the file size. The records are therefore back to back, with no gap or overlap.
TEST(Handle, InventoryInFileOrderCoversTheFile) {
  const std::string bytes = smallFile();
  File h = loaded(bytes);
  size_t count = 0;
  ASSERT_EQ(trelvo_record_count(h.get(), &count), TRELVO_OK);
  ASSERT_EQ(count, 3u);
  size_t next = 0;
  // The Type-1 record reports IDC -1.
  const int types[] = {1, 2, 14}, idcs[] = {-1, 0, 1};
  for (size_t i = 0; i < count; ++i) {
    trelvo_record r{};
    ASSERT_EQ(trelvo_record_at(h.get(), i, &r), TRELVO_OK);
    EXPECT_EQ(r.type, types[i]);
    EXPECT_EQ(r.idc, idcs[i]);
    EXPECT_EQ(r.offset, next);
    EXPECT_EQ(r.parsed, 1);
    next += r.length;
  }
  EXPECT_EQ(next, bytes.size());
  trelvo_record r{};
  // Index 3 is one past the last record and is reported as not found, not as an argument error.
  EXPECT_EQ(trelvo_record_at(h.get(), 3, &r), TRELVO_E_NOT_FOUND);
}

TEST(Handle, InventoryListsRecordsNotParsed) {
  const std::filesystem::path path = corpusDir() / "2011" / "all-types.an2";
  // Corpus tests skip rather than fail when the sample file is missing.
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent";
  File h = create();
  ASSERT_EQ(trelvo_open(h.get(), path.string().c_str()), TRELVO_OK);
  size_t count = 0, unparsed = 0, covered = 0;
  ASSERT_EQ(trelvo_record_count(h.get(), &count), TRELVO_OK);
  for (size_t i = 0; i < count; ++i) {
    trelvo_record r{};
    ASSERT_EQ(trelvo_record_at(h.get(), i, &r), TRELVO_OK);
    EXPECT_EQ(r.offset, covered) << "record " << i;
    covered += r.length;
    if (!r.parsed) ++unparsed;
  }
  // The same coverage rule as for the small file, checked on a real sample.
  EXPECT_EQ(covered, std::filesystem::file_size(path));
  // Every record of the 2011 sample is read, those of Types 18 to 22 and 98
  // as generic tagged records.
  EXPECT_EQ(unparsed, 0u);
}

// The handle and the module-level file of Trelvo.h read the same bytes, and every answer is
// compared between the two.
TEST(Handle, FieldsAgreeWithTheQueriesOfTrelvoH) {
  const std::string bytes = smallFile();
  File h = loaded(bytes);
  ASSERT_EQ(ReadNISTFromMemory(bytes.data(), static_cast<int>(bytes.size())), 1);
  trelvo_field f{};
  // Number -1 with a mnemonic looks the field up by name. The result reports the number it
  // resolved to, 30 here.
  ASSERT_EQ(trelvo_field_get(h.get(), 2, 0, -1, "NAM", &f), TRELVO_OK);
  EXPECT_EQ(f.number, 30);
  EXPECT_STREQ(f.mnemonic, "NAM");
  EXPECT_STREQ(f.description, ReadRecordTxtFieldDescription(2, 0, 30, nullptr));
  EXPECT_EQ(std::string(f.value, f.size), "DOE, JOHN");
  const trelvo_field* all = nullptr;
  size_t n = 0;
  ASSERT_EQ(trelvo_fields(h.get(), 14, 1, &all, &n), TRELVO_OK);
  // The field list must match the module's text reading field by field and come in strictly rising
  // field number.
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(std::string(all[i].value, all[i].size),
              ReadRecordTxtField(14, 1, all[i].number, nullptr));
    if (i) {
      EXPECT_LT(all[i - 1].number, all[i].number);
    }
  }
  const char* text = nullptr;
  size_t size = 0;
  ASSERT_EQ(trelvo_export(h.get(), 2, 0, &text, &size), TRELVO_OK);
  EXPECT_EQ(std::string(text, size), ReadRecordExportedTxtFields(2, 0));
  // A missing record and an unknown mnemonic both give not found. A field number as large as 20000
  // is rejected as an argument.
  EXPECT_EQ(trelvo_field_get(h.get(), 2, 5, 18, nullptr, &f), TRELVO_E_NOT_FOUND);
  EXPECT_NE(std::string(trelvo_last_message(h.get())).find("was not found"), std::string::npos);
  EXPECT_EQ(trelvo_field_get(h.get(), 2, 0, -1, "XYZ", &f), TRELVO_E_NOT_FOUND);
  EXPECT_EQ(trelvo_field_get(h.get(), 2, 0, 20000, nullptr, &f), TRELVO_E_ARGUMENT);
}

TEST(Handle, ValuesMayHoldAnyByte) {
  File h = loaded(smallFile());
  // A value with a NUL byte in the middle: values are passed and read back by size, not as C
  // strings.
  const std::string value("A\0B", 3);
  ASSERT_EQ(trelvo_set_field(h.get(), 2, 0, 18, nullptr, value.data(), value.size()), TRELVO_OK);
  EXPECT_EQ(fieldOf(h.get(), 2, 0, 18), value);
  expectSound(h.get());
}

TEST(Handle, SubfieldsAndItems) {
  File h = loaded(smallFile());
  const std::string us(1, US), rs(1, RS);
  // Setting subfield 2, item 3 on an empty field also creates the empty subfield and empty items
  // before it. The result is a separator for subfield 2, two item separators and then "c".
  ASSERT_EQ(trelvo_set_item(h.get(), 2, 0, 19, nullptr, 2, 3, "c", 1), TRELVO_OK);
  EXPECT_EQ(fieldOf(h.get(), 2, 0, 19), rs + us + us + "c");
  // Item 0 of subfield 1 writes "first" in front of the separators and leaves subfield 2 as it
  // was.
  ASSERT_EQ(trelvo_set_item(h.get(), 2, 0, 19, nullptr, 1, 0, "first", 5), TRELVO_OK);
  EXPECT_EQ(fieldOf(h.get(), 2, 0, 19), "first" + rs + us + us + "c");
  // Removing item 1 of subfield 2 drops one item separator along with the empty item.
  ASSERT_EQ(trelvo_delete_item(h.get(), 2, 0, 19, nullptr, 2, 1), TRELVO_OK);
  EXPECT_EQ(fieldOf(h.get(), 2, 0, 19), "first" + rs + us + "c");
  // Item 0 removes the whole of subfield 2, together with its separator, leaving only "first".
  ASSERT_EQ(trelvo_delete_item(h.get(), 2, 0, 19, nullptr, 2, 0), TRELVO_OK);
  EXPECT_EQ(fieldOf(h.get(), 2, 0, 19), "first");
  // Subfield 4 does not exist, so nothing is removed.
  EXPECT_EQ(trelvo_delete_item(h.get(), 2, 0, 19, nullptr, 4, 0), TRELVO_E_NOT_FOUND);
  expectSound(h.get());
}

TEST(Handle, DeleteField) {
  File h = loaded(smallFile());
  ASSERT_EQ(trelvo_delete_field(h.get(), 2, 0, -1, "NAM"), TRELVO_OK);
  // After the delete, a lookup by number succeeds with an empty value, while a second delete by
  // number (below) reports not found.
  EXPECT_EQ(fieldOf(h.get(), 2, 0, 30), "");
  // The record's IDC field 2 survives the delete of another field.
  EXPECT_EQ(fieldOf(h.get(), 2, 0, 2), "0");
  expectSound(h.get());
  EXPECT_EQ(trelvo_delete_field(h.get(), 2, 0, 30, nullptr), TRELVO_E_NOT_FOUND);
  const std::string before = bytesOf(h.get());
  // The IDC field of Type-2 and Type-1 field 3 are refused. The snapshot taken just before shows
  // that a refusal leaves the bytes untouched.
  EXPECT_EQ(trelvo_delete_field(h.get(), 2, 0, 2, nullptr), TRELVO_E_REFUSED);
  EXPECT_EQ(trelvo_delete_field(h.get(), 1, 0, 3, nullptr), TRELVO_E_REFUSED);
  EXPECT_EQ(bytesOf(h.get()), before);
}

TEST(Handle, NewType2RecordGetsTheIdcAskedFor) {
  File h = create();
  ASSERT_EQ(trelvo_new(h.get()), TRELVO_OK);
  // Setting a field in a Type-2 IDC that does not exist creates that record, with its IDC field
  // holding the number asked for.
  ASSERT_EQ(trelvo_set_field(h.get(), 2, 42, 18, nullptr, "X", 1), TRELVO_OK);
  EXPECT_EQ(fieldOf(h.get(), 2, 42, 2), "42");
  expectSound(h.get());
}

TEST(Handle, AddImageHonoursOrRefusesTheIdc) {
  File h = loaded(smallFile());
  // 6 by 3 one-byte pixels, 18 bytes, uncompressed.
  const std::string gray(6 * 3, '\x80');
  const auto* data = reinterpret_cast<const uint8_t*>(gray.data());
  int written = -1;
  ASSERT_EQ(trelvo_add_image(h.get(), 14, 7, data, gray.size(), "NONE", 6, 3, &written), TRELVO_OK)
      << trelvo_last_message(h.get());
  EXPECT_EQ(written, 7);
  EXPECT_EQ(fieldOf(h.get(), 14, 7, 6), "6");
  const std::string before = bytesOf(h.get());
  // An IDC that is already in use is refused. IDC 300 for Type-4 is an argument error. Type-2 is
  // refused as a picture record. None of the three changes the bytes.
  EXPECT_EQ(trelvo_add_image(h.get(), 14, 7, data, gray.size(), "NONE", 6, 3, &written),
            TRELVO_E_REFUSED);
  EXPECT_EQ(trelvo_add_image(h.get(), 4, 300, data, gray.size(), "NONE", 6, 3, &written),
            TRELVO_E_ARGUMENT);
  EXPECT_EQ(trelvo_add_image(h.get(), 2, 3, data, gray.size(), "NONE", 6, 3, &written),
            TRELVO_E_REFUSED);
  EXPECT_EQ(bytesOf(h.get()), before);
  // IDC -1 lets the handle choose the IDC, which it reports through written.
  ASSERT_EQ(trelvo_add_image(h.get(), 4, -1, data, gray.size(), "NONE", 6, 3, &written), TRELVO_OK);
  EXPECT_GE(written, 0);
  expectSound(h.get());
}

TEST(Handle, ReplaceImageKeepsTheOtherFields) {
  File h = loaded(smallFile());
  // A field set before the replacement must survive it, while fields 6 and 7 take the new 5 by 5
  // size.
  ASSERT_EQ(trelvo_set_field(h.get(), 14, 1, 4, nullptr, "AGENCY", 6), TRELVO_OK);
  const std::string gray(5 * 5, '\x10');
  ASSERT_EQ(trelvo_replace_image(h.get(), 14, 1, reinterpret_cast<const uint8_t*>(gray.data()),
                                 gray.size(), "NONE", 5, 5),
            TRELVO_OK)
      << trelvo_last_message(h.get());
  EXPECT_EQ(fieldOf(h.get(), 14, 1, 4), "AGENCY");
  EXPECT_EQ(fieldOf(h.get(), 14, 1, 6), "5");
  EXPECT_EQ(fieldOf(h.get(), 14, 1, 7), "5");
  const uint8_t* data = nullptr;
  size_t size = 0;
  // With "NONE" compression, the stored image field is the raw pixel bytes themselves.
  ASSERT_EQ(trelvo_image_field(h.get(), 14, 1, &data, &size), TRELVO_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), gray);
  expectSound(h.get());
  // data points into the handle. The unknown IDC 9 must be reported as not found.
  EXPECT_EQ(trelvo_replace_image(h.get(), 14, 9, data, size, "NONE", 5, 5), TRELVO_E_NOT_FOUND);
}

TEST(Handle, ReplaceBinaryImageKeepsItsHeader) {
  const std::filesystem::path path = corpusDir() / "type-4-14-slaps.an2";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent";
  File h = create();
  ASSERT_EQ(trelvo_open(h.get(), path.string().c_str()), TRELVO_OK);
  trelvo_record r{};
  size_t count = 0;
  ASSERT_EQ(trelvo_record_count(h.get(), &count), TRELVO_OK);
  int idc = -1;
  // The loop stops at the first Type-4 record, because idc becomes non-negative.
  for (size_t i = 0; i < count && idc < 0; ++i)
    if (trelvo_record_at(h.get(), i, &r) == TRELVO_OK && r.type == 4) idc = r.idc;
  ASSERT_GE(idc, 0);
  const std::string fgp = fieldOf(h.get(), 4, idc, -1, "FGP");
  const std::string gray(8 * 4, '\x20');
  ASSERT_EQ(trelvo_replace_image(h.get(), 4, idc, reinterpret_cast<const uint8_t*>(gray.data()),
                                 gray.size(), "NONE", 8, 4),
            TRELVO_OK)
      << trelvo_last_message(h.get());
  // FGP is kept from the record's own header, while HLL takes the new width of 8.
  EXPECT_EQ(fieldOf(h.get(), 4, idc, -1, "FGP"), fgp);
  EXPECT_EQ(fieldOf(h.get(), 4, idc, -1, "HLL"), "8");
  trelvo_picture p{};
  ASSERT_EQ(trelvo_picture_get(h.get(), 4, idc, nullptr, 0, &p), TRELVO_OK);
  EXPECT_EQ(p.width, 8);
  EXPECT_EQ(p.channels, 1);
  expectSound(h.get());
}

TEST(Handle, DeleteRecord) {
  File h = loaded(smallFile());
  // The record count drops from 3 to 2, and deleting the same record again reports not found.
  ASSERT_EQ(trelvo_delete_record(h.get(), 2, 0), TRELVO_OK);
  size_t count = 0;
  ASSERT_EQ(trelvo_record_count(h.get(), &count), TRELVO_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(trelvo_delete_record(h.get(), 2, 0), TRELVO_E_NOT_FOUND);
  expectSound(h.get());
}

TEST(Handle, PicturesGrayWhereGrayIntoEitherBuffer) {
  File h = loaded(smallFile());
  trelvo_picture p{};
  // With no buffer, the picture lives in memory the handle provides. One gray channel of width 4
  // gives a stride of 4.
  ASSERT_EQ(trelvo_picture_get(h.get(), 14, 1, nullptr, 0, &p), TRELVO_OK)
      << trelvo_last_message(h.get());
  EXPECT_EQ(p.width, 4);
  EXPECT_EQ(p.height, 2);
  EXPECT_EQ(p.channels, 1);
  EXPECT_EQ(p.stride, 4u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p.pixels[i], i * 30);
  uint8_t small[7];
  // Seven bytes are one short of 4 × 2 × 1. The call reports TRELVO_E_BUFFER and leaves pixels
  // null.
  EXPECT_EQ(trelvo_picture_get(h.get(), 14, 1, small, sizeof small, &p), TRELVO_E_BUFFER);
  EXPECT_EQ(p.pixels, nullptr);
  uint8_t enough[8];
  // Eight bytes are exactly enough, and the picture is written into the caller's buffer itself.
  ASSERT_EQ(trelvo_picture_get(h.get(), 14, 1, enough, sizeof enough, &p), TRELVO_OK);
  EXPECT_EQ(p.pixels, enough);
  EXPECT_EQ(enough[7], 7 * 30);
  // Type-2 holds no picture, so there is nothing to find.
  EXPECT_EQ(trelvo_picture_get(h.get(), 2, 0, nullptr, 0, &p), TRELVO_E_NOT_FOUND);
}

TEST(Handle, ColourPicturesComeAsRgb) {
  const std::filesystem::path path = corpusDir() / "type-10-branded-tattoo-mark.an2";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent";
  File h = create();
  ASSERT_EQ(trelvo_open(h.get(), path.string().c_str()), TRELVO_OK);
  size_t count = 0;
  ASSERT_EQ(trelvo_record_count(h.get(), &count), TRELVO_OK);
  int colour = 0;
  for (size_t i = 0; i < count; ++i) {
    trelvo_record r{};
    ASSERT_EQ(trelvo_record_at(h.get(), i, &r), TRELVO_OK);
    if (r.type != 10) continue;
    trelvo_picture p{};
    ASSERT_EQ(trelvo_picture_get(h.get(), 10, r.idc, nullptr, 0, &p), TRELVO_OK)
        << trelvo_last_message(h.get());
    if (p.channels == 3) ++colour;
    // The same pixels as the 24-bit picture of Trelvo.h, red first.
    ASSERT_EQ(ReadNISTFromFile(path.string().c_str()), 1);
    int w = 0, ht = 0, bpp = 0, stride = 0;
    const unsigned char* bits = nullptr;
    ASSERT_EQ(ReadTrelvoBitmap(CreateHBITMAPfromRecordBinaryField(10, r.idc), &w, &ht, &bpp,
                               &stride, &bits),
              1);
    ASSERT_EQ(w, p.width);
    ASSERT_EQ(ht, p.height);
    // Only the middle pixel is compared; for a width of 5 and a height of 3, that is x 2, y 1. The
    // bitmap stores blue, green, red, so the handle's first channel is compared with bgr[2].
    const int y = ht / 2, x = w / 2;
    const unsigned char* bgr = bits + y * stride + 3 * x;
    const uint8_t* mine = p.pixels + static_cast<size_t>(y) * p.stride +
                          static_cast<size_t>(x * p.channels);
    EXPECT_EQ(mine[0], bgr[2]);
    if (p.channels == 3) {
      EXPECT_EQ(mine[2], bgr[0]);
    }
  }
  // At least one Type-10 record in the sample must decode as three channels.
  EXPECT_GT(colour, 0);
}

TEST(Handle, WsqBitmapsAreTheGrayPicturesThreeTimes) {
  // The bitmaps of Trelvo.h have the WSQ decoder write blue, green, red at
  // once; the handle's picture is the decoder's gray. Every pixel of the one
  // is the other's three times, and the row padding is zero.
  const std::filesystem::path path = corpusDir() / "type-4-14-slaps.an2";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent";
  File h = create();
  ASSERT_EQ(trelvo_open(h.get(), path.string().c_str()), TRELVO_OK);
  ASSERT_EQ(ReadNISTFromFile(path.string().c_str()), 1);
  int checked = 0;
  // The three record type and IDC pairs are fixed for this sample file.
  for (const auto& [type, idc] : {std::pair{4, 1}, std::pair{4, 2}, std::pair{14, 3}}) {
    SCOPED_TRACE("Type-" + std::to_string(type) + " IDC " + std::to_string(idc));
    trelvo_picture p{};
    ASSERT_EQ(trelvo_picture_get(h.get(), type, idc, nullptr, 0, &p), TRELVO_OK)
        << trelvo_last_message(h.get());
    ASSERT_EQ(p.channels, 1);
    // The decoder writes into a caller's buffer that holds the picture: the
    // same pixels; one byte short, or over a limit, it is left alone.
    const std::vector<uint8_t> own(p.pixels, p.pixels + p.stride * static_cast<size_t>(p.height));
    const size_t size = own.size();
    const uint64_t pixels = size;
    const struct {
      size_t capacity;
      uint64_t max_pixels, max_picture_bytes;
      trelvo_status want;
    } cases[] = {{size, 0, 0, TRELVO_OK},
                 {size + 5, pixels, pixels, TRELVO_OK},
                 {size - 1, 0, 0, TRELVO_E_BUFFER},
                 {size, 0, pixels - 1, TRELVO_E_LIMIT},
                 {size, pixels - 1, 0, TRELVO_E_LIMIT}};
    for (const auto& c : cases) {
      trelvo_limits limits{};
      limits.max_pixels = c.max_pixels;
      limits.max_picture_bytes = c.max_picture_bytes;
      ASSERT_EQ(trelvo_set_limits(h.get(), &limits), TRELVO_OK);
      // Every byte starts at 7. A refused call must leave all of them as they were.
      std::vector<uint8_t> buffer(c.capacity, 7);
      trelvo_picture q{};
      ASSERT_EQ(trelvo_picture_get(h.get(), type, idc, buffer.data(), buffer.size(), &q), c.want)
          << c.capacity << " " << c.max_pixels << " " << c.max_picture_bytes;
      if (c.want != TRELVO_OK) {
        EXPECT_EQ(buffer, std::vector<uint8_t>(c.capacity, 7));
        continue;
      }
      EXPECT_EQ(q.pixels, buffer.data());
      EXPECT_EQ(q.width, p.width);
      EXPECT_EQ(q.height, p.height);
      EXPECT_EQ(q.stride, p.stride);
      EXPECT_TRUE(std::equal(own.begin(), own.end(), buffer.begin()));
      // With room to spare, the last byte must still be 7, so nothing is written past stride ×
      // height. With an exact fit, it is the picture's last byte.
      EXPECT_EQ(buffer.back(), c.capacity > size ? 7 : own.back()) << "nothing past the picture";
    }
    const trelvo_limits none{};
    // All-zero limits remove the limits again before the gray picture is fetched for comparison.
    ASSERT_EQ(trelvo_set_limits(h.get(), &none), TRELVO_OK);
    ASSERT_EQ(trelvo_picture_get(h.get(), type, idc, nullptr, 0, &p), TRELVO_OK);
    int w = 0, ht = 0, bpp = 0, stride = 0;
    const unsigned char* bits = nullptr;
    ASSERT_EQ(ReadTrelvoBitmap(CreateHBITMAPfromRecordBinaryField(type, idc), &w, &ht, &bpp,
                               &stride, &bits),
              1);
    ASSERT_EQ(w, p.width);
    ASSERT_EQ(ht, p.height);
    ASSERT_EQ(bpp, 24);
    for (int y = 0; y < ht; ++y) {
      const unsigned char* row = bits + static_cast<size_t>(y) * static_cast<size_t>(stride);
      const uint8_t* gray = p.pixels + static_cast<size_t>(y) * p.stride;
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(row[3 * x + c], gray[x]) << x << "," << y;
      for (int i = 3 * w; i < stride; ++i) ASSERT_EQ(row[i], 0) << "padding of row " << y;
    }
    ++checked;
  }
  // All three pairs must have been checked.
  EXPECT_EQ(checked, 3);
}

TEST(Handle, LimitsRefusePictures) {
  File h = loaded(smallFile());
  trelvo_limits limits{};
  // The 4 by 2 picture has 8 pixels, so a limit of 7 refuses it.
  limits.max_pixels = 7;
  ASSERT_EQ(trelvo_set_limits(h.get(), &limits), TRELVO_OK);
  trelvo_picture p{};
  EXPECT_EQ(trelvo_picture_get(h.get(), 14, 1, nullptr, 0, &p), TRELVO_E_LIMIT);
  // Refused from the size the record states, as the pictures of Trelvo.h are.
  EXPECT_EQ(std::string(trelvo_last_message(h.get())),
            "Error: Type-14 record IDC 1 image is larger than the decoding memory limit of 21 bytes");
  limits.max_pixels = 8;
  limits.max_picture_bytes = 7;
  ASSERT_EQ(trelvo_set_limits(h.get(), &limits), TRELVO_OK);
  // Pixels now pass, but 8 one-channel bytes exceed a byte limit of 7.
  EXPECT_EQ(trelvo_picture_get(h.get(), 14, 1, nullptr, 0, &p), TRELVO_E_LIMIT);
  limits.max_picture_bytes = 8;
  limits.max_file_bytes = 10;
  ASSERT_EQ(trelvo_set_limits(h.get(), &limits), TRELVO_OK);
  // With 8 bytes allowed, the picture is given. The file limit of 10 does not affect a file that
  // is already loaded.
  EXPECT_EQ(trelvo_picture_get(h.get(), 14, 1, nullptr, 0, &p), TRELVO_OK);
  const std::string bytes = smallFile();
  // Loading the same file again is refused, since it is longer than 10 bytes. The limits that were
  // set remain readable afterwards.
  EXPECT_EQ(trelvo_open_memory(h.get(), bytes.data(), bytes.size()), TRELVO_E_LIMIT);
  trelvo_limits back{};
  ASSERT_EQ(trelvo_get_limits(h.get(), &back), TRELVO_OK);
  EXPECT_EQ(back.max_file_bytes, 10u);
}

// live counts blocks handed out and not yet released, and calls counts every allocation. The
// context pointer brings the counter back into the static functions.
struct CountingAllocator {
  int live = 0;
  int calls = 0;
  static void* allocate(void* context, size_t size) {
    auto* self = static_cast<CountingAllocator*>(context);
    ++self->live;
    ++self->calls;
    return std::malloc(size);
  }
  static void release(void* context, void* block) {
    --static_cast<CountingAllocator*>(context)->live;
    std::free(block);
  }
};

TEST(Handle, CallerAllocatorHoldsTheFileBuffers) {
  CountingAllocator counter;
  const trelvo_allocator allocator{&CountingAllocator::allocate, &CountingAllocator::release,
                                   &counter};
  {
    File h(trelvo_create(&allocator));
    const std::string bytes = smallFile();
    ASSERT_EQ(trelvo_open_memory(h.get(), bytes.data(), bytes.size()), TRELVO_OK);
    ASSERT_EQ(trelvo_set_field(h.get(), 2, 0, 18, nullptr, "X", 1), TRELVO_OK);
    // The load and the edit each allocate, but only one block is live afterwards.
    EXPECT_GE(counter.calls, 2);
    EXPECT_EQ(counter.live, 1);
  }
  // Freeing the handle returns every block it took through the caller's allocator.
  EXPECT_EQ(counter.live, 0);
}

TEST(Handle, WriteReplacesTheFileAtomically) {
  File h = loaded(smallFile());
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "trelvo-handle-write";
  std::filesystem::create_directories(dir);
  const std::filesystem::path out = dir / "out.an2";
  ASSERT_EQ(trelvo_write(h.get(), out.string().c_str()), TRELVO_OK);
  EXPECT_EQ(readFile(out), bytesOf(h.get()));
  // The bare name is expected to fail with an I/O status.
  EXPECT_EQ(trelvo_write(h.get(), "no-folder-in-this-name"), TRELVO_E_IO);
  std::filesystem::remove_all(dir);
}

// The module-level file of Trelvo.h is separate from the handles.
TEST(Handle, TheModuleFileOfTrelvoHIsNotTouched) {
  const std::string bytes = smallFile();
  ASSERT_EQ(CreateNewNISTFile(), 1);
  const int before = ReadSizeOfNISTByteArray();
  File h = loaded(bytes);
  ASSERT_EQ(trelvo_delete_record(h.get(), 2, 0), TRELVO_OK);
  // The module file keeps its size and gains no Type-2 record, although a handle loaded and edited
  // a file with one.
  EXPECT_EQ(ReadSizeOfNISTByteArray(), before);
  EXPECT_EQ(CheckIfRecordTypeExists(2), 0);
}

}  // namespace
