/*
 * Splits a transaction file into records and writes it back. parse cuts the tagged Type-1 record
 * first, then follows its CNT list. Each listed record is cut as binary by the LEN in its header,
 * or as tagged by its separators. From the first record that cannot be cut, the remaining bytes
 * are kept unparsed. serialize writes the records back in order, recomputing every tagged and
 * binary LEN, and rewrites CNT only when it no longer matches the records. It builds Type-1 after
 * the others because Type-1's CNT depends on them. Changes to LEN or CNT are reported through the
 * optional notes.
 */
#include "transaction.h"

#include <algorithm>
#include <stdexcept>

#include "layout/edits.h"
#include "layout/layout.h"

namespace trelvo_cli::tx {

namespace {

// Field numbers as stored in Field::number, taken from the layout's row constants.
constexpr std::int64_t kLenField = trelvo::layout::kLenRow;
constexpr std::int64_t kIdcField = trelvo::layout::kIdcRow;
constexpr std::int64_t kCntField = trelvo::layout::type1::kCntRow;

std::string decimal(std::int64_t v) { return std::to_string(v); }

std::string typeLabel(int type) { return "Type-" + std::to_string(type); }

// Cuts the tagged record of `type` that starts at `at`; false when its
// bytes do not follow the tagged layout (the caller keeps them raw).
bool cutTagged(const std::string& b, std::size_t at, int type, Record& r, std::size_t& end) {
  std::size_t pos = at;
  std::optional<std::int64_t> len;
  // Default settings: a tag is stored only when it differs from the default form, so a tag written
  // in an unusual form is written back the same way.
  const WriteSettings plain;
  while (pos < b.size()) {
    const std::size_t colon = b.find(':', pos);
    if (colon == std::string::npos) return false;
    const std::string tag = b.substr(pos, colon - pos);
    const std::size_t dot = tag.find('.');
    if (dot == std::string::npos) return false;
    const auto tagType = digitsValue(tag.substr(0, dot));
    const auto number = digitsValue(tag.substr(dot + 1));
    if (!tagType || *tagType != type || !number) return false;
    Field f;
    f.number = *number;
    if (tag != defaultTag(type, *number, plain)) f.tag = tag;
    // An image field holds any byte: it runs to the end the record's LEN gives.
    const bool image = *number == kImageField && type != 1 && type != 2;
    // LEN is used only when it came from the first field, is positive and fits in the bytes left.
    // For example, a record at offset 100 with LEN 50 must end with FS at offset 149. Otherwise
    // the value is cut at the next separator like any other.
    if (image && len && *len > 0 && static_cast<std::uint64_t>(*len) <= b.size() - at) {
      const std::size_t last = at + static_cast<std::size_t>(*len) - 1;
      if (last > colon && b[last] == FS) {
        f.value = b.substr(colon + 1, last - colon - 1);
        r.fields.push_back(std::move(f));
        end = last + 1;
        return true;
      }
    }
    // Any other value ends at the next GS (another field follows) or FS (the record ends).
    const std::size_t sep = b.find_first_of(std::string{GS, FS}, colon + 1);
    if (sep == std::string::npos) return false;
    f.value = b.substr(colon + 1, sep - colon - 1);
    // Only a first field numbered as LEN sets len; a LEN placed elsewhere does not steer image
    // cutting.
    if (r.fields.empty() && f.number == kLenField) len = digitsValue(f.value);
    r.fields.push_back(std::move(f));
    pos = sep + 1;
    if (b[sep] == FS) {
      end = pos;
      return true;
    }
  }
  // The bytes ran out before an FS closed the record.
  return false;
}

struct CntEntry {
  std::string type, idc;
};

// The entries of a CNT value after its first subfield, and that subfield's count.
std::vector<CntEntry> cntEntries(const std::string& cnt, std::string& count) {
  // Subfields split at RS, and each is cut at its first US into a type and an IDC text; one
  // without US gets an empty IDC. With "1", US, "2", RS, "14", US, "01", RS, "14", US, "02", count
  // is "2" and the entries are (14, 01) and (14, 02).
  std::vector<CntEntry> entries;
  std::size_t from = 0;
  bool first = true;
  for (;;) {
    const std::size_t rs = cnt.find(RS, from);
    const std::string sub = cnt.substr(from, rs == std::string::npos ? std::string::npos : rs - from);
    const std::size_t us = sub.find(US);
    CntEntry e{sub.substr(0, us), us == std::string::npos ? "" : sub.substr(us + 1)};
    if (first) {
      count = e.idc;
      first = false;
    } else {
      entries.push_back(e);
    }
    if (rs == std::string::npos) break;
    from = rs + 1;
  }
  return entries;
}

const Field* findField(const Record& r, std::int64_t number) {
  for (const Field& f : r.fields)
    if (f.number == number) return &f;
  return nullptr;
}

// The number a CNT item stands for, read as the library reads it: its
// digits, every other byte passed over.
std::optional<std::int64_t> cntNumber(const std::string& text) {
  // Example: "0 7" keeps "07", the leading zero is dropped and the result is 7. "000" stays all
  // zeros and gives 0, and text with no digits gives nothing. Stripping zeros first lets up to 18
  // significant digits through digitsValue.
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  const std::size_t first = digits.find_first_not_of('0');
  return digitsValue(first == std::string::npos || first == 0 ? digits : digits.substr(first));
}

// Two IDC or type texts say the same: equal texts, or the same number.
bool sameNumber(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const auto x = cntNumber(a), y = cntNumber(b);
  return x && y && *x == *y;
}

void writeBigEndian(std::string& bytes, int offset, int size, std::uint64_t value) {
  // Fills from the last byte back, so the value lands big-endian and bits above size bytes are
  // dropped. Example: 300 in 4 bytes gives 00 00 01 2C.
  for (int i = size - 1; i >= 0; --i) {
    bytes[static_cast<std::size_t>(offset + i)] = static_cast<char>(value & 0xFF);
    value >>= 8;
  }
}

int digitCount(std::int64_t v) { return static_cast<int>(decimal(v).size()); }

// LEN of a record whose other bytes number `rest`: the LEN counts its own digits.
std::int64_t lengthWithOwnDigits(std::int64_t rest) {
  // Example: rest 98. With 1 digit, 99 has 2 digits; with 2 digits, 100 has 3; with 3 digits, 101
  // has 3, so LEN is 101.
  int d = 1;
  while (digitCount(rest + d) != d) ++d;
  return rest + d;
}

// The CNT text of a record.
std::string cntIdc(const Record& r, const WriteSettings& s) {
  // A raw record's IDC is known only from the CNT that listed it.
  if (r.form == Record::Form::Raw) return r.listed_idc;
  const auto idc = recordIdc(r);
  // No numeric IDC: a tagged record's IDC field text goes out as it is, else the listed text.
  if (!idc) {
    const Field* f = findField(r, kIdcField);
    return f && r.form == Record::Form::Tagged ? f->value : r.listed_idc;
  }
  // A listed text naming the same number keeps its spelling, such as "01" for 1.
  if (const auto listed = cntNumber(r.listed_idc); listed && *listed == *idc) return r.listed_idc;
  // recordIdc gave a tagged record a value only because that record has an IDC field, so the
  // lookup below finds one.
  if (r.form == Record::Form::Tagged) {
    // The record's own IDC text, unless it is not what the settings write.
    const std::string& text = findField(r, kIdcField)->value;
    return s.two_digit_idc && text.size() < 2 ? idcText(*idc, s) : text;
  }
  // Binary record: the IDC byte from its header, spelled as the settings say.
  return idcText(*idc, s);
}

std::string joinRecordFields(const Record& r, const WriteSettings& s) {
  std::string out;
  // An empty tag means the field is written with the default tag for these settings.
  for (std::size_t i = 0; i < r.fields.size(); ++i) {
    const Field& f = r.fields[i];
    out += f.tag.empty() ? defaultTag(r.type, f.number, s) : f.tag;
    out += ':';
    out += f.value;
    out += i + 1 == r.fields.size() ? FS : GS;
  }
  return out;
}

std::string label(const Record& r, std::size_t index) {
  return typeLabel(r.type) + " record " + decimal(static_cast<std::int64_t>(index));
}

// The record is taken by copy, so adding or changing LEN leaves the caller's record alone.
std::string writeTagged(Record r, std::size_t index, const WriteSettings& s,
                        std::vector<std::string>* notes) {
  std::string oldLen;
  bool hadLen = false;
  // A missing LEN is added as the first field; a LEN in any other place stops the write.
  if (r.fields.empty() || r.fields.front().number != kLenField) {
    for (const Field& f : r.fields)
      if (f.number == kLenField)
        throw std::runtime_error(label(r, index) + ": LEN is not its first field");
    r.fields.insert(r.fields.begin(), Field{kLenField, "", ""});
  } else {
    oldLen = r.fields.front().value;
    hadLen = true;
  }
  // Emptying LEN first makes the join measure every byte except LEN's own digits, which
  // lengthWithOwnDigits then adds.
  r.fields.front().value.clear();
  const std::int64_t rest = static_cast<std::int64_t>(joinRecordFields(r, s).size());
  const std::string len = decimal(lengthWithOwnDigits(rest));
  r.fields.front().value = len;
  // Only a LEN that was present and changes is noted; an added LEN is not.
  if (notes && hadLen && oldLen != len)
    notes->push_back(label(r, index) + ": LEN " + oldLen + " written as " + len);
  return joinRecordFields(r, s);
}

}  // namespace

// A type counts as binary when the layout has a binary header for it.
bool isBinaryType(int type) { return trelvo::layout::binaryLayout(type) != nullptr; }

std::optional<std::int64_t> digitsValue(const std::string& text) {
  // At most 18 digits, so v never passes 10^18 - 1 and cannot overflow int64. Leading zeros are
  // accepted.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::string defaultTag(int type, std::int64_t field, const WriteSettings& s) {
  // Field numbers outside 0 to 999 get a tag built as type.field.
  if (field >= 0 && field <= 999) {
    std::string tag = trelvo::layout::tagText(type, static_cast<int>(field), s.two_digit_type1_tags);
    tag.pop_back();  // the ':'
    return tag;
  }
  return decimal(type) + "." + decimal(field);
}

std::string idcText(std::int64_t idc, const WriteSettings& s) {
  std::string text = decimal(idc);
  // Example: 7 becomes "07" when two_digit_idc is set; 12 and negative numbers are unchanged.
  if (s.two_digit_idc && idc >= 0 && idc < 10) text.insert(0, "0");
  return text;
}

std::vector<HeaderField> headerFields(int type) {
  std::vector<HeaderField> out;
  const auto* layout = trelvo::layout::binaryLayout(type);
  // Empty for a type with no binary layout.
  if (!layout) return out;
  const auto& dict = trelvo::layout::dictionaryFor(type);
  for (const auto& f : layout->fields) {
    // A field's name is its dictionary code, or its row number when the dictionary gives none.
    std::string name = dict && f.row < dict->rows() ? dict->code(f.row) : "";
    if (name.empty()) name = decimal(f.row);
    out.push_back({name, f.offset, f.size,
                   f.form == trelvo::layout::BinaryHeaderField::Form::Bytes});
  }
  return out;
}

int headerSize(int type) {
  const auto* layout = trelvo::layout::binaryLayout(type);
  // 0 for a type with no binary layout.
  return layout ? layout->header_size : 0;
}

std::uint64_t headerNumber(const std::string& header, const HeaderField& f) {
  std::uint64_t v = 0;
  // Big-endian read: bytes 00 00 01 2C give 300. offset + size must lie within the header.
  for (int i = 0; i < f.size; ++i)
    v = (v << 8) | static_cast<unsigned char>(header[static_cast<std::size_t>(f.offset + i)]);
  return v;
}

std::vector<int> headerBytes(const std::string& header, const HeaderField& f) {
  std::vector<int> out;
  for (int i = 0; i < f.size; ++i)
    out.push_back(static_cast<unsigned char>(header[static_cast<std::size_t>(f.offset + i)]));
  return out;
}

void setHeaderNumber(std::string& header, const HeaderField& f, std::uint64_t value, int type) {
  // Keeps the shift below 64 bits, which C++ leaves undefined. Size 1 allows 255 and size 2 allows
  // 65535, while 8 bytes or more take any value.
  const std::uint64_t limit = f.size >= 8 ? UINT64_MAX : (std::uint64_t{1} << (8 * f.size)) - 1;
  if (value > limit)
    throw std::runtime_error(typeLabel(type) + " " + f.name + " " + std::to_string(value) +
                             " does not fit: its " + std::to_string(f.size) +
                             "-byte header field holds at most " + std::to_string(limit));
  writeBigEndian(header, f.offset, f.size, value);
}

void setHeaderBytes(std::string& header, const HeaderField& f,
                    const std::vector<std::int64_t>& values, int type) {
  if (values.size() > static_cast<std::size_t>(f.size))
    throw std::runtime_error(typeLabel(type) + " " + f.name + " has " + std::to_string(f.size) +
                             " bytes; " + std::to_string(values.size()) + " values do not fit");
  for (std::size_t i = 0; i < static_cast<std::size_t>(f.size); ++i) {
    // Bytes past the given values are filled with 255, so four bytes set from {1, 2} become 01 02
    // FF FF.
    const std::int64_t v = i < values.size() ? values[i] : 255;
    if (v < 0 || v > 255)
      throw std::runtime_error(typeLabel(type) + " " + f.name + ": " + std::to_string(v) +
                               " does not fit in a byte");
    header[static_cast<std::size_t>(f.offset) + i] = static_cast<char>(v);
  }
}

std::optional<std::int64_t> recordIdc(const Record& r) {
  if (r.form == Record::Form::Binary) {
    // The IDC byte sits at offset 4, after the 4-byte LEN.
    if (r.header.size() < 5) return std::nullopt;
    return static_cast<unsigned char>(r.header[4]);
  }
  // Raw records and Type-1 have no IDC of their own.
  if (r.form != Record::Form::Tagged || r.type == 1) return std::nullopt;
  const Field* f = findField(r, kIdcField);
  return f ? digitsValue(f->value) : std::nullopt;
}

bool parse(const std::string& b, Transaction& t, std::string& why) {
  // Reset so that a failed parse leaves no records from an earlier call.
  t = Transaction{};
  Record type1;
  type1.type = 1;
  std::size_t at = 0;
  // The file must open with a tagged Type-1; `at` then points just past it.
  if (!cutTagged(b, 0, 1, type1, at)) {
    why = "no Type-1 record at the start of the file";
    return false;
  }
  const Field* cnt = findField(type1, kCntField);
  std::string count;
  // Without a CNT no record is listed, and every byte after Type-1 ends up in trailing.
  const std::vector<CntEntry> entries = cnt ? cntEntries(cnt->value, count) : std::vector<CntEntry>{};
  t.records.push_back(std::move(type1));
  bool raw = false;  // a record could not be cut: the rest is kept as it is
  for (const CntEntry& e : entries) {
    Record r;
    const auto type = cntNumber(e.type);
    // Unreadable types and types of 1000 or more become -1 and are kept raw.
    r.type = type && *type < 1000 ? static_cast<int>(*type) : -1;
    r.listed_idc = e.idc;
    // Once one record is raw, every later listed record is raw with no data, because the first raw
    // one already holds all remaining bytes. A listing past the end of the file gets an empty raw
    // record.
    if (raw || at >= b.size() || r.type < 1) {
      r.form = Record::Form::Raw;
      if (!raw) r.data = b.substr(std::min(at, b.size()));
      at = b.size();
      raw = true;
      t.records.push_back(std::move(r));
      continue;
    }
    if (isBinaryType(r.type)) {
      const std::size_t hs = static_cast<std::size_t>(headerSize(r.type));
      std::uint64_t len = 0;
      // The first four bytes are the record's big-endian LEN. With fewer left, it stays 0 and
      // fails the check below.
      if (b.size() - at >= 4)
        for (int i = 0; i < 4; ++i) len = (len << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
      // LEN must cover the header and fit in the bytes left, or the record falls through to raw.
      if (b.size() - at >= hs && len >= hs && len <= b.size() - at) {
        r.form = Record::Form::Binary;
        r.header = b.substr(at, hs);
        r.data = b.substr(at + hs, static_cast<std::size_t>(len) - hs);
        at += static_cast<std::size_t>(len);
        t.records.push_back(std::move(r));
        continue;
      }
    } else {
      std::size_t end = 0;
      if (cutTagged(b, at, r.type, r, end)) {
        at = end;
        t.records.push_back(std::move(r));
        continue;
      }
      // Fields cut before the failure are dropped; the raw record holds its bytes in data instead.
      r.fields.clear();
    }
    r.form = Record::Form::Raw;
    r.data = b.substr(at);
    at = b.size();
    raw = true;
    t.records.push_back(std::move(r));
  }
  // Bytes after the last listed record are kept so that serialize writes them back.
  if (at < b.size()) t.trailing = b.substr(at);
  return true;
}

std::string serialize(const Transaction& t, const WriteSettings& s, std::vector<std::string>* notes) {
  // The Type-1 record is rebuilt below from its fields, so it must be first and tagged.
  if (t.records.empty() || t.records.front().type != 1 ||
      t.records.front().form != Record::Form::Tagged)
    throw std::runtime_error("the first record must be a tagged Type-1 record");
  std::string body;
  std::vector<CntEntry> wanted;
  for (std::size_t i = 1; i < t.records.size(); ++i) {
    const Record& r = t.records[i];
    if (r.type == 1) throw std::runtime_error("record " + decimal(static_cast<std::int64_t>(i)) +
                                              ": only the first record is of Type-1");
    // The CNT entry each record should have, in record order.
    wanted.push_back({decimal(r.type), cntIdc(r, s)});
    switch (r.form) {
      case Record::Form::Raw:
        // Raw bytes go out as they were read, with no LEN recomputed.
        body += r.data;
        break;
      case Record::Form::Binary: {
        std::string header = r.header;
        const std::size_t hs = static_cast<std::size_t>(headerSize(r.type));
        if (header.size() != hs)
          throw std::runtime_error(label(r, i) + ": its header has " + decimal(static_cast<std::int64_t>(header.size())) +
                                   " bytes, not " + decimal(static_cast<std::int64_t>(hs)));
        // LEN counts header and data and must fit the 4-byte field.
        const std::uint64_t len = hs + r.data.size();
        if (len > 0xFFFFFFFFull) throw std::runtime_error(label(r, i) + ": too long for its LEN");
        const std::string before = header.substr(0, 4);
        writeBigEndian(header, 0, 4, len);
        if (notes && before != header.substr(0, 4)) {
          // The old four bytes are padded to the header size so that headerNumber reads them as it
          // would read a header.
          HeaderField lenField{"LEN", 0, 4, false};
          notes->push_back(label(r, i) + ": LEN " + std::to_string(headerNumber(before + std::string(hs - 4, '\0'), lenField)) +
                           " written as " + std::to_string(len));
        }
        body += header;
        body += r.data;
        break;
      }
      case Record::Form::Tagged:
        body += writeTagged(r, i, s, notes);
        break;
    }
  }
  // The CNT: kept as written when it says what the records say.
  Record type1 = t.records.front();
  // Working on the copy above leaves the caller's Type-1 unchanged when CNT or LEN change.
  std::string count;
  // When CNT appears more than once, the last one is checked and rewritten.
  Field* cnt = nullptr;
  for (Field& f : type1.fields)
    if (f.number == kCntField) cnt = &f;
  bool same = false;
  if (cnt) {
    const std::vector<CntEntry> have = cntEntries(cnt->value, count);
    // A match needs as many entries as records, a count that reads as that number, a first item
    // that reads as 1, and each entry's type and IDC equal by text or by number. So "01" against
    // "1" still matches, and the CNT keeps its spelling.
    same = have.size() == wanted.size() &&
           sameNumber(count, decimal(static_cast<std::int64_t>(wanted.size()))) &&
           sameNumber(cnt->value.substr(0, cnt->value.find(US)), "1");
    for (std::size_t i = 0; same && i < have.size(); ++i)
      same = sameNumber(have[i].type, wanted[i].type) && sameNumber(have[i].idc, wanted[i].idc);
  }
  if (!same) {
    // Example: two Type-14 records with IDC texts "01" and "02" give "1", US, "2", RS, "14", US,
    // "01", RS, "14", US, "02".
    std::string text = "1";
    text += US;
    text += decimal(static_cast<std::int64_t>(wanted.size()));
    for (const CntEntry& e : wanted) text += RS + e.type + US + e.idc;
    if (cnt) {
      if (notes) notes->push_back("Type-1 CNT rewritten to list the records as they are");
      cnt->value = text;
    } else {
      // A new CNT goes before the first field numbered above CNT, or at the end.
      auto at = std::find_if(type1.fields.begin(), type1.fields.end(),
                             [](const Field& f) { return f.number > kCntField; });
      type1.fields.insert(at, Field{kCntField, "", text});
    }
  }
  // Type-1 is written last because its CNT and LEN depend on the other records, yet it leads the
  // output. The trailing bytes follow the body.
  return writeTagged(type1, 0, s, notes) + body + t.trailing;
}

}  // namespace trelvo_cli::tx
