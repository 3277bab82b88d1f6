// The compression texts of every image record type. The binary records of
// Types 3 to 8 carry a number, Type-7 also the names of the tagged records;
// the tagged records carry names only, Types 15 and 16 also accept "WSQ".
#include "layout/compression.h"

#include <array>
#include <span>
#include <string_view>

namespace trelvo {

namespace {

// One row of a lookup table: the exact compression text and the method it selects.
struct Entry {
  std::string_view value;
  ImageMethod method;
};

using M = ImageMethod;

// Types 3 and 4 accept only the numbers "0" to "6". Both "4" and "5" select Jpeg2000, so those two
// texts reach one decoder.
constexpr std::array<Entry, 7> kGrayNumbers = {{{"0", M::Raw8},
                                                {"1", M::Wsq},
                                                {"2", M::Jpeg},
                                                {"3", M::JpegLossless},
                                                {"4", M::Jpeg2000},
                                                {"5", M::Jpeg2000},
                                                {"6", M::Png}}};

// The Report row is a marker: chooseImageMethod turns a match on "2" into the vectorized-data
// error rather than returning Report with an empty message.
constexpr std::array<Entry, 3> kBilevelNumbers = {
    {{"0", M::Raw1}, {"1", M::Group4}, {"2", M::Report}}};

// Type-7 accepts each name and also the number of the same method, so "JPEGB" and "2" both give
// Jpeg. Every text is distinct, so row order never changes a result.
constexpr std::array<Entry, 14> kUserDefined = {{{"NONE", M::Raw8},
                                                 {"0", M::Raw8},
                                                 {"WSQ20", M::Wsq},
                                                 {"1", M::Wsq},
                                                 {"JPEGB", M::Jpeg},
                                                 {"2", M::Jpeg},
                                                 {"JPEGL", M::JpegLossless},
                                                 {"3", M::JpegLossless},
                                                 {"JP2", M::Jpeg2000},
                                                 {"4", M::Jpeg2000},
                                                 {"JP2L", M::Jpeg2000},
                                                 {"5", M::Jpeg2000},
                                                 {"PNG", M::Png},
                                                 {"6", M::Png}}};

// Names only, used by Types 10, 13, 14, 17 and 99. A number such as "2" gives Clear for those
// types.
constexpr std::array<Entry, 7> kNames = {{{"NONE", M::Raw8},
                                          {"WSQ20", M::Wsq},
                                          {"JPEGB", M::Jpeg},
                                          {"JPEGL", M::JpegLossless},
                                          {"JP2", M::Jpeg2000},
                                          {"JP2L", M::Jpeg2000},
                                          {"PNG", M::Png}}};

// The same names as kNames plus the short alias "WSQ", which only Types 15 and 16 accept.
constexpr std::array<Entry, 8> kNamesWithWsq = {{{"NONE", M::Raw8},
                                                 {"WSQ20", M::Wsq},
                                                 {"WSQ", M::Wsq},
                                                 {"JPEGB", M::Jpeg},
                                                 {"JPEGL", M::JpegLossless},
                                                 {"JP2", M::Jpeg2000},
                                                 {"JP2L", M::Jpeg2000},
                                                 {"PNG", M::Png}}};

// Scans in order and returns the first entry whose text equals `value` byte for byte, or null. An
// empty `value` matches nothing, since no table holds an empty text.
const Entry* find(std::span<const Entry> table, const std::string& value) {
  for (const Entry& e : table)
    if (e.value == value) return &e;
  return nullptr;
}

}  // namespace

MethodChoice chooseImageMethod(int type, const std::string& value) {
  // Built on every call but read only by the error messages.
  const std::string name = "Type-" + std::to_string(type);
  switch (type) {
    case 3:
    case 4:
      // An unknown grayscale number is an error. For example, "7" on Type-4 gives Report with
      // "Error: Type-4 record grayscale compression algorithm is unknown".
      if (const Entry* e = find(kGrayNumbers, value)) return {e->method, {}};
      return {M::Report, "Error: " + name + " record grayscale compression algorithm is unknown"};
    case 5:
    case 6:
    case 8: {
      // Trace: "1" gives Group4 and "2" gives the vectorized-data error. An unknown text such as
      // "9" gives Clear on Type-8 but an error on Types 5 and 6.
      const Entry* e = find(kBilevelNumbers, value);
      if (e && e->method == M::Report)
        return {M::Report, "Error: " + name + " record Vectorized image data is not supported"};
      if (e) return {e->method, {}};
      // Only Type-8 treats an unknown text as no image with nothing reported.
      if (type == 8) return {M::Clear, {}};
      return {M::Report, "Error: " + name + " record Unknown image data compression algorithm"};
    }
    case 7:
      if (const Entry* e = find(kUserDefined, value)) return {e->method, {}};
      // Types 7, 10, 13 to 17 and 99 never report. An unknown text, such as lower-case "png", just
      // gives Clear.
      return {M::Clear, {}};
    case 15:
    case 16:
      if (const Entry* e = find(kNamesWithWsq, value)) return {e->method, {}};
      return {M::Clear, {}};
    case 10:
    case 13:
    case 14:
    case 17:
    case 99:
      if (const Entry* e = find(kNames, value)) return {e->method, {}};
      return {M::Clear, {}};
    default:
      // Types with no case here, such as 1, 2 or 9, always give Clear.
      return {M::Clear, {}};
  }
}

}  // namespace trelvo
