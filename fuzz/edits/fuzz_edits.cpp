// Applies a sequence of edits through the C interface, to a transaction
// taken from the input or to a new file, and checks after each edit what
// every edit must leave.
//
// Input (numbers big-endian; an edit cut by the end of the input is made
// with what is there, missing numbers read as 0, and is the last one):
//
//   start   1 byte   odd: a transaction follows, else CreateNewNISTFile
//           2 bytes  N, then N bytes loaded with ReadNISTFromMemory (odd only)
//   then edits, each one byte that selects it (its value modulo 8), then:
//     0, 1  text field   type 1, idc 1, field 2 (0xFFFF: by mnemonic, then
//                        the name: length 1 + bytes), value: length 2 + bytes
//     2, 3  image record type 1, idc 1, key 1, width 2, height 2, image:
//                        length 2 + bytes (length 0xFFFF: no image)
//     4     delete       type 1, idc 1
//     5     CreateNewNISTFile
//     6, 7  the file's own bytes (ReadNISTByteArray) loaded again
//
//   type: a byte below 200 modulo 100, any other as it is (no such type);
//   idc: the byte, 255 meaning -1; key: modulo 16, 0-7 a name
//   of kKeyNames with code -1, 8-15 the code 0-7 with an empty name.
//   FS and GS in a text value become '?': values are written as given,
//   and a separator inside one would end its field there.
//
// After every edit, whatever its result:
//  - when the file before the edit was sound (the independent layout
//    checker of the writer tests finds no fault: each LEN is its record's
//    length, the CNT lists the records in file order with their IDCs) and
//    the library's inventory agreed with it (CheckIfRecordTypeExists,
//    ReadNumberOfRecords and ReadIDCofRecord per type), both still hold.
//    An edit of an IDC field is exempt, since it may rightly leave the IDC
//    and its CNT entry apart; the check resumes once the file is sound again;
//  - at each reload, and at the end, the inventory, the text of every tagged
//    record, every binary field and every picture (image records and
//    Type-9 overlays, within the budget of image_budget.h) the edited file
//    shows are those the same bytes give when loaded afresh; the pictures
//    of the fresh load are made there, so later edits meet pictures made
//    before them.
// A broken invariant stops the run with __builtin_trap().
#include <Trelvo.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../image_budget.h"
#include "layout/layout.h"
#include "layout_checker.h"

namespace {

namespace layout = trelvo::layout;

const char* const kKeyNames[] = {"NONE", "WSQ20", "JPEGB", "JP2", "PNG", "WSQ", "JPEGL", "RAW"};

// Reads the input front to back; a read past its end gives what is left.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  bool done() const { return p_ >= end_; }
  int byte() { return p_ < end_ ? *p_++ : 0; }
  int number16() {
    const int high = byte();
    return high << 8 | byte();
  }
  std::string bytes(std::size_t n) {
    n = std::min<std::size_t>(n, static_cast<std::size_t>(end_ - p_));
    std::string out(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return out;
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

std::string fileBytes() {
  const unsigned char* p = ReadNISTByteArray();
  const int n = ReadSizeOfNISTByteArray();
  return p && n > 0 ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n))
                    : std::string();
}

void check(bool holds) {
  if (!holds) __builtin_trap();
}

bool isTagged(int type) {
  const layout::RecordClass c = layout::recordClass(type);
  return c == layout::RecordClass::Header || c == layout::RecordClass::TaggedText ||
         c == layout::RecordClass::Minutiae || c == layout::RecordClass::TaggedImage;
}

// What the library shows of the file: per type its presence, count, IDCs,
// and (with `contents`) the text of its tagged records and every binary field.
std::string inventory(bool contents) {
  std::string out;
  static const int kTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 99};
  for (int type : kTypes) {
    if (!CheckIfRecordTypeExists(type)) continue;
    const int count = ReadNumberOfRecords(type);
    out += "type " + std::to_string(type) + " x" + std::to_string(count) + ":";
    for (int i = 1; i <= count; ++i) {
      const int idc = ReadIDCofRecord(type, i);
      out += " " + std::to_string(idc);
      if (!contents) continue;
      if (isTagged(type)) {
        const char* text = ReadRecordExportedTxtFields(type, idc);
        out += "[" + std::string(text ? text : "(null)") + "]";
      }
      const unsigned char* field = ReadRecordBinaryField(type, idc);
      const int size = ReadSizeOfRecordBinaryField(type, idc);
      out += "<";
      if (field && size > 0) out.append(reinterpret_cast<const char*>(field), size);
      out += ">";
    }
    out += "\n";
  }
  return out;
}

// Whether the layout checker finds the file sound and the library's
// inventory the records the checker cut out of it.
bool soundAndAgreed() {
  const layout_check::File file = layout_check::check(fileBytes());
  if (!file.faults.empty()) return false;
  std::map<int, std::vector<long long>> idcs;
  for (std::size_t i = 1; i < file.records.size(); ++i) {
    const layout_check::Record& r = file.records[i];
    idcs[r.type].push_back(layout_check::digitsValue(r.cnt_idc));
  }
  for (int type : layout::kListTypes) {
    const auto it = idcs.find(type);
    const std::size_t count = it == idcs.end() ? 0 : it->second.size();
    if (static_cast<std::size_t>(CheckIfRecordTypeExists(type)) != (count > 0 ? 1u : 0u))
      return false;
    if (count == 0) continue;
    if (ReadNumberOfRecords(type) != static_cast<int>(count)) return false;
    for (std::size_t i = 0; i < count; ++i)
      if (ReadIDCofRecord(type, static_cast<int>(i + 1)) != it->second[i]) return false;
  }
  return true;
}

// The pictures of every record of every image type and of Type-9, pixel
// for pixel (types over the budget of image_budget.h left out).
std::string pictures() {
  std::string out;
  static const int kTypes[] = {3, 4, 5, 6, 7, 8, 10, 13, 14, 15, 16, 17, 99, 9};
  for (int type : kTypes) {
    if (!CheckIfRecordTypeExists(type)) continue;
    if (type == 9 ? !fuzz_budget::minutiaeFit() : !fuzz_budget::typeFits(type)) {
      out += "type " + std::to_string(type) + " over the budget\n";
      continue;
    }
    const int count = ReadNumberOfRecords(type);
    for (int i = 1; i <= count; ++i) {
      const int idc = ReadIDCofRecord(type, i);
      int width = 0, height = 0, stride = 0;
      const unsigned char* bits = nullptr;
      out += "type " + std::to_string(type) + " idc " + std::to_string(idc) + ": ";
      if (ReadTrelvoBitmap(CreateHBITMAPfromRecordBinaryField(type, idc), &width, &height, nullptr,
                           &stride, &bits) != 1) {
        out += "none\n";
        continue;
      }
      out += std::to_string(width) + "x" + std::to_string(height) + "\n";
      for (int y = 0; y < height; ++y)
        out.append(reinterpret_cast<const char*>(bits) + static_cast<std::ptrdiff_t>(y) * stride,
                   static_cast<std::size_t>(width) * 3);
    }
  }
  return out;
}

// The edited file and a fresh load of its bytes show the same; the fresh
// load then goes on as the file, its pictures made, so that the edits that
// follow meet pictures made before them. `withPictures` false after a header
// field of a binary record was written: such an edit keeps the text it was
// given as the field's value (a later load reads the bytes written), so
// pictures may rightly differ until the next load.
void reloadAndCompare(bool withPictures) {
  const std::string before = inventory(true);
  const std::string picturesBefore = withPictures ? pictures() : std::string();
  const std::string bytes = fileBytes();
  // From the library's own buffer, which the load must copy before it frees.
  if (unsigned char* own = ReadNISTByteArray())
    ReadNISTFromMemory(reinterpret_cast<const char*>(own), ReadSizeOfNISTByteArray());
  else
    ReadNISTFromMemory(bytes.data(), static_cast<int>(bytes.size()));
  check(fileBytes() == bytes);
  check(inventory(true) == before);
  const std::string picturesAfter = pictures();
  check(!withPictures || picturesAfter == picturesBefore);
}

int typeOf(int byte) { return byte < 200 ? byte % 100 : byte; }
int idcOf(int byte) { return byte == 255 ? -1 : byte; }

// Whether field `field` (or the field named `name`) of a record of `type` is
// its IDC field.
bool isIdcField(int type, int field, const char* name) {
  if (type == 1) return false;  // the header has no IDC
  if (field == layout::kIdcRow) return true;
  if (field != -1 || !name) return false;
  const auto& dictionary = layout::dictionaryFor(type);
  return dictionary && dictionary->findCode(name) == layout::kIdcRow;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool quiet = SetTrelvoErrorReportMode(0) == 1;
  (void)quiet;
  Reader in(data, size);
  if (in.byte() & 1) {
    const std::string start = in.bytes(static_cast<std::size_t>(in.number16()));
    ReadNISTFromMemory(start.data(), static_cast<int>(start.size()));
  } else {
    CreateNewNISTFile();
  }
  bool tracked = soundAndAgreed();
  bool headerPatched = false;  // since the last load
  while (!in.done()) {
    bool idcEdit = false;
    switch (in.byte() % 8) {
      case 0:
      case 1: {
        const int type = typeOf(in.byte());
        const int idc = idcOf(in.byte());
        int field = in.number16();
        std::string name;
        if (field == 0xFFFF) {
          field = -1;
          name = in.bytes(static_cast<std::size_t>(in.byte()));
        }
        std::string value = in.bytes(static_cast<std::size_t>(in.number16()));
        for (char& c : value)
          if (c == layout::FS || c == layout::GS) c = '?';
        idcEdit = isIdcField(type, field, name.c_str());
        if (layout::recordClass(type) == layout::RecordClass::BinaryImage) headerPatched = true;
        InsertRecordTxtField(type, idc, field, name.c_str(), value.c_str());
        break;
      }
      case 2:
      case 3: {
        const int type = typeOf(in.byte());
        const int idc = idcOf(in.byte());
        const int key = in.byte() % 16;
        const int width = in.number16();
        const int height = in.number16();
        const int length = in.number16();
        const std::string image = length == 0xFFFF ? std::string() : in.bytes(length);
        InsertRecordBinaryFieldFromMemory(
            type, idc, length == 0xFFFF ? nullptr : image.data(), static_cast<int>(image.size()),
            key < 8 ? kKeyNames[key] : "", key < 8 ? -1 : key - 8, width, height);
        break;
      }
      case 4: {
        const int type = typeOf(in.byte());
        DeleteRecord(type, idcOf(in.byte()));
        break;
      }
      case 5:
        CreateNewNISTFile();
        headerPatched = false;
        tracked = soundAndAgreed();
        check(tracked);  // a new file is sound from the start
        continue;
      default:
        reloadAndCompare(!headerPatched);
        headerPatched = false;
        break;
    }
    if (idcEdit) {
      tracked = false;
    } else if (tracked) {
      check(soundAndAgreed());
    } else {
      tracked = soundAndAgreed();
    }
  }
  reloadAndCompare(!headerPatched);
  return 0;
}
