// The picture of a Type-9 record: the finger image of the fingerprint record
// with the same IDC, with the record's minutiae, cores and deltas drawn over
// it when the minutiae are in standard format.
//
// Coordinates: minutia, core and delta positions are X and Y in units of
// 0.01 mm, Y counted upward from the bottom edge; Theta in degrees. They
// become pixels through the finger image's unit code and scales (SLC, HPS,
// VPS): sx = HPS x 0.00039 for pixels per inch (the factor as the format's
// readers use it, not 1/2540), HPS x 0.001 for pixels per centimetre, HPS
// itself for any other code; likewise sy from VPS. x = floor(X sx),
// y = height - floor(Y sy). All products and angles are evaluated in IEEE
// double precision, so at the axis angles the floored offsets are those that
// double gives: a minutia line at Theta 0 ends 12 pixels to the left on the
// same row; the delta triangle's corners lie at (+5, +2), (-6, +2), (0, -6)
// from its centre.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "model/nist_file.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/diagnostics.h"

namespace trelvo {

// What the overlay reads from a Type-9 record.
struct MinutiaeMarks {
  std::string_view format;                  // FMT as the file gives it
  std::string_view cores;                   // CRP: entries XXXXYYYY, one separator between
  std::string_view deltas;                  // DLT: entries as for CRP
  const MinutiaeTable* minutiae = nullptr;  // null when the record has no field 12
};

MinutiaeMarks marksOf(const T_T9& record);

// Unit code and scales of a finger image.
struct ScanResolution {
  int slc = 0;  // 1 pixels per inch, 2 pixels per centimetre
  int hps = 0;
  int vps = 0;
};

// Type-13 and Type-14 records: their SLC, HPS and VPS texts, each a whole
// number or 0 when it is not one.
ScanResolution taggedResolution(std::string_view slc, std::string_view hps, std::string_view vps);

// Type-4 records state no resolution. When the Type-1 nominal transmitting
// resolution (pixels per millimetre, "19.69") is a positive number, the
// image is taken at that resolution: unit code 2 with HPS = VPS = 10 x NTR
// rounded to the nearest whole number. Otherwise (absent, "00.00", not a
// number, out of range) it is taken at 500 pixels per inch.
ScanResolution type4Resolution(std::string_view ntr);

// Colours of the marks.
inline constexpr Rgb kMarkRed{255, 0, 0};
inline constexpr Rgb kMarkYellow{255, 255, 0};
inline constexpr Rgb kMarkGreen{0, 128, 0};

// Draws the marks over a copy of `source` and returns it as a 24-bit bitmap
// of the source's size times `zoom` (each truncated; a zoom that is not a
// positive number counts as 1). `rows` is the row count of the minutiae
// table (titles included): minutiae 1 ... rows - 1 are drawn, no more than
// the table holds.
//
// Minutiae: a yellow disc with a red outline in the box x - 4 ... x + 4 (at
// zoom 1, pen width 1), and a red line from (x, y) 12 pixels long towards
// (-cos Theta, +sin Theta) on screen. Cores: red pen of width 2, an ellipse
// and a rectangle on the same box. Deltas: green pen of width 2, the ellipse
// and a closed triangle. Cores and deltas are filled yellow when at least
// one minutia was drawn, hollow otherwise.
//
// At zoom z the box half-size, line length, triangle size and the positions
// scale by z (at z = 1 this is exactly the arithmetic above). Throws
// std::length_error when the zoomed size exceeds the bitmap limits.
Bitmap DrawMinutiaeOverlay(const MinutiaeMarks& marks, const Bitmap& source,
                           const ScanResolution& resolution, double zoom, int rows);

// The picture of one Type-9 record from its finger image: the overlay at
// zoom 1 for format "S" (an empty finger image gives an empty picture), an
// unchanged copy of the finger image for any other format.
Bitmap composeMinutiaeImage(const MinutiaeMarks& marks, const Bitmap& finger,
                            const ScanResolution& resolution);

// Decodes the images of one record type (4, 13 or 14) unless they are
// decoded already.
using DecodeImagesOfType = std::function<void(int recordType)>;

// Composes the picture of every Type-9 record of `file` into its
// image_bitmap; a record whose picture comes out as it was keeps its bitmap
// and handle, any other loses its handle. Per Type-9 record, for Type-4, then Type-13, then Type-14
// (the types the file holds), the images of that type are decoded and the first record of that type
// whose IDC equals the Type-9 record's IDC as a number gives the picture; a later type replaces an
// earlier one. A Type-9 record without such a record keeps an empty picture. Setting the type's
// "decoded" flag is the caller's.
void ComposeMinutiaeImages(NistFile& file, const DecodeImagesOfType& decode);

// The Type-9 request of CreateHBITMAPfromRecordBinaryField (after its entry
// and type checks): at the first request the pictures of all Type-9 records
// are composed, the finger image types being decoded as needed, and the type
// is marked as decoded; later requests compose them again when the file was
// parsed again since, or a finger image was decoded again because what it
// is made of changed; then the handle of the picture of the first Type-9
// record of that IDC (0 for an empty picture). An IDC that no Type-9 record
// has reports the usual IDC message and gives 0.
std::uintptr_t minutiaeImageHandle(NistFile& file, int idc, DiagnosticSink& sink);

}  // namespace trelvo
