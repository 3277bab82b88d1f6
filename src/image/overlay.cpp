/*
 * Draws the pictures of Type-9 minutiae records: the finger image with the same IDC is stretched
 * into a 24-bit bitmap, and minutiae, cores and deltas are marked over it. minutiaeImageHandle
 * composes every Type-9 picture on first use, decoding the finger image types first, and then sets
 * images_decoded[9]. Later calls refresh the finger images and recompose a record only when its
 * composedFrom text has changed. Mark positions are file coordinates scaled by the finger record's
 * SLC, HPS and VPS, or by the Type-1 NTR for binary records.
 */
#include "image/overlay.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <system_error>

#include "image/render.h"
#include "layout/layout.h"
#include "platform/text.h"
#include "query/lookup.h"

namespace trelvo {

namespace {

// These are the factors for SLC 1 and 2 in scaleOf: with SLC 1 and HPS 500, x = 100 lands at
// floor(19.5) = 19 at zoom 1.
constexpr double kInchFactor = 0.00039;
constexpr double kCentimetreFactor = 0.001;
constexpr int kDefaultPixelsPerInch = 500;

// A drawing coordinate from a floored product; the canvas clips, so values
// far outside any bitmap only need to stay far outside.
int pixel(double floored) {
  // Casting a double outside the int range is undefined behaviour, so the value is clamped to
  // ±2^30 first.
  constexpr double kLimit = 1 << 30;
  return static_cast<int>(std::clamp(floored, -kLimit, kLimit));
}

// substr throws when the position is past the end, so here such a position yields an empty part,
// and a length past the end is cut.
std::string_view part(std::string_view text, std::size_t position, std::size_t length) {
  return position < text.size() ? text.substr(position, length) : std::string_view();
}

struct Scale {
  double sx = 0;
  double sy = 0;
};

// Any SLC other than 1 and 2, including 0, takes HPS and VPS themselves as the factors.
Scale scaleOf(const ScanResolution& r) {
  switch (r.slc) {
    case 1:
      return {r.hps * kInchFactor, r.vps * kInchFactor};
    case 2:
      return {r.hps * kCentimetreFactor, r.vps * kCentimetreFactor};
    default:
      return {static_cast<double>(r.hps), static_cast<double>(r.vps)};
  }
}

// Cores and deltas: entries of eight characters (X four, Y four), one
// separator between entries.
template <typename Draw>
void forEachEntry(std::string_view text, Draw draw) {
  if (text.empty()) return;
  // n entries with n - 1 separators take 9n - 1 characters, and (9n - 1) / 9 + 1 = n: 17
  // characters give 2 entries, with X at 0 and 9 and Y at 4 and 13.
  const std::size_t count = text.size() / 9 + 1;
  for (std::size_t j = 0; j < count; ++j)
    draw(toIntOr(part(text, 9 * j, 4), 0), toIntOr(part(text, 9 * j + 4, 4), 0));
}

}  // namespace

// The minutiae pointer points into the record, so the marks must not outlive it; it is null until
// field 12 has been read.
MinutiaeMarks marksOf(const T_T9& record) {
  return MinutiaeMarks{record.fmt, record.crp(), record.dlt(),
                       record.minutiae ? &*record.minutiae : nullptr};
}

ScanResolution taggedResolution(std::string_view slc, std::string_view hps, std::string_view vps) {
  return ScanResolution{toIntOr(slc, 0), toIntOr(hps, 0), toIntOr(vps, 0)};
}

// NTR is read as a count per millimetre and becomes an SLC 2 count per centimetre: "19.69" gives
// round(196.9) = 197, which scaleOf turns into 0.197.
ScanResolution type4Resolution(std::string_view ntr) {
  const ScanResolution fallback{1, kDefaultPixelsPerInch, kDefaultPixelsPerInch};
  // Digits with at most one decimal point, nothing else.
  if (ntr.empty() || ntr.find_first_not_of("0123456789.") != std::string_view::npos)
    return fallback;
  double perMillimetre = 0;
  const auto [end, error] =
      std::from_chars(ntr.data(), ntr.data() + ntr.size(), perMillimetre, std::chars_format::fixed);
  if (error != std::errc() || end != ntr.data() + ntr.size()) return fallback;
  const double perCentimetre = std::round(10 * perMillimetre);
  // Values that round below 1, such as "0.04", fall back; the upper bound keeps the int cast in
  // range.
  if (!(perCentimetre >= 1) || perCentimetre > 1e6) return fallback;
  const int scale = static_cast<int>(perCentimetre);
  return ScanResolution{2, scale, scale};
}

Bitmap DrawMinutiaeOverlay(const MinutiaeMarks& marks, const Bitmap& source,
                           const ScanResolution& resolution, double zoom, int rows) {
  const double z = std::isfinite(zoom) && zoom > 0 ? zoom : 1.0;
  const Scale scale = scaleOf(resolution);
  const double zoomedWidth = std::trunc(source.width() * z);
  const double zoomedHeight = std::trunc(source.height() * z);
  // The sizes are compared as doubles before the int cast, so a large zoom throws instead of
  // overflowing.
  if (zoomedWidth > Bitmap::kMaxDimension || zoomedHeight > Bitmap::kMaxDimension)
    throw std::length_error("overlay too large");

  Bitmap overlay;
  overlay.create(PixelFormat::Bit24, static_cast<int>(zoomedWidth), static_cast<int>(zoomedHeight));
  if (overlay.empty()) return overlay;
  const int height = overlay.height();
  Canvas canvas(overlay);
  canvas.stretchDraw(0, 0, overlay.width(), height, source);

  // Y is flipped against the bitmap rows: with height 800, y 100, sy 0.197 and zoom 1, the point
  // lands at 800 - 19 = 781.
  auto at = [&](int x, int y) {
    return Point{pixel(std::floor(x * scale.sx * z)), pixel(height - std::floor(y * scale.sy * z))};
  };
  const int half = static_cast<int>(std::floor(4 * z));

  canvas.setPenColor(kMarkRed);
  canvas.setPenWidth(static_cast<int>(std::floor(1.5 * z)));
  canvas.setBrushHollow();
  if (marks.minutiae) {
    const auto& table = marks.minutiae->rows;
    // Row 0 holds the column titles, so drawing starts at row 1; rows caps how many table rows are
    // used, and rows <= 0 draws no minutia.
    const std::size_t last =
        std::min<std::size_t>(rows > 0 ? static_cast<std::size_t>(rows) : 0, table.size());
    for (std::size_t i = 1; i < last; ++i) {
      const auto& row = table[i];
      namespace m = layout::minutiae;
      const Point p = at(toIntOr(row[m::kX], 0), toIntOr(row[m::kY], 0));
      const double theta = toIntOr(row[m::kTheta], 0);
      // The tail runs 12 * zoom from the point at angle pi - theta: theta 0 gives dx = -12 and dy
      // = 0 at zoom 1.
      const double a = std::numbers::pi - theta * std::numbers::pi / 180;
      const int dx = static_cast<int>(std::floor(12 * z * std::cos(a)));
      const int dy = static_cast<int>(std::floor(12 * z * std::sin(a)));
      // This brush stays set for the core and delta marks drawn later: it is solid yellow once a
      // minutia has been drawn, and hollow otherwise.
      canvas.setBrushSolid(kMarkYellow);
      canvas.ellipse(p.x - half, p.y - half, p.x + half, p.y + half);
      canvas.moveTo(p.x, p.y);
      canvas.lineTo(p.x + dx, p.y + dy);
    }
  }

  canvas.setPenWidth(2);
  forEachEntry(marks.cores, [&](int x, int y) {
    const Point p = at(x, y);
    canvas.setPenColor(kMarkRed);
    canvas.ellipse(p.x - half, p.y - half, p.x + half, p.y + half);
    canvas.rectangle(p.x - half, p.y - half, p.x + half, p.y + half);
  });

  // The triangle's corners lie 6 * zoom from the delta; at zoom 1 their x offsets are 5, -6 and 0,
  // and the last corner's y offset is -6.
  const double corners[3] = {std::numbers::pi / 6, 5 * std::numbers::pi / 6, -std::numbers::pi / 2};
  forEachEntry(marks.deltas, [&](int x, int y) {
    const Point p = at(x, y);
    canvas.setPenColor(kMarkGreen);
    canvas.ellipse(p.x - half, p.y - half, p.x + half, p.y + half);
    Point corner[3];
    for (int k = 0; k < 3; ++k)
      corner[k] = Point{p.x + static_cast<int>(std::floor(6 * z * std::cos(corners[k]))),
                        p.y + static_cast<int>(std::floor(6 * z * std::sin(corners[k])))};
    canvas.moveTo(corner[0].x, corner[0].y);
    canvas.lineTo(corner[1].x, corner[1].y);
    canvas.lineTo(corner[2].x, corner[2].y);
    canvas.lineTo(corner[0].x, corner[0].y);
  });
  return overlay;
}

Bitmap composeMinutiaeImage(const MinutiaeMarks& marks, const Bitmap& finger,
                            const ScanResolution& resolution) {
  // Only standard-format records get marks; any other format gets the finger image unchanged.
  if (marks.format != layout::type9::kStandardFormat) return finger;
  const int rows = marks.minutiae ? static_cast<int>(marks.minutiae->rows.size()) : 1;
  return DrawMinutiaeOverlay(marks, finger, resolution, 1, rows);
}

namespace {

// The fingerprint record whose image is the picture of the Type-9 record of
// `idc`: of the types the file holds, the last in lookup order that has a
// record of that IDC; null when none has.
Record* fingerRecordOf(NistFile& file, int idc) {
  // Each present type is tried in order, and a later match replaces an earlier one.
  Record* found = nullptr;
  for (const int type : layout::type9::kFingerImageTypes) {
    if (!file.type_present[static_cast<std::size_t>(type)]) continue;
    if (Record* r = findRecordByIdc(file, type, idc)) found = r;
  }
  return found;
}

ScanResolution resolutionOf(const NistFile& file, const Record& finger) {
  if (const auto* tagged = dynamic_cast<const TaggedImageRecord*>(&finger)) {
    namespace rows = layout::type9;
    return taggedResolution(tagged->table.value(rows::kFingerSlcRow),
                            tagged->table.value(rows::kFingerHpsRow),
                            tagged->table.value(rows::kFingerVpsRow));
  }
  // A binary record states no resolution.
  return type4Resolution(file.type1.table.value(layout::type1::kNtrRow));
}

// Everything a Type-9 picture is made of, as one text.
std::string composedFrom(NistFile& file, const T_T9& record) {
  // A 0x1C separator goes between the parts, so "12" + "3" and "1" + "23" give different texts.
  // Without a finger record, only the marks count.
  std::string key = record.fmt;
  for (const std::string* part : {&record.crp(), &record.dlt(), &record.min(),
                                  &record.table.value(layout::type9::kMrcRow)}) {
    key += '\x1c';
    key += *part;
  }
  const Record* finger = fingerRecordOf(file, toIntOr(record.idc, 0));
  if (!finger) return key;
  const auto& source = dynamic_cast<const ImageRecord&>(*finger).image_source;
  const ScanResolution r = resolutionOf(file, *finger);
  for (const std::string& part :
       {std::to_string(finger->type), source.compression, source.width, source.height,
        std::to_string(source.length), std::to_string(source.digest), std::to_string(r.slc),
        std::to_string(r.hps), std::to_string(r.vps)}) {
    key += '\x1c';
    key += part;
  }
  return key;
}

void composeOne(NistFile& file, T_T9& record) {
  record.image_handle.release();
  record.image_bitmap.clear();
  if (const Record* finger = fingerRecordOf(file, toIntOr(record.idc, 0))) {
    const auto& image = dynamic_cast<const ImageRecord&>(*finger).image_bitmap;
    record.image_bitmap = composeMinutiaeImage(marksOf(record), image, resolutionOf(file, *finger));
  }
  // The text is stored even when there is no finger record, so a finger record that appears later
  // changes it and causes a recompose.
  record.composed_from = composedFrom(file, record);
}

}  // namespace

// Finger images are decoded first because composing reads their image_bitmap; with no Type-9
// records, nothing is decoded.
void ComposeMinutiaeImages(NistFile& file, const DecodeImagesOfType& decode) {
  RecordList* minutiae = file.list(9);
  if (!minutiae || minutiae->empty()) return;
  for (const int type : layout::type9::kFingerImageTypes)
    if (file.type_present[static_cast<std::size_t>(type)]) decode(type);
  for (auto& entry : *minutiae) composeOne(file, static_cast<T_T9&>(*entry));
}

std::uintptr_t minutiaeImageHandle(NistFile& file, int idc, DiagnosticSink& sink) {
  const auto decoded = [&](int type) -> std::int32_t& {
    return file.images_decoded[static_cast<std::size_t>(type)];
  };
  constexpr int kType = 9;
  // Finger pictures decoded before are decoded again where their records
  // changed since.
  const auto decodeOrRefresh = [&](int type) {
    if (decoded(type) != 1)
      DecodeRecordImages(file, type, sink);
    else
      RefreshChangedImages(file, type, sink);
  };
  // This flag is 0 on first use and after a ClearRecords that cleared the Type-9 list; in that
  // case every Type-9 picture is composed afresh.
  const bool composedBefore = decoded(kType) == 1;
  if (!composedBefore) {
    ComposeMinutiaeImages(file, decodeOrRefresh);
    decoded(kType) = 1;
  }
  // The lookup comes after composing, so an unknown IDC still leaves every picture composed before
  // 0 is returned.
  Record* record = findRecordByIdc(file, kType, idc);
  if (!record) {
    reportIdcNotFound(file, kType, idc);
    return 0;
  }
  auto& minutiae = static_cast<T_T9&>(*record);
  if (composedBefore) {
    // A refilled record keeps its picture unless what it was made of
    // changed: its marks, its finger record or that record's picture.
    for (const int type : layout::type9::kFingerImageTypes)
      if (file.type_present[static_cast<std::size_t>(type)]) decodeOrRefresh(type);
    // Only this record is compared and recomposed; other Type-9 records are checked when they are
    // asked for.
    if (composedFrom(file, minutiae) != minutiae.composed_from) composeOne(file, minutiae);
  }
  return minutiae.image_handle.handleFor(file.bitmap_handles, minutiae.image_bitmap);
}

}  // namespace trelvo
