// The byte-splicing core of every edit. The record model is never written
// out: an edit lists the stretches of the old buffer to keep and the new
// bytes between them, builds a new buffer from them, installs it and parses
// it again, so that bytes and model always agree. Records and fields that
// the edit does not touch keep their bytes exactly.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "layout/cnt.h"
#include "layout/layout.h"
#include "model/nist_file.h"

namespace trelvo::writer {

using layout::FS;
using layout::GS;
using layout::RS;
using layout::US;

// ---- Text forms ----------------------------------------------------------

// The tag of field `field` as this file writes it: three-digit field
// numbers, two-digit ones for Type-1 when either setting is 1.
std::string TagText(const NistFile& f, int type, int field);
// The IDC in decimal; with the two-digit IDC setting, "0n" below 10.
std::string IdcText(const NistFile& f, int idc);
// Characters of `value` in decimal.
int digits(std::int64_t value);

// The LEN of a record of `rest` bytes besides its LEN value, written so that
// the record is exactly LEN bytes long. `guessDigits` is the first guess of
// the LEN's digit count: digits(rest) for a new record, the digit count of
// the old LEN for a changed one. A negative `rest` (an old LEN that stated
// fewer bytes than the record's fields take) counts as 0.
std::int64_t RecordLength(std::int64_t rest, int guessDigits);
inline std::int64_t newRecordLength(std::int64_t rest) { return RecordLength(rest, digits(rest)); }

// ---- Rebuilding the buffer -----------------------------------------------

// A stretch of bytes of a new buffer: of the old buffer or of new text.
struct Part {
  const unsigned char* data;
  std::size_t size;
};

// Builds a buffer of `newLength` bytes from `parts` in order and makes it the
// file's buffer. False, with "Error: malloc for buffer_new failed" reported,
// when the buffer cannot be had; the file is then exactly as it was.
bool RebuildFileBuffer(NistFile& f, std::int64_t newLength, std::span<const Part> parts);

// An edit under construction: replacements of stretches of the old buffer
// (in any order, never overlapping) and bytes appended at the end.
class Splice {
 public:
  explicit Splice(NistFile& f) : f_(f) {}
  // The old bytes [start, end) become `bytes`.
  void replace(std::int64_t start, std::int64_t end, std::string bytes);
  void append(std::string bytes) { appended_ += bytes; }
  // Builds and installs the new buffer (RebuildFileBuffer).
  bool commit();

 private:
  struct Replacement {
    std::int64_t start, end;
    std::string bytes;
  };
  NistFile& f_;
  std::vector<Replacement> replacements_;
  std::string appended_;
};

// ---- Tagged records --------------------------------------------------------

// What an edit needs to know of a tagged record (the Type-1 record included).
struct TaggedView {
  int type;
  int rows;  // rows of its field table
  std::int64_t record_start;
  std::int64_t record_end;
  const FieldOffsets* offsets;
  bool has_image_field;
};
TaggedView viewOf(const Type1Record& record);
TaggedView viewOf(const TaggedRecord& record);

// Adds to `splice` the replacement of field `field` of the record by `value`
// (or its insertion after the last present field with a smaller number
// when it is absent) together with the record's new LEN. False when the
// record has no LEN field to rewrite (nothing is added then).
bool spliceField(const NistFile& f, Splice& splice, const TaggedView& record, int field,
                 std::string_view value);

// Adds to `splice` the new LEN of the record for a change of `delta` bytes
// in its other fields.
void spliceLen(const NistFile& f, Splice& splice, const TaggedView& record, std::int64_t delta);

// Adds to `splice` the removal of field `field` (present, above LEN) with
// its tag and the record's new LEN. False (nothing added) when the field is
// absent or the record has no LEN field.
bool spliceFieldRemoval(const NistFile& f, Splice& splice, const TaggedView& record, int field);

// Replaces or inserts field `field` of a tagged record, rebuilds and parses.
// 1 on success, 0 when the buffer could not be had (nothing changed).
int SetTaggedField(NistFile& f, const TaggedView& record, int field, std::string_view value);

// ---- The CNT field -----------------------------------------------------

using layout::CntEntry;
using layout::readCnt;
// Whether the CNT lists a record of `type` with IDC `idc`.
bool cntLists(std::string_view cnt, int type, int idc);

// One above the largest IDC the CNT lists for the types that choose new
// IDCs; 0 when it lists none.
int NextNewIdc(const NistFile& f);

// Whether a new record of `type` may take IDC `idc`: no CNT entry of the
// type lists it and no record of the type holds it. A record's own IDC may
// differ from the one its entry lists, and every lookup finds a record by
// its own (findRecordByIdc), so both are asked.
bool IdcFree(const NistFile& f, int type, int idc);

struct NewEntry {
  int idc;
  std::string cnt;
};
// The IDC for a new record of `type` and the CNT that lists it; nullopt
// when the CNT already lists a record of that type with IDC `idc`. The new
// IDC is `chosenIdc` when it is 0 or more, else one above the largest of
// the types that choose new IDCs.
std::optional<NewEntry> AddCntEntry(NistFile& f, int type, int idc, int chosenIdc = -1);

// The CNT without the `ordinal`-th entry (0 first) of type `type`; nullopt
// when there is no such entry.
std::optional<std::string> RemoveCntEntry(NistFile& f, int type, std::size_t ordinal);

// Appends a new record and writes the CNT that lists it, in one rebuild;
// marks the type for rebuild and parses. 1, or 0 with nothing changed.
int AppendRecord(NistFile& f, int type, const std::string& recordBytes, const std::string& newCnt);

// ---- The edits behind the exported functions ----

int insertTextField(NistFile& f, int type, int idc, int field, const char* name, const char* value);
// The same with a value of any bytes (NUL included). With `exactIdc` (the
// handle interface) a Type-2 IDC names the record the lookups find by it,
// whatever IDC the CNT lists that record under; a CNT entry with that IDC
// but no such record is refused (reported as not found); an IDC that
// neither has creates a record with exactly that IDC (instead of the next
// free one). Without it, the CNT alone tells an existing Type-2 record from
// a new one.
int insertTextField(NistFile& f, int type, int idc, int field, std::string_view name,
                    std::string_view value, bool exactIdc = false);

// Edits of the handle interface. Each returns 1, or 0 with the message
// reported and nothing changed.
// Removes field `field` (or the field of mnemonic `name` when `field` is -1)
// of a tagged record; LEN, IDC and image fields stay.
int deleteField(NistFile& f, int type, int idc, int field, std::string_view name);
// Sets (or, with `remove`, removes) subfield `subfield` (item 0) or item
// `item` of it (both from 1) of a text field, through insertTextField.
int setFieldPart(NistFile& f, int type, int idc, int field, std::string_view name, int subfield,
                 int item, std::string_view value, bool remove);
// Appends an image record with IDC `idc` (-1: the next free one, IdcFree
// from NextNewIdc on), refusing an IDC that is not free (IdcFree) or that
// the record cannot hold; the IDC written, or -1 on failure.
int appendImageRecord(NistFile& f, int type, int idc, const unsigned char* data,
                      std::int64_t size, std::string_view compression, int width, int height);
// Replaces the image of the record of `type` and `idc` with `data`, and its
// compression, width and height fields (those it has); every other field
// stays as it is.
int replaceImage(NistFile& f, int type, int idc, const unsigned char* data, std::int64_t size,
                 std::string_view compression, int width, int height);
int createNewFile(NistFile& f);
int writeFile(NistFile& f, const char* path);
int deleteRecord(NistFile& f, int type, int idc);
// InsertRecordBinaryFieldFromMemory and ...FromFile.
int insertBinaryField(NistFile& f, int type, int idc, const unsigned char* data, int size,
                      const char* name, int code, int width, int height);
int insertBinaryFieldFromFile(NistFile& f, int type, int idc, const char* path);

// Parses the buffer again (after a rebuild).
void reparse(NistFile& f);

}  // namespace trelvo::writer
