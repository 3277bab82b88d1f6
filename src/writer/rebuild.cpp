// Text forms, the LEN rule, the buffer rebuild and the field splice.
#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "layout/edits.h"
#include "platform/allocator.h"
#include "platform/text.h"
#include "reader/parsers.h"
#include "writer/writer.h"

namespace trelvo::writer {

std::string TagText(const NistFile& f, int type, int field) {
  const bool two = f.setting_type1_two_digit == 1 || f.setting_idc_two_digit == 1;
  return layout::tagText(type, field, two);
}

std::string IdcText(const NistFile& f, int idc) {
  std::string text = decimal(idc);
  if (f.setting_idc_two_digit == 1 && idc >= 0 && idc < 10) text.insert(0, "0");
  return text;
}

int digits(std::int64_t value) { return static_cast<int>(decimal(value).size()); }

std::int64_t RecordLength(std::int64_t rest, int guessDigits) {
  // When the old LEN stated fewer bytes than the record's fields take, `rest`
  // can fall below zero: the record then gets the LEN of a record holding
  // its LEN value only. (Below zero the digit count of the sum need not
  // settle, and what it gave would not be a length.)
  rest = std::max<std::int64_t>(rest, 0);
  int d = digits(rest + guessDigits);
  if (digits(rest + d) != d) d = digits(rest + d);
  // The check above settles every length a file can have; this only makes
  // sure the LEN written always counts itself exactly.
  while (digits(rest + d) != d) d = digits(rest + d);
  return rest + d;
}

bool RebuildFileBuffer(NistFile& f, std::int64_t newLength, std::span<const Part> parts) {
  std::int64_t total = 0;
  for (const Part& p : parts) total += static_cast<std::int64_t>(p.size);
  if (total != newLength) throw std::logic_error("rebuild parts do not add up to the new length");
  HeapBytes buffer = newLength <= std::numeric_limits<std::int32_t>::max()
                         ? f.allocateBytes(static_cast<std::size_t>(newLength))
                         : HeapBytes();
  if (!buffer) {
    f.reportError("Error: malloc for buffer_new failed");
    return false;
  }
  unsigned char* out = buffer.get();
  for (const Part& p : parts) {
    if (p.size) std::memcpy(out, p.data, p.size);
    out += p.size;
  }
  f.buffer = std::move(buffer);
  f.length = static_cast<std::int32_t>(newLength);
  return true;
}

void Splice::replace(std::int64_t start, std::int64_t end, std::string bytes) {
  replacements_.push_back({start, end, std::move(bytes)});
}

bool Splice::commit() {
  std::sort(replacements_.begin(), replacements_.end(),
            [](const Replacement& a, const Replacement& b) { return a.start < b.start; });
  const unsigned char* old = f_.data();
  const std::int64_t length = f_.length;
  std::vector<Part> parts;
  parts.reserve(2 * replacements_.size() + 2);
  std::int64_t at = 0;
  std::int64_t newLength = 0;
  auto add = [&](const unsigned char* data, std::int64_t size) {
    if (size <= 0) return;
    parts.push_back({data, static_cast<std::size_t>(size)});
    newLength += size;
  };
  for (const Replacement& r : replacements_) {
    const std::int64_t start = std::clamp<std::int64_t>(r.start, at, length);
    const std::int64_t end = std::clamp<std::int64_t>(r.end, start, length);
    add(old + at, start - at);
    add(reinterpret_cast<const unsigned char*>(r.bytes.data()),
        static_cast<std::int64_t>(r.bytes.size()));
    at = end;
  }
  add(old + at, length - at);
  add(reinterpret_cast<const unsigned char*>(appended_.data()),
      static_cast<std::int64_t>(appended_.size()));
  return RebuildFileBuffer(f_, newLength, parts);
}

TaggedView viewOf(const Type1Record& record) {
  return {
      1,    layout::typeLayout(1)->rows, record.record_start, record.record_end, &record.offsets,
      false};
}

TaggedView viewOf(const TaggedRecord& record) {
  bool image = false;
  if (const auto* r = dynamic_cast<const ImageRecord*>(&record)) image = r->image_offset >= 0;
  return {record.type,       record.table.rows(), record.record_start,
          record.record_end, &record.offsets,     image};
}

namespace {

bool isSeparator(unsigned char c) { return c == GS || c == FS; }

}  // namespace

bool spliceField(const NistFile& f, Splice& splice, const TaggedView& record, int field,
                 std::string_view value) {
  const FieldOffsets& at = *record.offsets;
  if (!at.has(layout::kLenRow) || field <= layout::kLenRow) return false;
  const unsigned char* bytes = f.data();
  const std::int64_t length = f.length;
  const std::int64_t S = at.start(field);
  const std::int64_t E = at.end(field);
  auto separatorAt = [&](std::int64_t pos) {
    return pos >= 0 && pos < length && isSeparator(bytes[pos]);
  };
  // The separator that follows the new text: the one that closed the field
  // (or, for an absent field, the field before it) stays where it was; a
  // field cut by the end of the data gets FS when nothing follows it.
  auto closing = [&]() -> char {
    if (separatorAt(E - 1)) return static_cast<char>(bytes[E - 1]);
    return E == at.end(layout::kMaxFieldNumber) && !record.has_image_field ? FS : GS;
  };

  std::int64_t from, to;
  std::string text;
  if (at.has(field)) {
    from = S;
    to = separatorAt(E - 1) && E - 1 >= S ? E - 1 : E;
    text.assign(value);
    if (to == E) text += closing();
  } else {
    // The new field takes the place of the separator that closed the field
    // before it, and that separator closes the new field.
    from = separatorAt(E - 1) ? E - 1 : E;
    to = E;
    text = std::string(1, GS) + TagText(f, record.type, field) + std::string(value) + closing();
  }
  const std::int64_t delta = static_cast<std::int64_t>(text.size()) - (to - from);
  spliceLen(f, splice, record, delta);
  splice.replace(from, to, std::move(text));
  return true;
}

void spliceLen(const NistFile& f, Splice& splice, const TaggedView& record, std::int64_t delta) {
  const FieldOffsets& at = *record.offsets;
  const unsigned char* bytes = f.data();
  const std::int64_t length = f.length;
  auto separatorAt = [&](std::int64_t pos) {
    return pos >= 0 && pos < length && isSeparator(bytes[pos]);
  };
  const std::int64_t lenStart = at.start(layout::kLenRow);
  const std::int64_t lenEnd = separatorAt(at.end(layout::kLenRow) - 1) ? at.end(layout::kLenRow) - 1
                                                                       : at.end(layout::kLenRow);
  const std::int64_t lenDigits = lenEnd - lenStart;
  const std::int64_t extent = std::min(record.record_end, length) - record.record_start;
  const std::int64_t oldLen =
      toIntOr(std::string_view(reinterpret_cast<const char*>(bytes) + lenStart,
                               static_cast<std::size_t>(lenDigits)),
              0);
  const std::int64_t rest = extent - lenDigits + delta;
  splice.replace(lenStart, lenEnd, decimal(RecordLength(rest, digits(oldLen))));
}

bool spliceFieldRemoval(const NistFile& f, Splice& splice, const TaggedView& record, int field) {
  const FieldOffsets& at = *record.offsets;
  if (!at.has(layout::kLenRow) || field <= layout::kLenRow || !at.has(field)) return false;
  const unsigned char* bytes = f.data();
  const std::int64_t length = f.length;
  auto separatorAt = [&](std::int64_t pos) {
    return pos >= 0 && pos < length && isSeparator(bytes[pos]);
  };
  // The separator that closed the field before it, the tag and the value
  // go; the separator that closed the field then closes the one before it.
  const std::int64_t from = at.end(field - 1) - 1;
  const std::int64_t E = at.end(field);
  const std::int64_t to = separatorAt(E - 1) ? E - 1 : E;
  if (!separatorAt(from) || to <= from) return false;
  spliceLen(f, splice, record, -(to - from));
  splice.replace(from, to, std::string());
  return true;
}

void reparse(NistFile& f) {
  parseNistBuffer(f);
  // A walk that stopped early refilled fewer records than there were
  // objects: those left over describe nothing in the new bytes.
  for (int type : layout::kListTypes) {
    RecordList& list = *f.list(type);
    const auto parsed = static_cast<std::size_t>(f.refill_index[static_cast<std::size_t>(type)]);
    if (list.size() > parsed) list.resize(parsed);
  }
}

int SetTaggedField(NistFile& f, const TaggedView& record, int field, std::string_view value) {
  Splice splice(f);
  if (!spliceField(f, splice, record, field, value)) {
    f.reportError("Error: " + layout::typeName(record.type) +
                  " record has no LEN field to rewrite");
    return 0;
  }
  if (!splice.commit()) return 0;
  reparse(f);
  return 1;
}

}  // namespace trelvo::writer
