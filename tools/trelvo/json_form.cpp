/*
 * Converts between a transaction and its JSON document in both directions. Writing goes record by
 * record through recordToJson: the record at index 0 gets no IDC entries, binary records become a
 * header object plus data bytes, and tagged records become a field list built by fieldToJson, with
 * decoded minutiae rows for standard Type-9 records. Reading starts at transactionFromJson, which
 * checks format, version and record order, then keeps a record with a "raw" member as bytes and
 * hands every other one to binaryFromJson or taggedFromJson. Image bytes travel as base64 or as a
 * file path, written by imageBytesJson and read by imageBytes. Each rejected input becomes a
 * std::runtime_error prefixed with where it was found.
 */
#include "json_form.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

#include "layout/layout.h"
#include "text_encoding.h"

namespace trelvo_cli {

namespace {

namespace fs = std::filesystem;
using tx::Field;
using tx::Record;

// Field numbers inside Type-9 records: the format field decides whether minutiae rows are written,
// and the MRC field holds the rows' joined text that the writer decodes and the reader rebuilds.
constexpr std::int64_t kMinutiaeFormatField = trelvo::layout::type9::kFmtRow;
constexpr std::int64_t kMinutiaeField = trelvo::layout::type9::kMrcRow;

// Reported for an object that carries only a "length", as a dump made with no_image_bytes does, so
// such a document is refused by build instead of producing empty image data.
constexpr const char* kNoImageBytes =
    "the image bytes are not in the document (dump the file with --inline or --images DIR)";

// Reading errors go through here, so messages read as location, colon, reason, e.g. "records[2]
// (Type-4), data: ..."; callers build the location string step by step as they descend.
[[noreturn]] void refuse(const std::string& where, const std::string& what) {
  throw std::runtime_error(where + ": " + what);
}

// "2.030": a field as the messages name it.
std::string fieldName(int type, std::int64_t number) {
  // Pads to at least three digits: number 5 gives "005" and so "2.005", while 1234 stays "1234"
  // and gives "2.1234".
  std::string n = std::to_string(number);
  if (n.size() < 3) n.insert(0, 3 - n.size(), '0');
  return std::to_string(type) + "." + n;
}

// A field whose value is image bytes: written as base64 or as a file.
bool isImageField(int type, std::int64_t number) {
  // Only field number kImageField counts, and never in Type-1, Type-2 or Type-9 records, where the
  // same number is an ordinary text value.
  return number == tx::kImageField && type != 1 && type != 2 && type != 9;
}

// The file extension of image bytes, from their signature.
std::string extensionOf(const std::string& bytes) {
  // Compares the leading bytes with fixed signatures; a string shorter than a signature compares
  // unequal, so short or empty input falls through to ".bin".
  auto starts = [&bytes](std::string_view sig) { return bytes.compare(0, sig.size(), sig) == 0; };
  if (starts("\xFF\xA0")) return ".wsq";
  if (starts("\xFF\xD8")) return ".jpg";
  if (starts("\x89PNG")) return ".png";
  // This signature is built with an explicit length of 8 because it starts with NUL bytes, which
  // would end a plain C string literal early.
  if (starts(std::string_view("\0\0\0\x0CjP  ", 8)) || starts("\xFF\x4F\xFF\x51")) return ".jp2";
  if (starts("II*") || starts("MM")) return ".tif";
  return ".bin";
}

// Writes image bytes into the images folder; the object that names them.
ordered_json imageBytesJson(const std::string& bytes, const JsonWriteOptions& options,
                            const std::string& name) {
  // "length" is always written, so the reader can check it against the bytes it gets back.
  ordered_json out;
  out["length"] = bytes.size();
  // no_image_bytes wins over images_dir: the object then holds the length alone.
  if (options.no_image_bytes) return out;
  if (options.images_dir.empty()) {
    out["base64"] = base64Encode(bytes);
    return out;
  }
  // The file name is the caller's name plus the guessed extension, e.g. "record-3-type-4-idc-1" +
  // ".wsq"; an existing file of that name is truncated and overwritten.
  const fs::path path = options.images_dir / (name + extensionOf(bytes));
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  // The stream is tested after close, so a failed write or a failed close both stop the dump with
  // an error naming the path.
  if (!file) throw std::runtime_error(path.string() + ": cannot write the image bytes");
  // The stored path is made relative to relative_to where possible, so imageBytes can resolve it
  // against its own base folder; generic_string writes forward slashes on every platform.
  const fs::path relative = path.lexically_proximate(options.relative_to);
  bool latin1 = false;
  out["file"] = valueText(relative.generic_string(), latin1);
  return out;
}

std::vector<std::string> splitOn(const std::string& s, char sep) {
  // Starts with one empty piece, so an empty string yields one empty item and n separators yield
  // n+1 pieces, e.g. "a", RS, RS, "b" gives ["a", "", "b"].
  std::vector<std::string> out(1);
  for (char c : s) {
    if (c == sep) out.emplace_back();
    else out.back() += c;
  }
  return out;
}

// Splits on RS into subfields and each of those on US into items, converting items from Latin-1
// when the whole value was decoded that way; fieldBytes joins this shape back in the same order.
ordered_json subfieldsJson(const std::string& value, bool latin1) {
  ordered_json list = ordered_json::array();
  for (const std::string& sub : splitOn(value, tx::RS)) {
    ordered_json items = ordered_json::array();
    for (const std::string& item : splitOn(sub, tx::US))
      items.push_back(latin1 ? latin1ToUtf8(item) : item);
    list.push_back(items);
  }
  return list;
}

// Produces one object per row parsed by the layout's minutiae reader; every piece goes through
// valueText, whose Latin-1 flag is not used here.
ordered_json minutiaeJson(const std::string& mrc) {
  ordered_json rows = ordered_json::array();
  bool latin1 = false;
  auto text = [&latin1](std::string_view v) { return valueText(std::string(v), latin1); };
  for (const auto& row : trelvo::layout::minutiae::rows(mrc)) {
    ordered_json r;
    r["index"] = text(row.index);
    r["x"] = text(row.x);
    r["y"] = text(row.y);
    r["theta"] = text(row.theta);
    r["quality"] = text(row.quality);
    r["type"] = text(row.type);
    ordered_json counts = ordered_json::array();
    for (auto c : row.ridge_counts) counts.push_back(text(c));
    r["ridge_counts"] = counts;
    rows.push_back(r);
  }
  return rows;
}

// Base name for image files, e.g. record 3 of Type-4 with IDC 1 gives "record-3-type-4-idc-1";
// without an IDC the suffix is dropped, and the index keeps names distinct.
std::string recordName(const Record& r, std::size_t index) {
  const auto idc = tx::recordIdc(r);
  return "record-" + std::to_string(index) + "-type-" + std::to_string(r.type) +
         (idc ? "-idc-" + std::to_string(*idc) : "");
}

// --- reading ---

const ordered_json* member(const ordered_json& o, const char* key) {
  // A JSON null counts as absent, so any optional member may be written as null.
  const auto it = o.find(key);
  return it == o.end() || it->is_null() ? nullptr : &*it;
}

// Floats and numeric strings are refused rather than converted.
std::int64_t integer(const ordered_json& v, const std::string& where, const char* what) {
  if (!v.is_number_integer()) refuse(where, std::string(what) + " must be an integer");
  return v.get<std::int64_t>();
}

std::string text(const ordered_json& v, const std::string& where, const char* what) {
  if (!v.is_string()) refuse(where, std::string(what) + " must be a string");
  return v.get<std::string>();
}

std::string readFileBytes(const fs::path& path, const std::string& where) {
  std::ifstream in(path, std::ios::binary);
  if (!in) refuse(where, "cannot read " + path.string());
  // Reads the whole file as bytes in one go.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching end of file sets eof and fail, which is normal here; only bad() marks a real read
  // error.
  if (in.bad()) refuse(where, "cannot read " + path.string());
  return bytes;
}

// The bytes an object gives with "base64" or "file"; nullopt when it has neither.
std::optional<std::string> imageBytes(const ordered_json& o, const fs::path& base,
                                      const std::string& where) {
  const ordered_json* b64 = member(o, "base64");
  const ordered_json* file = member(o, "file");
  // Exactly one source of bytes is allowed, so an edit cannot leave two that disagree.
  if (b64 && file) refuse(where, "gives both \"base64\" and \"file\"");
  std::string bytes;
  if (b64) {
    try {
      // The decoder's messages carry no location, so they are caught and rethrown with where in
      // front.
      bytes = base64Decode(text(*b64, where, "\"base64\""));
    } catch (const std::runtime_error& e) {
      refuse(where, e.what());
    }
  } else if (file) {
    const fs::path path = fs::u8path(text(*file, where, "\"file\""));
    // Relative paths are resolved against base, the folder the header says relative image names
    // are taken from.
    bytes = readFileBytes(path.is_absolute() ? path : base / path, where);
  } else {
    return std::nullopt;
  }
  // "length" is optional; when given it must equal the decoded size, which catches a cut base64
  // text or a wrong file.
  if (const ordered_json* length = member(o, "length");
      length && integer(*length, where, "\"length\"") != static_cast<std::int64_t>(bytes.size()))
    refuse(where, "\"length\" " + length->dump() + " but the bytes number " +
                      std::to_string(bytes.size()));
  return bytes;
}

std::string fieldBytes(const ordered_json& f, const fs::path& base, const std::string& where) {
  // Image bytes exclude "value" and "subfields", since either would be a second source for the
  // same field.
  if (auto bytes = imageBytes(f, base, where)) {
    if (member(f, "value") || member(f, "subfields"))
      refuse(where, "gives its bytes twice (\"value\" or \"subfields\" beside image bytes)");
    return *bytes;
  }
  bool latin1 = false;
  // Without "encoding" the value is taken as UTF-8; "latin-1" makes valueBytes map each character
  // to one byte.
  if (const ordered_json* enc = member(f, "encoding")) {
    const std::string name = text(*enc, where, "\"encoding\"");
    if (name != "latin-1" && name != "utf-8") refuse(where, "unknown encoding \"" + name + "\"");
    latin1 = name == "latin-1";
  }
  const ordered_json* value = member(f, "value");
  const ordered_json* subs = member(f, "subfields");
  // A lone "length" means the bytes were left out of the dump.
  if (!value && !subs && member(f, "length"))
    refuse(where, kNoImageBytes);
  std::optional<std::string> fromValue;
  if (value) fromValue = valueBytes(text(*value, where, "\"value\""), latin1);
  if (!subs) {
    if (!fromValue) refuse(where, "has no \"value\"");
    return *fromValue;
  }
  if (!subs->is_array() || subs->empty()) refuse(where, "\"subfields\" must be a list of lists");
  std::string joined;
  // Joins items with US and subfields with RS, e.g. [["a","b"],["c"]] gives "a" US "b" RS "c".
  for (std::size_t s = 0; s < subs->size(); ++s) {
    const ordered_json& items = (*subs)[s];
    if (!items.is_array() || items.empty())
      refuse(where, "\"subfields\" must be a list of non-empty lists of strings");
    if (s) joined += tx::RS;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) joined += tx::US;
      joined += valueBytes(text(items[i], where, "every item"), latin1);
    }
  }
  // When both forms are given they must agree, so editing only one is reported instead of one
  // silently winning.
  if (fromValue && *fromValue != joined)
    refuse(where, "\"value\" and \"subfields\" disagree (edit one and drop the other)");
  return joined;
}

Record taggedFromJson(const ordered_json& r, int type, const fs::path& base,
                      const tx::WriteSettings& settings, const std::string& where,
                      std::vector<std::string>& notes) {
  Record rec;
  rec.type = type;
  const ordered_json* fields = member(r, "fields");
  if (!fields || !fields->is_array()) refuse(where, "has no \"fields\" list");
  for (std::size_t i = 0; i < fields->size(); ++i) {
    const ordered_json& f = (*fields)[i];
    const std::string at = where + ", fields[" + std::to_string(i) + "]";
    if (!f.is_object()) refuse(at, "must be an object");
    const ordered_json* number = member(f, "number");
    if (!number) refuse(at, "has no \"number\"");
    Field field;
    field.number = integer(*number, at, "\"number\"");
    // Numbers outside 1 to 999999999 are refused before the number is used to name the field in
    // later messages.
    if (field.number < 1 || field.number > 999999999) refuse(at, "field number out of range");
    const std::string fat = where + ", field " + fieldName(type, field.number);
    // The tag is optional; when present, the text before the dot must read as the record type and
    // the text after it as the field number, both compared as numbers through digitsValue, and a
    // tag without a dot is refused.
    if (const ordered_json* tag = member(f, "tag")) {
      field.tag = text(*tag, fat, "\"tag\"");
      const std::size_t dot = field.tag.find('.');
      const auto t = tx::digitsValue(field.tag.substr(0, dot));
      const auto n = dot == std::string::npos ? std::nullopt : tx::digitsValue(field.tag.substr(dot + 1));
      if (!t || !n || *t != type || *n != field.number)
        refuse(fat, "tag \"" + field.tag + "\" is not a tag of this field");
    }
    field.value = fieldBytes(f, base, fat);
    // GS and FS are refused in any value except the image field, whose bytes are binary and
    // exempt.
    if (field.value.find_first_of(std::string{tx::GS, tx::FS}) != std::string::npos &&
        !isImageField(type, field.number))
      refuse(fat, "a value may not hold GS or FS");
    rec.fields.push_back(std::move(field));
  }
  // Type-9: the minutiae rows stand for the MRC field when it is not given.
  if (const ordered_json* rows = member(r, "minutiae");
      rows && type == 9 &&
      std::none_of(rec.fields.begin(), rec.fields.end(),
                   [](const Field& f) { return f.number == kMinutiaeField; })) {
    if (!rows->is_array()) refuse(where, "\"minutiae\" must be a list");
    std::vector<std::vector<std::string>> minutiae;
    for (const ordered_json& row : *rows) {
      auto item = [&](const char* key) {
        const ordered_json* v = member(row, key);
        return v ? text(*v, where + ", minutiae", key) : std::string();
      };
      // Each row becomes index, the joined x, y and theta, quality, type, then any ridge counts; a
      // missing key becomes an empty string.
      std::vector<std::string> items{item("index"),
                                     trelvo::layout::minutiae::joinPosition(item("x"), item("y"),
                                                                            item("theta")),
                                     item("quality"), item("type")};
      if (const ordered_json* counts = member(row, "ridge_counts"))
        for (const ordered_json& c : *counts) items.push_back(text(c, where + ", minutiae", "ridge_counts"));
      minutiae.push_back(std::move(items));
    }
    // Appended at the end; the ordering step below moves it into place.
    rec.fields.push_back(Field{kMinutiaeField, "", trelvo::layout::minutiae::join(minutiae)});
  }
  // Field numbers once each, in ascending order, the image field last.
  auto key = [type](const Field& f) {
    // The image field sorts after every other field by taking the largest key.
    return isImageField(type, f.number) ? INT64_MAX : f.number;
  };
  // Duplicates are refused before sorting, so a repeated number is never quietly merged.
  std::set<std::int64_t> seen;
  for (const Field& f : rec.fields)
    if (!seen.insert(f.number).second)
      refuse(where, "field " + fieldName(type, f.number) + " is given twice");
  // Sorting only when needed keeps the note honest: it is added just when the order really
  // changed, and stable_sort keeps equal keys as given.
  if (!std::is_sorted(rec.fields.begin(), rec.fields.end(),
                      [&](const Field& a, const Field& b) { return key(a) < key(b); })) {
    std::stable_sort(rec.fields.begin(), rec.fields.end(),
                     [&](const Field& a, const Field& b) { return key(a) < key(b); });
    notes.push_back(where + ": fields written in ascending order");
  }
  // The IDC: field 2, or the record's "idc" when the fields have none.
  if (type != 1) {
    const ordered_json* idc = member(r, "idc");
    auto it = std::find_if(rec.fields.begin(), rec.fields.end(),
                           [](const Field& f) { return f.number == trelvo::layout::kIdcRow; });
    // With no IDC field, a given "idc" becomes one, inserted before the first higher-numbered
    // field so ascending order holds, e.g. fields 1, 3, 999 become 1, 2, 3, 999; negative values
    // are refused and idcText formats the number from settings.
    if (it == rec.fields.end()) {
      if (idc) {
        const std::int64_t n = integer(*idc, where, "\"idc\"");
        if (n < 0) refuse(where, "\"idc\" may not be negative");
        auto pos = std::find_if(rec.fields.begin(), rec.fields.end(),
                                [](const Field& f) { return f.number > trelvo::layout::kIdcRow; });
        rec.fields.insert(pos, Field{trelvo::layout::kIdcRow, "", tx::idcText(n, settings)});
      }
    } else if (idc) {
      // When the field's text does not read as digits, digitsValue gives no value and no
      // comparison is made.
      const auto stated = tx::digitsValue(it->value);
      if (stated && *stated != integer(*idc, where, "\"idc\""))
        refuse(where, "\"idc\" " + idc->dump() + " but field " + std::to_string(type) +
                          ".002 holds " + it->value + " (edit both, or drop \"idc\")");
    }
  }
  return rec;
}

Record binaryFromJson(const ordered_json& r, int type, const fs::path& base,
                      const std::string& where) {
  Record rec;
  rec.type = type;
  rec.form = Record::Form::Binary;
  // The header starts zero-filled at the type's size, so a skipped LEN stays zero for later code
  // to fill.
  rec.header.assign(static_cast<std::size_t>(tx::headerSize(type)), '\0');
  const ordered_json* header = member(r, "header");
  if (!header || !header->is_object()) refuse(where, "has no \"header\" object");
  const std::vector<tx::HeaderField> fields = tx::headerFields(type);
  // Unknown header keys are refused before any value is read, so a misspelt name is reported
  // rather than ignored.
  for (const auto& item : header->items()) {
    const std::string name = item.key();
    if (std::none_of(fields.begin(), fields.end(), [&](const tx::HeaderField& f) { return f.name == name; }))
      refuse(where, "the Type-" + std::to_string(type) + " header has no field \"" + name + "\"");
  }
  for (const tx::HeaderField& f : fields) {
    const std::string at = where + ", header " + f.name;
    const ordered_json* v = member(*header, f.name.c_str());
    // The record-level "idc" stands in for a missing header IDC.
    if (f.name == "IDC" && !v) v = member(r, "idc");
    if (!v) {
      if (f.name == "LEN") continue;  // computed
      refuse(where, "the header has no " + f.name);
    }
    try {
      if (f.bytes) {
        if (!v->is_array()) refuse(at, "must be a list of byte values");
        std::vector<std::int64_t> values;
        for (const ordered_json& b : *v) values.push_back(integer(b, at, "every byte"));
        tx::setHeaderBytes(rec.header, f, values, type);
      } else {
        const std::int64_t n = integer(*v, at, "the value");
        if (n < 0) refuse(at, "may not be negative");
        tx::setHeaderNumber(rec.header, f, static_cast<std::uint64_t>(n), type);
      }
    } catch (const std::runtime_error& e) {
      // Messages from refuse(at, ...) already start with where and pass through unchanged; those
      // from the header setters get where prefixed.
      if (std::string(e.what()).rfind(where, 0) == 0) throw;
      refuse(where, e.what());
    }
  }
  // When both the record "idc" and the header IDC are given they must be equal.
  if (const ordered_json* idc = member(r, "idc"); idc && member(*header, "IDC") &&
                                                  integer(*idc, where, "\"idc\"") !=
                                                      integer(*member(*header, "IDC"), where, "IDC"))
    refuse(where, "\"idc\" " + idc->dump() + " but the header's IDC is " +
                      member(*header, "IDC")->dump() + " (edit both, or drop \"idc\")");
  // "data" is optional, but once present it must carry bytes, not just a length.
  if (const ordered_json* data = member(r, "data")) {
    auto bytes = imageBytes(*data, base, where + ", data");
    if (!bytes) refuse(where + ", data", kNoImageBytes);
    rec.data = std::move(*bytes);
  }
  return rec;
}

}  // namespace

// Per the header's rule, latin1 is set when the bytes are not UTF-8 and were read as Latin-1.
std::string valueText(const std::string& bytes, bool& latin1) { return asUtf8(bytes, latin1); }

std::string valueBytes(const std::string& text, bool latin1) {
  // Input must be valid UTF-8 whatever the encoding; in UTF-8 mode the text is already the bytes.
  if (!isValidUtf8(text)) throw std::runtime_error("a value is not valid UTF-8");
  if (!latin1) return text;
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c & 0xE0) == 0xC0 && c <= 0xC3 && i + 1 < text.size()) {
      out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
    } else {
      throw std::runtime_error("a Latin-1 value holds a character above U+00FF");
    }
  }
  return out;
}

std::string base64Encode(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Reserves the exact output length: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Each whole triple gives 24 bits, read as four 6-bit symbols.
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16 |
                            static_cast<unsigned char>(bytes[i + 1]) << 8 |
                            static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  // One or two bytes are left over and padded with '=', e.g. "M" gives "TQ==" and "Ma" gives
  // "TWE=".
  if (i < bytes.size()) {
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string base64Decode(const std::string& text) {
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  std::size_t padding = 0, symbols = 0;
  // Line breaks and spaces are skipped and '=' is only counted, so wrapped base64 decodes.
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=') { ++padding; continue; }
    else if (c == '\n' || c == '\r' || c == ' ') continue;
    else throw std::runtime_error("\"base64\" holds a character that is not base64");
    // Any symbol after a '=' is refused.
    if (padding) throw std::runtime_error("\"base64\" has data after its padding");
    ++symbols;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    // Each time 8 or more bits are held, the top 8 become a byte; leftover bits that never reach 8
    // are dropped.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // Symbols plus padding must fill whole groups of four with at most two '=', e.g. "TQ" is refused
  // while "TQ==" gives one byte.
  if ((symbols + padding) % 4 != 0 || padding > 2)
    throw std::runtime_error("\"base64\" is cut short");
  return out;
}

ordered_json fieldToJson(int type, const Field& f, const JsonWriteOptions& options,
                         const std::string& imageName) {
  ordered_json j;
  j["number"] = f.number;
  if (!f.tag.empty()) j["tag"] = f.tag;
  const auto& dict = trelvo::layout::dictionaryFor(type);
  // A field is known only when the type has a dictionary, the number is within its rows and the
  // row has a code; otherwise mnemonic is null and description is left out.
  const bool known = dict && f.number < dict->rows() && !dict->code(static_cast<int>(f.number)).empty();
  j["mnemonic"] = known ? ordered_json(dict->code(static_cast<int>(f.number))) : ordered_json(nullptr);
  if (known) j["description"] = dict->description(static_cast<int>(f.number));
  if (isImageField(type, f.number)) {
    // The image object's members (length, and base64 or file) are merged into the field object in
    // place of a value.
    const ordered_json bytes = imageBytesJson(f.value, options, imageName);
    for (const auto& [k, v] : bytes.items()) j[k] = v;
    return j;
  }
  bool latin1 = false;
  j["value"] = valueText(f.value, latin1);
  // "encoding" appears only for Latin-1, matching the UTF-8 default that fieldBytes assumes.
  if (latin1) j["encoding"] = "latin-1";
  // "subfields" is added beside "value" when RS or US occur; fieldBytes requires the two to agree
  // when both come back.
  if (f.value.find_first_of(std::string{tx::RS, tx::US}) != std::string::npos)
    j["subfields"] = subfieldsJson(f.value, latin1);
  return j;
}

ordered_json recordToJson(const Record& r, std::size_t index, const JsonWriteOptions& options) {
  ordered_json j;
  j["type"] = r.type;
  // Index 0 gets no "idc" or "listed_idc"; later records get both, idc being null when recordIdc
  // finds none.
  if (index > 0) {
    bool latin1 = false;
    const auto idc = tx::recordIdc(r);
    j["idc"] = idc ? ordered_json(*idc) : ordered_json(nullptr);
    j["listed_idc"] = valueText(r.listed_idc, latin1);
  }
  switch (r.form) {
    // Raw records are always inline base64, whatever the options say.
    case Record::Form::Raw: {
      ordered_json raw;
      raw["length"] = r.data.size();
      raw["base64"] = base64Encode(r.data);
      j["raw"] = raw;
      break;
    }
    case Record::Form::Binary: {
      ordered_json header;
      // Every header field the type defines is written, as a byte list or a number, matching what
      // binaryFromJson requires back.
      for (const tx::HeaderField& f : tx::headerFields(r.type)) {
        if (f.bytes) header[f.name] = tx::headerBytes(r.header, f);
        else header[f.name] = tx::headerNumber(r.header, f);
      }
      j["header"] = header;
      j["data"] = imageBytesJson(r.data, options, recordName(r, index));
      break;
    }
    case Record::Form::Tagged: {
      ordered_json fields = ordered_json::array();
      std::string mrc;
      bool standard = false;
      // One pass collects the fields along with the Type-9 format and MRC values.
      for (const Field& f : r.fields) {
        fields.push_back(fieldToJson(r.type, f, options, recordName(r, index)));
        if (r.type == 9 && f.number == kMinutiaeFormatField)
          standard = f.value == trelvo::layout::type9::kStandardFormat;
        if (r.type == 9 && f.number == kMinutiaeField) mrc = f.value;
      }
      j["fields"] = fields;
      // Rows are added only for the standard format with a non-empty MRC; on reading they are
      // ignored while the MRC field is present, so the field wins.
      if (standard && !mrc.empty()) j["minutiae"] = minutiaeJson(mrc);
      break;
    }
  }
  return j;
}

tx::Transaction transactionFromJson(const ordered_json& doc, const fs::path& base,
                                    const tx::WriteSettings& settings,
                                    std::vector<std::string>& notes) {
  if (!doc.is_object()) throw std::runtime_error("not a JSON object");
  const ordered_json* format = member(doc, "format");
  // The format and version checks come first, so a document of another kind or version fails
  // before any record is read.
  if (!format || *format != kJsonFormat)
    throw std::runtime_error("not a trelvo-transaction document (its \"format\" must be \"" +
                             std::string(kJsonFormat) + "\")");
  const ordered_json* version = member(doc, "version");
  if (!version || !version->is_number_integer() || *version != kJsonVersion)
    throw std::runtime_error("version " + (version ? version->dump() : std::string("(none)")) +
                             " of the form is not known to this trelvo, which reads version " +
                             std::to_string(kJsonVersion));
  const ordered_json* records = member(doc, "records");
  if (!records || !records->is_array() || records->empty())
    throw std::runtime_error("\"records\" must be a list that starts with the Type-1 record");
  tx::Transaction t;
  for (std::size_t i = 0; i < records->size(); ++i) {
    const ordered_json& r = (*records)[i];
    const std::string where = "records[" + std::to_string(i) + "]";
    if (!r.is_object()) refuse(where, "must be an object");
    const ordered_json* typeValue = member(r, "type");
    if (!typeValue) refuse(where, "has no \"type\"");
    const std::int64_t type = integer(*typeValue, where, "\"type\"");
    if (type < 1 || type > 999) refuse(where, "record type out of range");
    // The first record must be Type-1 and no later one may be.
    if ((i == 0) != (type == 1)) refuse(where, i == 0 ? "the first record must be of Type-1"
                                                      : "only the first record is of Type-1");
    const std::string at = where + " (Type-" + std::to_string(type) + ")";
    Record rec;
    // A "raw" member takes precedence over the type's usual binary or tagged form.
    if (const ordered_json* raw = member(r, "raw")) {
      rec.type = static_cast<int>(type);
      rec.form = Record::Form::Raw;
      auto bytes = imageBytes(*raw, base, at + ", raw");
      if (!bytes) refuse(at + ", raw", "gives neither \"base64\" nor \"file\"");
      rec.data = std::move(*bytes);
    } else if (tx::isBinaryType(static_cast<int>(type))) {
      rec = binaryFromJson(r, static_cast<int>(type), base, at);
    } else {
      rec = taggedFromJson(r, static_cast<int>(type), base, settings, at, notes);
    }
    // "listed_idc" is copied as given for any record form.
    if (const ordered_json* listed = member(r, "listed_idc"))
      rec.listed_idc = text(*listed, at, "\"listed_idc\"");
    t.records.push_back(std::move(rec));
  }
  // A "trailing" object with neither base64 nor file leaves the trailing bytes empty rather than
  // failing.
  if (const ordered_json* trailing = member(doc, "trailing")) {
    auto bytes = imageBytes(*trailing, base, "trailing");
    if (bytes) t.trailing = std::move(*bytes);
  }
  return t;
}

}  // namespace trelvo_cli
