#include "host.h"

#include <Trelvo.h>

#include <cstdio>
#include <map>
#include <set>

#include "commands.h"
#include "png_writer.h"

namespace trelvo_cli {

const std::vector<int>& recordTypes() {
  // Every number a record type can have; the library says which it knows.
  static const std::vector<int> types = [] {
    std::vector<int> all;
    for (int type = 1; type <= 99; ++type) all.push_back(type);
    return all;
  }();
  return types;
}

void fail(const std::string& message) {
  std::fprintf(stderr, "trelvo: %s\n", message.c_str());
  exit_status() = 1;
}

std::string lastError() {
  std::string text = ReadTrelvoLastErrorMessage();
  const auto newline = text.find('\n');
  if (newline == std::string::npos) return text;
  // A first line ending in ':' announces what follows (a path): keep it on
  // the same line. Otherwise the first line says it all.
  if (newline > 0 && text[newline - 1] == ':') {
    text[newline] = ' ';
    return text;
  }
  text.resize(newline);
  return text;
}

bool loadFile(const std::string& path, std::string& status) {
  SetTrelvoErrorReportMode(0);
  const int loaded = ReadNISTFromFile(path.c_str());
  status = ReadTrelvoLastErrorMessage();  // what the load left, before any query
  if (loaded != 1 || ReadSizeOfNISTByteArray() <= 0 || !CheckIfRecordTypeExists(1)) {
    fail(path + ": " +
         (loaded != 1 ? lastError()
                      : "not a NIST file (" + status.substr(0, status.find('\n')) + ")"));
    return false;
  }
  return true;
}

bool hasField(int type, int idc, const char* name) {
  return ReadSizeOfRecordTxtFieldName(type, idc, -1, name) > 0;
}

std::string fieldByName(int type, int idc, const char* name) {
  const char* value = ReadRecordTxtField(type, idc, -1, name);
  return value ? value : "";
}

std::string visible(const std::string& value) {
  std::string out;
  for (unsigned char c : value) {
    if (c == 0x1E) {
      out += "<RS>";
    } else if (c == 0x1F) {
      out += "<US>";
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string fieldValue(int type, int idc, int field) {
  const char* value = ReadRecordTxtField(type, idc, field, nullptr);
  if (!value) return "";
  const int size = ReadSizeOfRecordTxtField(type, idc, field, nullptr);
  return std::string(value, static_cast<std::size_t>(size > 0 ? size : 0));
}

namespace {

// The CNT value as (type, IDC text) pairs, its first subfield (the count) left out.
std::vector<std::pair<std::string, std::string>> cntEntries() {
  std::vector<std::pair<std::string, std::string>> entries;
  const std::string cnt = fieldByName(1, 0, "CNT");
  std::size_t start = 0;
  bool first = true;
  while (start <= cnt.size()) {
    std::size_t end = cnt.find('\x1E', start);
    if (end == std::string::npos) end = cnt.size();
    const std::string subfield = cnt.substr(start, end - start);
    if (!first) {
      const std::size_t us = subfield.find('\x1F');
      entries.emplace_back(subfield.substr(0, us),
                           us == std::string::npos ? "" : subfield.substr(us + 1));
    }
    first = false;
    start = end + 1;
  }
  return entries;
}

int typeNumber(const std::string& text) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  return std::stoi(text);
}

}  // namespace

std::vector<RecordEntry> recordsInFileOrder() {
  std::vector<RecordEntry> records;
  RecordEntry type1;
  type1.type = 1;
  type1.decoded = type1.reachable = true;
  records.push_back(type1);
  std::map<int, int> seen;                 // records of each type met so far
  std::map<int, std::set<int>> idcs_seen;  // their IDCs as the queries see them
  for (const auto& [type_text, idc_text] : cntEntries()) {
    RecordEntry entry;
    entry.type = typeNumber(type_text);
    entry.listed_idc = idc_text;
    const int index = ++seen[entry.type];
    if (entry.type > 1 && CheckIfRecordTypeExists(entry.type) &&
        index <= ReadNumberOfRecords(entry.type)) {
      entry.decoded = true;
      entry.idc = ReadIDCofRecord(entry.type, index);
      // The queries read an IDC that is not a number as 1.
      entry.query_idc = entry.idc < 0 ? 1 : entry.idc;
      entry.reachable = idcs_seen[entry.type].insert(entry.query_idc).second;
    }
    records.push_back(entry);
  }
  return records;
}

std::string compressionMnemonic(int type, int idc) {
  for (const char* name : {"CGA", "GCA", "SRT"}) {
    if (ReadSizeOfRecordTxtFieldName(type, idc, -1, name) > 0) return name;
  }
  return "";
}

namespace {

// What a compression value names, in words.
std::string compressionWords(int type, const std::string& value) {
  const bool bilevel = type == 5 || type == 6 || type == 8;
  if (bilevel) {
    if (value == "0") return "uncompressed bilevel image";
    if (value == "1") return "Group 4 image";
    if (value == "2") return "vectorized image";
  }
  struct Name {
    const char* value;
    const char* words;
  };
  static const Name names[] = {
      {"NONE", "uncompressed image"},       {"0", "uncompressed image"},
      {"WSQ20", "WSQ image"},               {"WSQ", "WSQ image"},
      {"1", "WSQ image"},                   {"JPEGB", "JPEG image"},
      {"2", "JPEG image"},                  {"JPEGL", "lossless JPEG image"},
      {"3", "lossless JPEG image"},         {"JP2", "JPEG 2000 image"},
      {"4", "JPEG 2000 image"},             {"JP2L", "lossless JPEG 2000 image"},
      {"5", "lossless JPEG 2000 image"},    {"PNG", "PNG image"},
      {"6", "PNG image"},
  };
  for (const Name& n : names)
    if (value == n.value) return n.words;
  if (value.empty()) return "image of no stated compression";
  return "image of unknown compression \"" + visible(value) + "\"";
}

}  // namespace

std::string whyNoPicture(int type, int idc) {
  const std::string name = "Type-" + std::to_string(type) + " record " + std::to_string(idc);
  if (ReadSizeOfRecordBinaryField(type, idc) <= 0) return name + " holds no image data";
  const std::string mnemonic = compressionMnemonic(type, idc);
  const std::string value = mnemonic.empty() ? "" : fieldByName(type, idc, mnemonic.c_str());
  std::string width = fieldByName(type, idc, "HLL");
  std::string height = fieldByName(type, idc, "VLL");
  if (width.empty()) width = "?";
  if (height.empty()) height = "?";
  return name + ": " + compressionWords(type, value) + ", " + width + " \u00d7 " + height +
         " stated, not shown";
}

int fingerRecordType(int idc) {
  const unsigned char* finger = ReadRecordBinaryField(9, idc);
  if (!finger) return 0;
  // The library hands out the finger record's own bytes: find whose they are.
  for (int type : recordTypes()) {
    if (type == 9 || !CheckIfRecordTypeExists(type) || ReadNumberOfRecords(type) == 0) continue;
    if (ReadRecordBinaryField(type, idc) == finger) return type;
  }
  return 0;
}

bool recordPicture(int type, int idc, PngPixels& pixels) {
  const HBITMAP handle = CreateHBITMAPfromRecordBinaryField(type, idc);
  PngPixels px;
  int stride = 0;
  const unsigned char* bits = nullptr;
  if (!handle || !ReadTrelvoBitmap(handle, &px.width, &px.height, &px.bitsPerPixel, &stride, &bits))
    return false;
  px.stride = static_cast<std::size_t>(stride);
  px.bits = bits;
  pixels = px;
  return true;
}

}  // namespace trelvo_cli
