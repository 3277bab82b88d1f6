// Frames a transaction file for the checks: the header record, the CNT
// entries and every record they list, the way the standard frames them. A
// tagged record ends at its FS (a record with an image field at its LEN); a
// binary record at its LEN.
#include <charconv>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "layout/layout.h"
#include "validate/view.h"

namespace trelvo::validate {

namespace {

using layout::FS;
using layout::GS;
using layout::RS;
using layout::US;

std::int64_t toNumber(std::string_view text) {
  if (text.empty() || text.size() > 12) return -1;
  std::int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The byte at `p` (positions are signed here; a span is indexed by size_t).
unsigned char byteAt(std::span<const unsigned char> b, std::int64_t p) {
  return b[static_cast<std::size_t>(p)];
}

struct Tag {
  int type = -1;
  int field = -1;
  std::int64_t value_start = 0;
};

// "T.F:" at `pos`: the record type and field number (up to 9 digits each).
bool readTag(std::span<const unsigned char> b, std::int64_t pos, Tag& tag) {
  const auto size = static_cast<std::int64_t>(b.size());
  auto digits = [&](std::int64_t& p, int& out) {
    const std::int64_t begin = p;
    std::int64_t n = 0;
    while (p < size && byteAt(b, p) >= '0' && byteAt(b, p) <= '9' && p - begin < 9)
      n = n * 10 + (byteAt(b, p++) - '0');
    out = static_cast<int>(n);
    return p > begin;
  };
  std::int64_t p = pos;
  if (!digits(p, tag.type) || p >= size || byteAt(b, p) != '.') return false;
  ++p;
  if (!digits(p, tag.field) || p >= size || byteAt(b, p) != ':') return false;
  tag.value_start = p + 1;
  return true;
}

std::string_view view(std::span<const unsigned char> b, std::int64_t from, std::int64_t to) {
  return {reinterpret_cast<const char*>(b.data()) + from, static_cast<std::size_t>(to - from)};
}

// The first GS or FS from `from` on (the file's size when there is none),
// and the text flags of the bytes before it, in one pass.
std::int64_t valueEnd(std::span<const unsigned char> b, std::int64_t from, unsigned& flags) {
  const unsigned char* p = b.data() + from;
  const unsigned char* end = b.data() + b.size();
  auto bytewise = [&flags](const unsigned char* q, const unsigned char* stop) -> const unsigned char* {
    for (; q < stop; ++q) {
      const unsigned char c = *q;
      if (c == GS || c == FS) return q;
      if (c < 0x20 && c != RS && c != US) flags |= kControlBytes;
      if (c >= 0x80) flags |= kHighBytes;
    }
    return nullptr;
  };
#if defined(__SSE2__)
  // Sixteen bytes to a register. Compared as signed bytes, every byte above
  // 0x7F is below RS as well, so one comparison finds the bytes that need a
  // closer look: GS and FS, control bytes, bytes above 0x7F.
  const __m128i rs = _mm_set1_epi8(static_cast<char>(RS));
  const __m128i gs = _mm_set1_epi8(static_cast<char>(GS)), fs = _mm_set1_epi8(static_cast<char>(FS));
  const __m128i below_fs = _mm_set1_epi8(static_cast<char>(FS - 1));
  auto load = [](const unsigned char* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
  while (end - p >= 16) {
    // Plain text sixty-four bytes at a time.
    while (end - p >= 64) {
      const __m128i marked = _mm_or_si128(
          _mm_or_si128(_mm_cmplt_epi8(load(p), rs), _mm_cmplt_epi8(load(p + 16), rs)),
          _mm_or_si128(_mm_cmplt_epi8(load(p + 32), rs), _mm_cmplt_epi8(load(p + 48), rs)));
      if (_mm_movemask_epi8(marked) != 0) break;
      p += 64;
    }
    if (end - p < 16) break;
    const __m128i v = load(p);
    if (_mm_movemask_epi8(_mm_cmplt_epi8(v, rs)) != 0) {
      // The value ends in these sixteen bytes: their flags up to its end.
      if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, gs), _mm_cmpeq_epi8(v, fs))) != 0)
        return bytewise(p, p + 16) - b.data();
      if (_mm_movemask_epi8(v) != 0) flags |= kHighBytes;
      // Control bytes: below FS (unsigned), RS and US being separators.
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, below_fs), v)) != 0) flags |= kControlBytes;
    }
    p += 16;
  }
#else
  // Eight bytes at a time: a word with no byte below RS (0x1E: GS and FS
  // are below it) and none above 0x7F needs no closer look.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  for (; end - p >= 8; p += 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (((w - kOnes * static_cast<unsigned char>(RS)) | w) & kHigh)
      if (const unsigned char* at = bytewise(p, p + 8)) return at - b.data();
  }
#endif
  if (const unsigned char* at = bytewise(p, end)) return at - b.data();
  return static_cast<std::int64_t>(b.size());
}

bool isImageField(int type, int field) {
  return field == layout::kImageField && type != 1 && type != 2;
}

// Reads the tagged record of `type` at `start`. False when its first tag is
// not of that type (nothing is added then).
bool readTagged(TransactionView& t, std::int64_t start, int type, RecordView& r) {
  const auto b = t.bytes;
  const auto size = static_cast<std::int64_t>(b.size());
  Tag tag;
  if (!readTag(b, start, tag) || tag.type != type) return false;
  r.type = type;
  r.offset = start;
  std::int64_t pos = start;
  for (;;) {
    if (!readTag(b, pos, tag) || tag.type != type) {
      // A field that does not start with a tag of this record: the record
      // is taken to end before it.
      r.closed = false;
      break;
    }
    FieldView f;
    f.number = tag.field;
    f.tag_offset = pos;
    f.offset = tag.value_start;
    if (isImageField(type, tag.field)) {
      // The image runs to the record's end as LEN states it, when LEN
      // reaches past this tag and stays inside the file; else to the file's end.
      std::int64_t end = size;
      if (r.declared_len > 0 && start + r.declared_len > tag.value_start &&
          start + r.declared_len <= size)
        end = start + r.declared_len;
      const bool fs = end > tag.value_start && byteAt(b, end - 1) == FS;
      f.value = view(b, tag.value_start, fs ? end - 1 : end);
      f.binary_bytes = true;
      r.fields.push_back(f);
      r.closed = fs;
      pos = end;
      break;
    }
    unsigned flags = 0;
    const std::int64_t p = valueEnd(b, tag.value_start, flags);
    f.value = view(b, tag.value_start, p);
    f.text_flags = flags;
    r.fields.push_back(f);
    if (f.number == layout::kLenRow && r.fields.size() == 1) {
      r.len_offset = f.offset;
      r.len_text = f.value;
      r.declared_len = toNumber(f.value);
    }
    if (f.number == layout::kIdcRow && r.idc < 0) {
      const auto n = toNumber(f.value);
      r.idc = n >= 0 && n <= 999999 ? static_cast<int>(n) : -1;
    }
    if (p >= size) {
      r.closed = false;
      pos = size;
      break;
    }
    pos = p + 1;
    if (byteAt(b, p) == FS) break;
  }
  r.length = pos - start;
  return true;
}

void readBinary(TransactionView& t, std::int64_t start, int type, RecordView& r) {
  const auto b = t.bytes;
  const auto size = static_cast<std::int64_t>(b.size());
  const layout::BinaryLayout* bl = layout::binaryLayout(type);
  r.type = type;
  r.binary = true;
  r.offset = start;
  const std::int64_t available = size - start;
  std::int64_t len = 0;
  for (int i = 0; i < layout::kBinaryLenSize && i < available; ++i)
    len = len * 256 + byteAt(b, start + i);
  r.declared_len = available >= layout::kBinaryLenSize ? len : -1;
  r.len_offset = start;
  const std::int64_t header = bl ? bl->header_size : layout::kBinaryLenSize + 1;
  // A LEN past the file's end, or too small for LEN and IDC: the record is
  // taken to run to the end of the file. A LEN that covers LEN and IDC but
  // not the whole header frames a record cut short.
  if (r.declared_len >= layout::kBinaryLenSize + 1 && r.declared_len <= available) {
    r.length = r.declared_len;
    r.closed = r.declared_len >= header;
  } else {
    r.length = available;
    r.closed = false;
  }
  if (!bl) return;
  int last_row = 0;
  for (const layout::BinaryHeaderField& hf : bl->fields) {
    last_row = std::max(last_row, hf.row);
    if (hf.offset + hf.size > r.length) break;
    std::string text;
    if (hf.form == layout::BinaryHeaderField::Form::Number) {
      std::uint64_t n = 0;
      for (int i = 0; i < hf.size; ++i) n = n * 256 + byteAt(b, start + hf.offset + i);
      text = std::to_string(n);
    } else {
      // Each byte a subfield of its own.
      for (int i = 0; i < hf.size; ++i) {
        if (i) text += RS;
        text += std::to_string(byteAt(b, start + hf.offset + i));
      }
    }
    t.owned.push_back(std::move(text));
    FieldView f;
    f.number = hf.row;
    f.tag_offset = f.offset = start + hf.offset;
    f.value = t.owned.back();
    r.fields.push_back(f);
    if (hf.row == bl->idc_row) r.idc = static_cast<int>(toNumber(f.value));
    if (hf.row == layout::kLenRow) r.len_text = f.value;
  }
  if (r.length > header) {
    FieldView f;
    f.number = last_row + 1;
    f.tag_offset = f.offset = start + header;
    f.value = view(b, start + header, start + r.length);
    f.binary_bytes = true;
    r.fields.push_back(f);
  }
}

bool isBinaryType(int type) { return layout::binaryLayout(type) != nullptr; }

}  // namespace

const FieldView* RecordView::field(int number) const {
  for (const FieldView& f : fields)
    if (f.number == number) return &f;
  return nullptr;
}

std::string_view RecordView::value(int number) const {
  const FieldView* f = field(number);
  return f ? f->value : std::string_view();
}

const RecordView* TransactionView::first(int type) const {
  for (const RecordView& r : records)
    if (r.type == type) return &r;
  return nullptr;
}

std::vector<Piece> split(std::string_view text, std::int64_t offset, char separator) {
  std::vector<Piece> out;
  splitInto(text, offset, separator, out);
  return out;
}

void splitInto(std::string_view text, std::int64_t offset, char separator, std::vector<Piece>& out) {
  out.clear();
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = text.find(separator, begin);
    if (end == std::string_view::npos) {
      out.push_back({offset + static_cast<std::int64_t>(begin), text.substr(begin)});
      return;
    }
    out.push_back({offset + static_cast<std::int64_t>(begin), text.substr(begin, end - begin)});
    begin = end + 1;
  }
}

TransactionView scan(std::span<const unsigned char> bytes) {
  TransactionView t;
  t.bytes = bytes;
  const auto size = static_cast<std::int64_t>(bytes.size());
  RecordView header;
  if (!readTagged(t, 0, 1, header)) {
    t.walk_stopped_at = 0;
    t.walk_stop_reason = "the file does not start with a Type-1 record";
    return t;
  }
  t.type1_found = true;
  t.records.push_back(std::move(header));
  std::int64_t pos = t.records[0].length;

  // The CNT entries: the first subfield states the count, each later one
  // lists a record as REC<US>IDC.
  const std::string_view cnt = t.records[0].value(3);
  std::vector<std::pair<std::string_view, std::string_view>> entries;
  bool first = true;
  for (const Piece& sub : split(cnt, 0, RS)) {
    const auto items = split(sub.text, 0, US);
    if (first) {
      if (items.size() > 1) t.cnt_count = toNumber(items[1].text);
      first = false;
      continue;
    }
    entries.emplace_back(items[0].text, items.size() > 1 ? items[1].text : std::string_view());
  }
  if (cnt.empty()) entries.clear();
  t.cnt_entries = entries.size();

  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto listed = toNumber(entries[i].first);
    RecordView r;
    r.cnt_entry = i + 1;
    r.listed_type = listed >= 0 && listed < 1000000 ? static_cast<int>(listed) : -1;
    r.listed_idc = std::string(entries[i].second);
    auto stop = [&](std::string reason) {
      t.walk_stopped_at = pos;
      t.walk_stop_reason = std::move(reason);
      t.unlocated_entries = entries.size() - i;
    };
    if (pos >= size) {
      stop("the file ends before the record of CNT entry " + std::to_string(i + 1));
      break;
    }
    bool read = false;
    if (r.listed_type > 0 && isBinaryType(r.listed_type)) {
      readBinary(t, pos, r.listed_type, r);
      read = true;
    } else if (r.listed_type > 0) {
      read = readTagged(t, pos, r.listed_type, r);
    }
    if (!read) {
      // Not the record the entry lists: a tagged record of another type is
      // read as what it is (the CNT order rule reports it).
      Tag tag;
      if (readTag(bytes, pos, tag) && tag.field == layout::kLenRow && !isBinaryType(tag.type) &&
          readTagged(t, pos, tag.type, r)) {
        read = true;
      }
    }
    if (!read) {
      stop("no record of the type CNT entry " + std::to_string(i + 1) + " lists starts here");
      break;
    }
    pos += r.length;
    t.records.push_back(std::move(r));
  }
  if (t.walk_stopped_at < 0 && pos < size) t.trailing_offset = pos;
  return t;
}

}  // namespace trelvo::validate
