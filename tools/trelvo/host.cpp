#include "host.h"

#include <Trelvo.h>
#include <trelvo/trelvo.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <string_view>

#include "commands.h"
#include "platform/platform.h"
#include "png_writer.h"
#include "text_encoding.h"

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

std::string binaryCompressionName(int type, const std::string& code) {
  static const std::map<std::string, const char*> gray = {
      {"0", "NONE"}, {"1", "WSQ20"}, {"2", "JPEGB"}, {"3", "JPEGL"},
      {"4", "JP2"},  {"5", "JP2L"},  {"6", "PNG"}};
  static const std::map<std::string, const char*> bilevel = {{"0", "NONE"}, {"1", "Group 4"}};
  const auto& table = type == 5 || type == 6 || type == 8 ? bilevel : gray;
  const auto it = table.find(code);
  return it == table.end() ? "unknown" : it->second;
}

std::string noSuchRecord(int type) { return "the file has no Type-" + std::to_string(type) + " record"; }

std::string noSuchRecord(int type, long long idc) {
  return noSuchRecord(type) + " with IDC " + std::to_string(idc);
}

void fail(const std::string& message) {
  std::fprintf(stderr, "trelvo: %s\n", terminalText(message).c_str());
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

bool readInput(const std::string& path, std::string& bytes) {
  if (path == "-") {
    bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (std::cin.bad()) {
      fail("-: cannot read standard input");
      return false;
    }
    return true;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fail(path + ": cannot read the file: " + std::strerror(errno));
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    fail(path + ": cannot read the file");
    return false;
  }
  return true;
}

bool writeOutput(const std::string& path, const std::string& bytes) {
  if (path == "-") {
    std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::cout.flush();
    if (!std::cout) {
      fail("-: cannot write standard output");
      return false;
    }
    return true;
  }
  // Written beside the target and renamed over it (the platform's atomic
  // write): a failed write leaves the old file whole, and the new file gets
  // the old one's permissions, or the usual ones. A bare name means this
  // folder.
  const bool bare = std::none_of(path.begin(), path.end(), trelvo::platform::isFolderSeparator);
  const std::string target = bare ? "./" + path : path;
  const auto r = trelvo::platform::writeFileReplacing(
      target, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), true);
  using trelvo::platform::WriteOutcome;
  switch (r.outcome) {
    case WriteOutcome::Written:
      return true;
    case WriteOutcome::NotRegular:
      fail(path + ": is " + r.reason);
      return false;
    case WriteOutcome::LinkToNothing:
      fail(path + ": is a link to nothing (" + r.reason + ")");
      return false;
    case WriteOutcome::BadFolder:
      fail(path + ": cannot write there: no such folder");
      return false;
    case WriteOutcome::CreateFailed:
      fail(path + ": cannot write there: " + r.reason);
      return false;
    case WriteOutcome::ReadOnly:
    case WriteOutcome::WriteFailed:
      break;
  }
  fail(path + ": cannot write the file: " + r.reason);
  return false;
}

bool writeTransaction(const std::string& path, const std::string& bytes) {
  if (path == "-") return writeOutput(path, bytes);
  SetTrelvoErrorReportMode(0);
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX) ||
      ReadNISTFromMemory(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    fail(path + ": " + lastError());
    return false;
  }
  // The library wants a folder in every path; a bare name means this one.
  const bool bare = std::none_of(path.begin(), path.end(), trelvo::platform::isFolderSeparator);
  const std::string target = bare ? "./" + path : path;
  if (WriteNISTToFile(target.c_str()) != 1) {
    fail(path + ": " + lastError());
    return false;
  }
  return true;
}

tx::WriteSettings librarySettings() {
  // What the library writes tells its settings: the tags of a new file,
  // and the IDC of a Type-2 record it adds to it.
  tx::WriteSettings s;
  SetTrelvoErrorReportMode(0);
  if (CreateNewNISTFile() != 1) return s;
  const std::string start(reinterpret_cast<const char*>(ReadNISTByteArray()), 5);
  s.two_digit_type1_tags = start == "1.01:";
  InsertRecordTxtField(2, 0, 3, nullptr, "x");
  const char* idc = ReadRecordTxtField(2, 0, 2, nullptr);
  s.two_digit_idc = idc && std::string(idc) == "00";
  return s;
}

bool loadBytes(const std::string& name, const std::string& bytes, std::string& status) {
  SetTrelvoErrorReportMode(0);
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
    fail(name + ": too large for a transaction file");
    return false;
  }
  const int loaded = ReadNISTFromMemory(bytes.data(), static_cast<int>(bytes.size()));
  status = ReadTrelvoLastErrorMessage();
  if (loaded != 1 || ReadSizeOfNISTByteArray() <= 0 || !CheckIfRecordTypeExists(1)) {
    fail(name + ": " +
         (loaded != 1 ? lastError()
                      : "not a NIST file (" + status.substr(0, status.find('\n')) + ")"));
    return false;
  }
  return true;
}

bool loadFile(const std::string& path, std::string& status) {
  if (path == "-") {
    std::string bytes;
    return readInput(path, bytes) && loadBytes(path, bytes, status);
  }
  SetTrelvoErrorReportMode(0);
  const int loaded = ReadNISTFromFile(path.c_str());
  status = ReadTrelvoLastErrorMessage();  // what the load left, before any query
  if (loaded != 1 || ReadSizeOfNISTByteArray() <= 0 || !CheckIfRecordTypeExists(1)) {
    std::string why = loaded != 1 ? lastError()
                                  : "not a NIST file (" + status.substr(0, status.find('\n')) + ")";
    const std::string reason = loaded != 1 ? unreadableReason(path) : "";
    if (!reason.empty()) why += " (" + reason + ")";
    fail(path + ": " + why);
    return false;
  }
  return true;
}

std::string unreadableReason(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec) return ec.message();
  if (fs::is_directory(st)) return "a folder, not a file";
  if (fs::is_fifo(st)) return "a FIFO, not a regular file";
  if (fs::is_character_file(st) || fs::is_block_file(st)) return "a device, not a regular file";
  if (fs::is_socket(st)) return "a socket, not a regular file";
  if (!fs::is_regular_file(st)) return "not a regular file";
  const auto size = fs::file_size(path, ec);
  if (ec) return ec.message();
  if (size > 0x7FFFFFFF)
    return std::to_string(size) + " bytes: the library reads files of at most 2^31 - 1 bytes";
  // A regular file (never a FIFO here, which could block the open).
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return std::strerror(errno);
  const bool failed = std::fgetc(in) == EOF && std::ferror(in);
  const int error = errno;
  std::fclose(in);
  return failed ? std::strerror(error) : "";
}

bool hasField(int type, int idc, const char* name) {
  return ReadSizeOfRecordTxtFieldName(type, idc, -1, name) > 0;
}

std::string fieldByName(int type, int idc, const char* name) {
  const char* value = ReadRecordTxtField(type, idc, -1, name);
  return value ? value : "";
}

namespace {

void hexByte(std::string& out, unsigned char c) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02X", c);
  out += hex;
}

// Bytes as a terminal may show them; `separators` names RS and US.
std::string shown(const std::string& bytes, bool separators) {
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (separators && (c == 0x1E || c == 0x1F)) {
      out += c == 0x1E ? "<RS>" : "<US>";
      ++i;
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      hexByte(out, c);
      ++i;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // A whole UTF-8 character is kept unless it is a C1 control (U+0080 to
    // U+009F, encoded C2 80 to C2 9F); anything else is shown byte by byte.
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    const std::string_view character(bytes.data() + i, std::min(length, bytes.size() - i));
    const bool c1 = length == 2 && character.size() == 2 && c == 0xC2 &&
                    static_cast<unsigned char>(character[1]) < 0xA0;
    if (length > 1 && character.size() == length && !c1 && isValidUtf8(character)) {
      out += character;
      i += length;
    } else {
      for (std::size_t k = 0; k < (c1 ? 2 : 1); ++k)
        hexByte(out, static_cast<unsigned char>(bytes[i + k]));
      i += c1 ? 2 : 1;
    }
  }
  return out;
}

}  // namespace

std::string terminalText(const std::string& bytes) { return shown(bytes, false); }

std::string visible(const std::string& value) { return shown(value, true); }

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

// A CNT type text read as the library reads it: its digits, every other
// byte passed over.
int typeNumber(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  const auto first = digits.find_first_not_of('0');
  if (digits.empty() || (first != std::string::npos && digits.size() - first > 3)) return -1;
  return std::stoi(digits);
}

}  // namespace

int queryIdc(int type, int idc) {
  if (idc != -1) return idc;
  const char* own = ReadRecordTxtField(type, -1, -1, "IDC");
  return own && std::string(own) == "-1" ? -1 : 1;
}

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
      // The queries read an IDC that is not a number as 1; -1 is also what
      // the inventory gives for such an IDC, so a record of IDC -1 is the
      // one the queries reach by -1 when its IDC field says so.
      entry.query_idc = queryIdc(entry.type, entry.idc);
      entry.idc_text = fieldByName(entry.type, entry.query_idc, "IDC");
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

bool singleRecordPicture(int type, int idc, PngPixels& pixels) {
  if (type == 9) return false;
  const unsigned char* bytes = ReadNISTByteArray();
  const int size = ReadSizeOfNISTByteArray();
  if (!bytes || size <= 0) return false;
  // One handle for the process, over the bytes the command loaded; it owns
  // the pixels it hands out until the next picture.
  static trelvo_file* const file = trelvo_create(nullptr);
  if (!file || trelvo_open_memory(file, bytes, static_cast<std::size_t>(size)) != TRELVO_OK)
    return false;
  trelvo_picture picture{};
  if (trelvo_picture_get(file, type, idc, nullptr, 0, &picture) != TRELVO_OK) return false;
  if (picture.channels != 1 && picture.channels != 3) return false;
  PngPixels px;
  px.width = picture.width;
  px.height = picture.height;
  px.bitsPerPixel = picture.channels * 8;
  px.stride = picture.stride;
  px.bits = picture.pixels;
  px.rgbOrder = true;
  pixels = px;
  return true;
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
