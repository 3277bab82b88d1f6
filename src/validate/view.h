// The strict view of a transaction file the checks work on: every record
// where its bytes put it, every field as its tag and value bytes, and the
// facts about the file's structure the structural rules judge. Values are
// views into the file's bytes (binary header fields: into decimal texts the
// view owns).
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "validate/check.h"

namespace trelvo::validate {

struct FieldView {
  int number = 0;
  std::int64_t tag_offset = 0;  // first byte of the tag (binary: of the field)
  std::int64_t offset = 0;      // first byte of the value
  std::string_view value;       // tagged: the value bytes; binary: the number in decimal
  bool binary_bytes = false;    // an image or other binary field: its bytes are not text
  unsigned text_flags = 0;      // kControlBytes, kHighBytes: what the text value holds
};

// Bytes of a text value: control bytes other than RS and US; bytes above 127.
inline constexpr unsigned kControlBytes = 1;
inline constexpr unsigned kHighBytes = 2;

struct RecordView {
  int type = 0;
  bool binary = false;          // a record with a fixed binary header (Types 3-8)
  std::size_t cnt_entry = 0;    // 0 for Type-1, n for the n-th CNT entry after it
  int listed_type = 0;          // the type its CNT entry names (-1: not a number)
  std::string listed_idc;       // the IDC text of its CNT entry
  std::int64_t offset = 0;      // first byte
  std::int64_t length = 0;      // bytes it really takes in the file
  std::int64_t declared_len = -1;  // LEN as written; -1 when not a number or absent
  std::int64_t len_offset = 0;  // where the LEN value is
  std::string_view len_text;
  bool closed = true;           // a tagged record ends with FS; a binary one is whole
  int idc = -1;                 // the IDC as a number; -1 when absent or not a number
  std::vector<FieldView> fields;  // in file order

  // First field of that number; null when absent.
  const FieldView* field(int number) const;
  // Its value, "" when absent.
  std::string_view value(int number) const;
};

struct TransactionView {
  std::span<const unsigned char> bytes;
  std::vector<RecordView> records;  // Type-1 first, then in file order
  bool type1_found = false;
  // CNT: the count its first subfield states and the entries after it.
  std::int64_t cnt_count = -1;
  std::size_t cnt_entries = 0;
  // Entries the walk could not find a record for (the file ended, or a
  // record could not be framed), from the first such entry.
  std::size_t unlocated_entries = 0;
  std::int64_t walk_stopped_at = -1;  // where the walk stopped early; -1 when it did not
  std::string walk_stop_reason;
  std::int64_t trailing_offset = -1;  // first byte after the last record; -1 when none follow
  std::deque<std::string> owned;      // decimal texts of binary header fields

  const RecordView* first(int type) const;
};

// Frames the records and fields of a file.
TransactionView scan(std::span<const unsigned char> bytes);

// The subfields of a value (split at RS) and the items of a subfield (at US),
// each with the offset of its first byte.
struct Piece {
  std::int64_t offset;
  std::string_view text;
};
std::vector<Piece> split(std::string_view text, std::int64_t offset, char separator);
// The same into `out` (its earlier content dropped, its memory kept).
void splitInto(std::string_view text, std::int64_t offset, char separator, std::vector<Piece>& out);

}  // namespace trelvo::validate
