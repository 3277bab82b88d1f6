// The record model: one object per record of the loaded file, holding the
// record's FieldTable, the offsets of its fields in the file buffer and, for
// image records, where its image bytes are. Objects are owned by the
// per-type record lists of NistFile.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "layout/layout.h"
#include "model/field_offsets.h"
#include "model/field_table.h"
#include "platform/bitmap.h"
#include "platform/host_bitmap.h"

namespace trelvo {

struct Record {
  explicit Record(int t) : type(t) {}
  virtual ~Record() = default;
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  int type;
  std::int32_t len = 0;
  // IDC text: as written for the tagged text and minutiae records, the
  // decimal form of the number for the tagged image records, the header
  // byte in decimal for the binary image records.
  std::string idc;
  FieldTable table;
  std::int64_t record_start = 0;
  std::int64_t record_end = 0;
};

// Fields of a tagged record (text, minutiae and tagged image records).
struct TaggedRecord : Record {
  using Record::Record;
  FieldOffsets offsets;  // offsets.start(1), end(1): where the LEN value is
};

struct T_T2 : TaggedRecord {
  T_T2() : TaggedRecord(2) {}
};

// Common part of every record that carries an image.
struct ImageRecord {
  // Offset of the first image byte in the file buffer; -1 when the record
  // has no image field.
  std::int64_t image_offset = -1;
  // Image length as the record states it; it may count bytes beyond the end
  // of the buffer when LEN overstates the record, so readers cut it.
  std::int64_t image_length = 0;
  // The decoded image, created empty with the record; a refilled record
  // keeps it, so a decoded image survives edits of other records.
  Bitmap image_bitmap;
  // The handle the host holds for image_bitmap; it dies with the record.
  HostBitmapHandle image_handle;
  // What image_bitmap was decoded from, so that a refill which changes the
  // compression, the size or the image bytes is noticed (src/image/).
  struct Source {
    std::string compression, width, height;
    std::int64_t length = -1;
    std::uint64_t digest = 0;
    std::uint64_t checked_parse = 0;  // NistFile::parse_count when last compared
  } image_source;
};

// Binary image records: fixed binary header, image bytes after it.
struct BinaryImageRecord : Record, ImageRecord {
  explicit BinaryImageRecord(int t) : Record(t) {}
  // Each finger-position byte alone (FGP1 ... FGP6), where the layout keeps them.
  std::array<std::string, layout::kFingerPositions> fgp;
};

// Tagged image records: tagged fields ending in the image field.
struct TaggedImageRecord : TaggedRecord, ImageRecord {
  using TaggedRecord::TaggedRecord;
  // Offset of the byte after the image field's tag (or, without it, of the last
  // field's value); the image runs to the record's end.
  std::int64_t image_value_start = 0;
  // HLL, VLL and CGA where the type's layout places them (empty where it has none).
  const std::string& hll() const { return row(layout::typeLayout(type)->width_row); }
  const std::string& vll() const { return row(layout::typeLayout(type)->height_row); }
  const std::string& cga() const { return row(layout::typeLayout(type)->compression_row); }

 private:
  const std::string& row(int number) const;
};

using T_T3 = BinaryImageRecord;
using T_T4 = BinaryImageRecord;
using T_T5 = BinaryImageRecord;
using T_T6 = BinaryImageRecord;
using T_T7 = BinaryImageRecord;
using T_T8 = BinaryImageRecord;
using T_T10 = TaggedImageRecord;
using T_T13 = TaggedImageRecord;
using T_T14 = TaggedImageRecord;
using T_T15 = TaggedImageRecord;
using T_T16 = TaggedImageRecord;
using T_T17 = TaggedImageRecord;
using T_T99 = TaggedImageRecord;

// Minutiae of a standard-format Type-9 record: row 0 the column titles, row m
// minutia m (index, X, Y, theta, quality, type, ridge counts).
struct MinutiaeTable {
  static constexpr int kColumns = layout::minutiae::kColumns;
  std::vector<std::array<std::string, kColumns>> rows;
};

struct T_T9 : TaggedRecord {
  T_T9() : TaggedRecord(9) {}
  // FMT as the file gives it: row 4 of the table shows the vendor label
  // instead when the record has vendor-defined fields. The other standard
  // fields are the table's rows as they stand.
  std::string fmt;
  const std::string& crp() const { return table.value(layout::type9::kCrpRow); }
  const std::string& dlt() const { return table.value(layout::type9::kDltRow); }
  const std::string& min() const { return table.value(layout::type9::kMinRow); }
  std::optional<MinutiaeTable> minutiae;  // present once field 12 was read
  Bitmap image_bitmap;                    // the finger image with the minutiae drawn over it
  HostBitmapHandle image_handle;          // the host's handle of image_bitmap
  // What image_bitmap was composed from (the marks, the finger record and
  // its picture's source), to notice when a refilled record's picture no
  // longer matches.
  std::string composed_from;
};

}  // namespace trelvo
