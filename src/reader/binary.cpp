// Parser of the binary image records: a fixed header of
// big-endian numbers followed by the image bytes. One algorithm, fed by the
// header layout of each type.
#include <limits>

#include "platform/text.h"
#include "reader/parsers.h"

namespace trelvo {

namespace {

// Folds `size` bytes into one number, most significant byte first; for example, the bytes 0x01
// 0x02 give 258.
std::uint32_t bigEndian(const unsigned char* p, int size) {
  std::uint32_t v = 0;
  for (int i = 0; i < size; ++i) v = (v << 8) | p[i];
  return v;
}

// Writes each byte as a decimal number, joined by `separator`; for example, the bytes 3 and 10
// with "," give "3,10".
std::string byteTexts(const unsigned char* p, int size, const char* separator) {
  std::string text;
  for (int i = 0; i < size; ++i) {
    if (i) text += separator;
    text += decimal(p[i]);
  }
  return text;
}

}  // namespace

int parseBinaryRecord(Cursor& c, int type) {
  NistFile& f = c.file;
  const std::string what = "Error reading " + typeName(type) + " record: ";
  if (c.atEnd()) {
    f.reportError(what + "position >= buffer_length");
    return kPastEnd;
  }
  const layout::BinaryLayout& header_layout = *layout::binaryLayout(type);
  const std::int64_t start = c.position;
  const std::int64_t header = header_layout.header_size;
  // The whole fixed header must lie inside the buffer before any of its bytes is read.
  if (f.length - start < header) {
    f.reportError(what + "the " + std::to_string(header) +
                  "-byte header is cut by the end of the data");
    return kPastEnd;
  }
  const unsigned char* h = f.buffer.get() + start;
  const std::uint32_t stated = bigEndian(h, layout::kBinaryLenSize);
  // LEN is refused above the largest int32 before the cast, so `len` is never negative.
  if (stated > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    f.reportError(what + "LEN = " + decimal(stated) + " is out of range");
    return kPastEnd;
  }
  const auto len = static_cast<std::int32_t>(stated);
  // LEN must at least cover its own header, so `len - header` below is never negative.
  if (len < header) {
    f.reportError(what + "LEN = " + decimal(bigEndian(h, layout::kBinaryLenSize)) +
                  " is smaller than the " + std::to_string(header) + "-byte header");
    return kPastEnd;
  }

  RecordSlot<BinaryImageRecord> slot(f, type);
  // The slot gives either a new object or the one at the type's refill index; it joins the list
  // only at commit, after every field is set.
  BinaryImageRecord& r = slot.acquire([type] { return std::make_unique<BinaryImageRecord>(type); });
  r.record_start = start;
  r.len = len;
  // Each header field goes to its dictionary row, either as one big-endian number or as its bytes
  // written one by one.
  for (const layout::BinaryHeaderField& field : header_layout.fields) {
    const unsigned char* p = h + field.offset;
    r.table.setValue(field.row, field.form == layout::BinaryHeaderField::Form::Number
                                    ? decimal(bigEndian(p, field.size))
                                    : byteTexts(p, field.size, field.separator));
  }
  if (header_layout.finger_positions)
    for (std::size_t i = 0; i < r.fgp.size(); ++i)
      r.fgp[i] = decimal(h[layout::kFingerPositionOffset + i]);
  r.idc = r.table.value(header_layout.idc_row);
  f.last_record_idc = r.idc;

  r.image_offset = start + header;
  r.image_length = len - header;
  // A LEN that runs past the buffer keeps only the image bytes that are present; for example,
  // start 100, header 18, LEN 1000 and file length 500 give 382.
  if (start + len > f.length) r.image_length = f.length - start - header;
  r.record_end = start + len;
  // The cursor moves by the stated LEN, even when that is past the buffer's end.
  c.position = r.record_end;
  slot.commit();
  return kRecordRead;
}

}  // namespace trelvo
