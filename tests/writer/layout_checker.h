// An independent reading of a transaction file, written from the file
// layout alone (it shares no code with the library): the Type-1 record, its
// CNT entries, and every record they list, cut out of the bytes by its own
// LEN. The editor's tests compare what an edit left with what it should.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace layout_check {

inline constexpr char FS = 0x1C;
inline constexpr char GS = 0x1D;
inline constexpr char RS = 0x1E;
inline constexpr char US = 0x1F;

struct Record {
  int type = 0;
  std::string cnt_idc;  // the IDC its CNT entry gives
  std::size_t start = 0;
  std::string bytes;
  std::map<int, std::string> fields;  // tagged records: field number -> value (999 excluded)
  bool has_image = false;
};

struct File {
  std::vector<Record> records;                           // records[0] is the Type-1 record
  std::vector<std::pair<std::string, std::string>> cnt;  // (type, idc) after the first subfield
  std::string cnt_count;                                 // the count of the first subfield
  std::vector<std::string> faults;                       // empty when the file is sound
};

inline bool isBinary(int type) { return type >= 3 && type <= 8; }
inline bool hasImageField(int type) {
  return type == 10 || (type >= 13 && type <= 17) || type == 99 || type >= 18;
}

inline bool allDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The value of a text of digits, saturated at 10^12 (no exception for a long
// text, as std::stoi gives: the checker also reads files nobody built).
inline long long digitsValue(const std::string& s) {
  long long v = 0;
  for (char c : s) v = std::min(v * 10 + (c - '0'), 1000000000000LL);
  return v;
}

// The fields of a tagged record of `type` held in `bytes` (the whole
// record); a fault when a field is malformed or the record does not end in FS.
inline void readTagged(Record& r, int type, std::vector<std::string>& faults) {
  const std::string& b = r.bytes;
  const std::string where =
      "record of type " + std::to_string(type) + " at " + std::to_string(r.start);
  std::size_t at = 0;
  bool ended = false;
  while (at < b.size()) {
    const std::size_t dot = b.find('.', at);
    const std::size_t colon = b.find(':', at);
    if (dot == std::string::npos || colon == std::string::npos || dot > colon) {
      faults.push_back(where + ": malformed tag at " + std::to_string(at));
      return;
    }
    const std::string t = b.substr(at, dot - at), n = b.substr(dot + 1, colon - dot - 1);
    if (!allDigits(t) || !allDigits(n) || digitsValue(t) != type) {
      faults.push_back(where + ": tag " + b.substr(at, colon - at) + " is not of its type");
      return;
    }
    const int field = static_cast<int>(std::min(digitsValue(n), 1000000000LL));
    if (field == 999 && hasImageField(type)) {
      r.has_image = true;
      ended = true;
      if (b.back() != FS) faults.push_back(where + ": image field does not end with FS");
      break;
    }
    const std::size_t end = b.find_first_of(std::string{GS, FS}, colon + 1);
    if (end == std::string::npos) {
      faults.push_back(where + ": field " + n + " has no separator");
      return;
    }
    if (r.fields.count(field)) faults.push_back(where + ": field " + n + " twice");
    if (!r.fields.empty() && r.fields.rbegin()->first > field)
      faults.push_back(where + ": field " + n + " out of order");
    r.fields[field] = b.substr(colon + 1, end - colon - 1);
    at = end + 1;
    if (b[end] == FS) {
      ended = true;
      if (at != b.size()) faults.push_back(where + ": bytes after the FS inside LEN");
      break;
    }
  }
  if (!ended) faults.push_back(where + ": no FS at the end");
  if (r.fields.empty() || r.fields.begin()->first != 1)
    faults.push_back(where + ": does not start with LEN");
}

inline std::uint32_t bigEndian(const std::string& b, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = 0; i < size; ++i)
    v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

inline File check(const std::string& bytes) {
  File file;
  auto& faults = file.faults;
  // Type-1: up to its first FS.
  const std::size_t fs = bytes.find(FS);
  if (fs == std::string::npos) {
    faults.push_back("no Type-1 record");
    return file;
  }
  Record t1;
  t1.type = 1;
  t1.bytes = bytes.substr(0, fs + 1);
  readTagged(t1, 1, faults);
  if (t1.fields.count(1) && t1.fields[1] != std::to_string(t1.bytes.size()))
    faults.push_back("Type-1 LEN " + t1.fields[1] + " but " + std::to_string(t1.bytes.size()) +
                     " bytes");
  // CNT entries.
  const std::string cnt = t1.fields.count(3) ? t1.fields[3] : std::string();
  std::vector<std::string> subfields;
  std::size_t from = 0;
  for (;;) {
    const std::size_t rs = cnt.find(RS, from);
    subfields.push_back(cnt.substr(from, rs == std::string::npos ? std::string::npos : rs - from));
    if (rs == std::string::npos) break;
    from = rs + 1;
  }
  for (std::size_t i = 0; i < subfields.size(); ++i) {
    const std::size_t us = subfields[i].find(US);
    const std::string type = subfields[i].substr(0, us);
    const std::string idc = us == std::string::npos ? std::string() : subfields[i].substr(us + 1);
    if (us == std::string::npos || !allDigits(type) || !allDigits(idc))
      faults.push_back("CNT subfield " + std::to_string(i) + " malformed");
    if (i == 0) {
      if (type != "1") faults.push_back("CNT does not start with 1");
      file.cnt_count = idc;
    } else {
      file.cnt.emplace_back(type, idc);
    }
  }
  if (file.cnt_count != std::to_string(file.cnt.size()))
    faults.push_back("CNT count " + file.cnt_count + " but " + std::to_string(file.cnt.size()) +
                     " entries");
  file.records.push_back(std::move(t1));
  // The records, in CNT order, each cut by its LEN.
  std::size_t at = fs + 1;
  for (const auto& [typeText, idc] : file.cnt) {
    Record r;
    r.type =
        allDigits(typeText) ? static_cast<int>(std::min(digitsValue(typeText), 1000000LL)) : -1;
    r.cnt_idc = idc;
    r.start = at;
    std::size_t len = 0;
    if (isBinary(r.type)) {
      if (at + 4 > bytes.size()) {
        faults.push_back("binary record cut at " + std::to_string(at));
        return file;
      }
      len = bigEndian(bytes, at, 4);
    } else {
      const std::size_t colon = bytes.find(':', at);
      const std::size_t sep = bytes.find_first_of(std::string{GS, FS}, at);
      if (colon == std::string::npos || sep == std::string::npos || colon > sep ||
          !allDigits(bytes.substr(colon + 1, sep - colon - 1))) {
        faults.push_back("record at " + std::to_string(at) + " has no LEN");
        return file;
      }
      len = static_cast<std::size_t>(digitsValue(bytes.substr(colon + 1, sep - colon - 1)));
    }
    if (len == 0 || at + len > bytes.size()) {
      faults.push_back("record at " + std::to_string(at) + " states LEN " + std::to_string(len) +
                       " beyond the end of the file");
      return file;
    }
    if (isBinary(r.type) && len < 5) {
      faults.push_back("binary record at " + std::to_string(at) + " states LEN " +
                       std::to_string(len) + ", shorter than its LEN and IDC");
      return file;
    }
    r.bytes = bytes.substr(at, len);
    if (!isBinary(r.type)) readTagged(r, r.type, faults);
    const int idcNumber = isBinary(r.type) ? static_cast<unsigned char>(r.bytes[4])
                          : r.fields.count(2) && allDigits(r.fields[2])
                              ? static_cast<int>(std::min(digitsValue(r.fields[2]), 1000000000LL))
                              : -1;
    if (allDigits(idc) && idcNumber != digitsValue(idc))
      faults.push_back("record at " + std::to_string(at) + " has IDC " + std::to_string(idcNumber) +
                       ", its CNT entry " + idc);
    at += len;
    file.records.push_back(std::move(r));
  }
  if (at != bytes.size())
    faults.push_back(std::to_string(bytes.size() - at) + " bytes after the last listed record");
  return file;
}

}  // namespace layout_check
