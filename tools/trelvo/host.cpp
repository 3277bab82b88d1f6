#include "host.h"

#include <Trelvo.h>

#include <sys/stat.h>
#include <unistd.h>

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
  namespace fs = std::filesystem;
  const fs::path target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ec;
  if (fs::is_directory(target, ec)) {
    fail(path + ": is a folder");
    return false;
  }
  // Written beside the target and renamed over it: a failed write leaves the
  // old file whole.
  std::string temp = (folder / (".trelvo-XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    fail(path + ": cannot write there: " + std::strerror(errno));
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool ok = done == bytes.size() && ::fsync(fd) == 0;
  const int saved = errno;
  ::close(fd);
  if (!ok) {
    ::unlink(temp.c_str());
    fail(path + ": cannot write the file: " + std::strerror(saved));
    return false;
  }
  // The new file gets the old one's permissions, or the usual ones.
  struct stat old{};
  const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  ::chmod(temp.c_str(), mode);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    fail(path + ": cannot write the file: " + std::strerror(err));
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
