// What the render tests share: the pixels behind a handle, records with an
// image built in code, and a refill of the current records with new bytes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/module.h"
#include "reader/parsers.h"
#include "test_support.h"

namespace image_test {

using namespace nist_test;

struct Bgr {
  int b = -1, g = -1, r = -1;
  friend bool operator==(const Bgr&, const Bgr&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const Bgr& p) {
  return os << "(" << p.b << "," << p.g << "," << p.r << ")";
}

// The pixels behind a handle, as ReadTrelvoBitmap gives them.
struct Picture {
  bool valid = false;
  int width = 0, height = 0, bpp = 0, stride = 0;
  const unsigned char* bits = nullptr;

  Bgr at(int x, int y) const {
    const unsigned char* p = bits + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) +
                             static_cast<std::size_t>(x) * 3;
    return {p[0], p[1], p[2]};
  }
  int gray(int x, int y) const {
    const Bgr p = at(x, y);
    return p.b == p.g && p.g == p.r ? p.b : -1;
  }
};

inline Picture picture(HBITMAP handle) {
  Picture p;
  p.valid = ReadTrelvoBitmap(handle, &p.width, &p.height, &p.bpp, &p.stride, &p.bits) == 1;
  return p;
}

inline std::string bytesOf(const std::vector<std::uint8_t>& v) {
  return std::string(v.begin(), v.end());
}

// A tagged image record with the given compression, size and image field.
inline std::string imageRecord(int type, int idc, const std::string& cga, int width, int height,
                               const std::string& image) {
  Tagged t(type);
  t.field(2, std::to_string(idc))
      .field(3, "0")
      .field(4, "SRC")
      .field(6, std::to_string(width))
      .field(7, std::to_string(height))
      .field(8, "1")
      .field(9, "500")
      .field(10, "500")
      .field(11, cga)
      .field(999, image);
  return t;
}

// A binary fingerprint record (Types 3-6).
inline std::string fingerprintRecord(int idc, int width, int height, int gca,
                                     const std::string& image) {
  return binaryRecord(fingerprintHeader(idc, 1, {1}, 1, width, height, gca), image);
}

// A whole file: Type-1 with the CNT of `entries`, a Type-2, then `records`.
inline std::string fileOf(std::initializer_list<CntEntry> entries,
                          std::initializer_list<std::string> records) {
  std::vector<CntEntry> all{{"2", "00"}};
  all.insert(all.end(), entries.begin(), entries.end());
  std::string cntText = "1";
  cntText += US;
  cntText += std::to_string(all.size());
  for (const CntEntry& e : all) cntText += std::string(1, RS) + e.type + US + e.idc;
  std::string out = type1(cntText).bytes() + type2("00").bytes();
  for (const std::string& r : records) out += r;
  return out;
}

// Parses new bytes into the existing record objects, as an edit that keeps
// every record type does: the objects (and their pictures) are refilled.
inline void refillWith(const std::string& bytes) {
  trelvo::NistFile& f = trelvo::moduleFile();
  f.setAllRebuildFlags(0);
  trelvo::HeapBytes fresh(static_cast<unsigned char*>(std::malloc(bytes.size())));
  std::memcpy(fresh.get(), bytes.data(), bytes.size());
  f.buffer = std::move(fresh);
  f.length = static_cast<std::int32_t>(bytes.size());
  trelvo::parseNistBuffer(f);
}

// What the first request of a type gives with `threads` decoding threads,
// the file loaded afresh from `bytes`: everything the request writes to
// standard error (message boxes and decoder texts, in order), the status
// after it, and each record's picture (size and pixels), in list order.
struct TypeDecode {
  std::string transcript;
  std::string status;
  std::vector<std::string> pictures;
  friend bool operator==(const TypeDecode&, const TypeDecode&) = default;
};

inline TypeDecode decodeType(const std::string& bytes, int type, int threads) {
  const int before = SetTrelvoDecodeThreads(threads);
  TypeDecode out;
  if (load(bytes) != 1) return out;
  const int first = ReadNumberOfRecords(type) > 0 ? ReadIDCofRecord(type, 1) : 1;
  out.transcript = reportsDuring([&] {
    CreateHBITMAPfromRecordBinaryField(type, first);
    out.status = lastError();
  });
  SetTrelvoDecodeThreads(before);
  if (const trelvo::RecordList* list = trelvo::moduleFile().list(type)) {
    for (const auto& record : *list) {
      const auto& b = dynamic_cast<const trelvo::ImageRecord&>(*record).image_bitmap;
      std::string p = std::to_string(b.width()) + "x" + std::to_string(b.height()) + ":";
      for (int y = 0; y < b.height(); ++y)
        p.append(reinterpret_cast<const char*>(b.row(y)), static_cast<std::size_t>(b.width()) * 3);
      out.pictures.push_back(std::move(p));
    }
  }
  return out;
}

class RenderTest : public CoreTest {};

}  // namespace image_test
