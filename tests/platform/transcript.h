// A transcript of what the library makes of one transaction file, through
// its exported functions only: the load status, the inventory, every
// record's exported text and binary field, every picture (size and a hash
// of its pixels), and the bytes after a fixed sequence of edits and a write.
// Two builds that agree on the transcripts of the reference transactions
// read, render and edit them alike; the Windows tests compare their own
// transcripts with those of the Linux build.
#pragma once

#include <Trelvo.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace transcript {

// FNV-1a, 64 bits.
inline std::uint64_t hashBytes(const unsigned char* p, std::size_t n,
                               std::uint64_t h = 0xCBF29CE484222325ull) {
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

inline std::string hex(std::uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

inline std::string escaped(const char* text) {
  if (!text) return "<null>";
  std::string out;
  for (const char* p = text; *p; ++p) out += *p == '\n' ? std::string("\\n") : std::string(1, *p);
  return out;
}

inline std::string status() { return escaped(ReadTrelvoLastErrorMessage()); }

inline std::string bytesLine() {
  const unsigned char* p = ReadNISTByteArray();
  const int n = ReadSizeOfNISTByteArray();
  return "bytes " + std::to_string(n) + " " +
         hex(p && n > 0 ? hashBytes(p, static_cast<std::size_t>(n)) : 0);
}

inline constexpr int kRecordTypes[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16, 17, 99};

// One line per picture: size, bits per pixel and the hash of the pixels of
// every row (padding left out).
inline std::string pictureLine(int type, int idc) {
  const HBITMAP handle = CreateHBITMAPfromRecordBinaryField(type, idc);
  std::string line = "picture " + std::to_string(type) + " " + std::to_string(idc) + " ";
  int width = 0, height = 0, bpp = 0, stride = 0;
  const unsigned char* bits = nullptr;
  if (!handle || !ReadTrelvoBitmap(handle, &width, &height, &bpp, &stride, &bits))
    return line + "none: " + status();
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (int y = 0; y < height; ++y)
    h = hashBytes(bits + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride),
                  static_cast<std::size_t>(width) * 3, h);
  return line + std::to_string(width) + "x" + std::to_string(height) + "x" +
         std::to_string(bpp) + " " + hex(h) + " " + status();
}

// The transcript of `file`; `scratch` is a folder for the written copy.
inline std::string of(const std::filesystem::path& file, const std::filesystem::path& scratch) {
  std::string out;
  auto put = [&](const std::string& line) { out += line + "\n"; };
  SetTrelvoErrorReportMode(0);
  put("load " + std::to_string(ReadNISTFromFile(file.string().c_str())) + " " + status());
  put(bytesLine());
  int lastType = 0, lastIdc = 0;
  for (int type : kRecordTypes) {
    const int count = ReadNumberOfRecords(type);
    if (count <= 0) continue;
    put("type " + std::to_string(type) + " exists " +
        std::to_string(CheckIfRecordTypeExists(type)) + " count " + std::to_string(count));
    for (int i = 1; i <= count; ++i) {
      const int idc = ReadIDCofRecord(type, i);
      const char* text = ReadRecordExportedTxtFields(type, idc);
      const int textSize = ReadSizeOfRecordExportedTxtFields(type, idc);
      const unsigned char* binary = ReadRecordBinaryField(type, idc);
      const int binarySize = ReadSizeOfRecordBinaryField(type, idc);
      put("record " + std::to_string(type) + " " + std::to_string(idc) + " text " +
          std::to_string(textSize) + " " +
          hex(text ? hashBytes(reinterpret_cast<const unsigned char*>(text),
                               static_cast<std::size_t>(textSize))
                   : 0) +
          " binary " + std::to_string(binarySize) + " " +
          hex(binary && binarySize > 0 ? hashBytes(binary, static_cast<std::size_t>(binarySize))
                                       : 0));
      if (type != 2) put(pictureLine(type, idc));
      lastType = type;
      lastIdc = idc;
    }
  }
  // Edits: a Type-1 field, a new Type-2 record, an image record appended,
  // the last record of the file removed.
  put("edit1 " + std::to_string(InsertRecordTxtField(1, 0, 8, nullptr, "WINE-ORI")) + " " +
      status());
  put(bytesLine());
  put("edit2 " + std::to_string(InsertRecordTxtField(2, 77, 30, nullptr, "DOE, JANE")) + " " +
      status());
  put(bytesLine());
  const char gray[] = {0, 64, 127, -1, 16, 32, 48, 64};
  put("edit3 " +
      std::to_string(InsertRecordBinaryFieldFromMemory(14, 99, gray, 8, nullptr, 0, 4, 2)) +
      " " + status());
  put(bytesLine());
  if (lastType != 0)
    put("edit4 " + std::to_string(DeleteRecord(lastType, lastIdc)) + " " + status());
  put(bytesLine());
  const std::filesystem::path written = scratch / "written.an2";
  put("write " + std::to_string(WriteNISTToFile(written.string().c_str())) + " " + status());
  std::ifstream in(written, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  put("file " + std::to_string(bytes.size()) + " " +
      hex(hashBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())));
  return out;
}

// The transaction files of a corpus folder and its subfolders, by name.
inline std::vector<std::filesystem::path> corpusFiles(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().extension() == ".an2")
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// The name of a corpus file in a transcript: its path below the folder,
// with '/' between levels on every system.
inline std::string nameOf(const std::filesystem::path& file, const std::filesystem::path& folder) {
  return std::filesystem::relative(file, folder).generic_string();
}

}  // namespace transcript
