// trelvo report FILE OUT.html: one self-contained page (no network, images
// as PNG data URIs) for examining a transaction: a sidebar of the records
// (type, IDC, what the type holds, a thumbnail of each picture), and for the
// chosen record its fields with mnemonic, description, the meaning of coded
// values and subfields and items as small tables; its picture fitted to the
// pane with zoom and pan; the minutiae of a Type-9 record numbered over its
// finger and linked to their table; the findings at the top and beside their
// fields. Text goes in as UTF-8 (bytes that are not UTF-8 read as Latin-1),
// and every value of the file reaches the page through `escaped`.
#include <Trelvo.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "host.h"
#include "layout/layout.h"
#include "report_assets.h"
#include "report_findings.h"
#include "report_images.h"
#include "report_tables.h"
#include "sha256.h"
#include "text_encoding.h"

namespace trelvo_cli {

namespace {

// The one way text reaches the page, in element content and in attribute
// values alike.
std::string escaped(const std::string& utf8) {
  // Replaces the five characters that HTML treats specially and copies every other byte unchanged,
  // so UTF-8 sequences stay whole. Because both quote kinds are replaced, the result fits inside a
  // single- or double-quoted attribute as well as in element content.
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Bytes of the file as HTML text.
std::string text(const std::string& bytes) {
  // Whatever asUtf8 leaves in the latin1 flag is not looked at here; only the converted text goes
  // on, escaped.
  bool latin1 = false;
  return escaped(asUtf8(bytes, latin1));
}

// Field bytes as HTML: RS and US as marked symbols, other control characters
// as their hexadecimal code, the rest as text.
std::string valueHtml(const std::string& bytes) {
  // `run` gathers the printable bytes between control characters, and `flush` converts a whole run
  // at once so a multi-byte UTF-8 sequence is never cut. Example: "A\x1EB\x07" gives "A", the RS
  // mark, "B", then the span with \x07.
  std::string out;
  std::string run;
  auto flush = [&] {
    out += text(run);
    run.clear();
  };
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      flush();
      // The longest markup written here, the span holding a \xNN code, is 29 characters, so 48
      // bytes leave room for it and the terminator.
      char code[48];
      if (b == 0x1E) {
        std::snprintf(code, sizeof code, "<span class=\"sep\">RS</span>");
      } else if (b == 0x1F) {
        std::snprintf(code, sizeof code, "<span class=\"sep\">US</span>");
      } else {
        std::snprintf(code, sizeof code, "<span class=\"ctl\">\\x%02X</span>", b);
      }
      out += code;
    } else {
      run += c;
    }
  }
  flush();
  return out;
}

// Fixed-point text with exactly `decimals` digits after the point, e.g. number(3.14159, 2) is
// "3.14" and number(500, 0) is "500".
std::string number(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// Always returns at least one part: an empty text gives one empty string, and a trailing separator
// gives a trailing empty part, so "a,b," yields "a", "b" and "".
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// A decimal number, or NaN when the text is not one.
double decimal(const std::string& text) {
  // The whole text must be consumed by strtod, so "1.5x" or "12 " give NaN while leading blanks
  // are accepted. A text that parses to infinity or NaN is also turned into NaN, so callers test
  // only std::isnan.
  if (text.empty()) return std::nan("");
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  return end && *end == '\0' && std::isfinite(v) ? v : std::nan("");
}

std::string recordName(const RecordEntry& entry) {
  // Type-1 is named without an IDC. A record the library did not decode is named by the IDC its
  // CNT entry lists.
  if (entry.type == 1) return "Type-1";
  // An IDC that is not a number (or is negative) is shown as the record writes it.
  return "Type-" + std::to_string(entry.type) + " IDC " +
         (entry.decoded ? (entry.idc >= 0 ? std::to_string(entry.idc) : text(entry.idc_text))
                        : text(entry.listed_idc));
}

// Record type, a dot and the field zero-padded to three digits: (9, 12) gives "9.012".
std::string fieldNumber(int type, int field) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%d.%03d", type, field);
  return buffer;
}

// The number of the record's field with this mnemonic, or 0.
int fieldOf(int type, int idc, const char* mnemonic) {
  // Field numbers are tried from 1 upward and the search stops at the first number without a name,
  // so a mnemonic placed after a gap in the numbering is not found and gives 0.
  for (int field = 1;; ++field) {
    const char* code = ReadRecordTxtFieldName(type, idc, field);
    if (!code) return 0;
    if (std::string(code) == mnemonic) return field;
  }
}

// --- resolution ---------------------------------------------------------

// Pixels per millimetre across and down (0 when the record gives no scale),
// and how the record states it.
struct Resolution {
  // Both stay 0 whenever the record's figures cannot give a scale; `describe` tests across > 0 to
  // tell.
  double across = 0;
  double down = 0;
  // Already escaped, so it is written into the page as it stands.
  std::string stated;  // HTML
};

// SLC and its HPS/VPS pair take precedence; ISR is consulted only when the record has no SLC
// field.
Resolution resolutionOf(int type, int idc) {
  Resolution r;
  const std::string slc = fieldByName(type, idc, "SLC");
  if (hasField(type, idc, "SLC")) {
    const std::string hps = fieldByName(type, idc, "HPS");
    const std::string vps = fieldByName(type, idc, "VPS");
    const double h = decimal(hps);
    const double v = decimal(vps);
    if (slc == "1" || slc == "2") {
      // SLC 1 states pixels per inch and SLC 2 pixels per centimetre; both become pixels per
      // millimetre. Example: SLC 1 with HPS 500 gives 500 / 25.4 = 19.69 pixels/mm.
      const double per_mm = slc == "1" ? 1 / 25.4 : 0.1;
      // A zero, negative or non-numeric HPS or VPS leaves both scales at 0, but the stated text
      // below is still kept so the reader sees what the record says.
      if (h > 0 && v > 0) {
        r.across = h * per_mm;
        r.down = v * per_mm;
      }
      r.stated = "SLC " + text(slc) + ", " + text(hps) + " &times; " + text(vps) +
                 (slc == "1" ? " pixels per inch" : " pixels per centimetre");
    } else {
      // Any SLC other than 1 or 2 carries no scale, and HPS:VPS is then shown only as a pixel's
      // shape.
      r.stated = "SLC " + text(slc) + ": no scale, " + text(hps) + ":" + text(vps) +
                 " is the aspect ratio of a pixel";
    }
    return r;
  }
  if (hasField(type, idc, "ISR")) {
    // Binary records: 0 is the minimum scanning resolution (the transmitting
    // resolution of the Type-1 record, NTR), 1 the native one (NSR).
    const std::string isr = fieldByName(type, idc, "ISR");
    // Any ISR value other than "1" is treated as 0 and reads NTR.
    const char* source = isr == "1" ? "NSR" : "NTR";
    // NTR and NSR are already in pixels per millimetre, so no unit conversion is applied, and one
    // value serves both axes.
    const double per_mm = decimal(fieldByName(1, 0, source));
    if (per_mm > 0) r.across = r.down = per_mm;
    r.stated = "ISR " + text(isr) + ", " + source + " " + text(fieldByName(1, 0, source)) +
               " pixels per millimetre in the Type-1 record";
  }
  return r;
}

std::string describe(const Resolution& r) {
  // The negated test also catches NaN. With no scale, the record's own statement is shown, or a
  // note that it gives none.
  if (!(r.across > 0)) return r.stated.empty() ? "resolution not given" : r.stated;
  auto one = [](double per_mm) {
    // Example: 19.685 pixels/mm prints as "500 ppi (19.69 pixels/mm)".
    return number(per_mm * 25.4, 0) + " ppi (" + number(per_mm, 2) + " pixels/mm)";
  };
  // Across and down within 1e-9 of each other are printed once rather than twice.
  const std::string both = std::abs(r.across - r.down) < 1e-9
                               ? one(r.across)
                               : one(r.across) + " across, " + one(r.down) + " down";
  return both + "; " + r.stated;
}

// --- findings -----------------------------------------------------------

struct Finding {
  // `target` and `anchor` start empty and are filled by placeFindings.
  ReportFinding f;
  std::string target;  // id of the element the finding links to
  std::string anchor;  // id of the finding in the list at the top
};

// `place` is inserted without escaping, so callers must pass HTML. Without a place, the severity
// itself becomes the link text.
std::string findingItem(const Finding& x, bool with_place, const std::string& place) {
  std::string html = "<li class=\"" + escaped(x.f.severity) + "\">";
  html += "<a href=\"#" + escaped(x.target) + "\">" + (with_place ? place : escaped(x.f.severity)) +
          "</a> <code>" + escaped(x.f.rule) + "</code> " + text(x.f.message) + "</li>";
  return html;
}

// --- records ------------------------------------------------------------

struct Minutia {
  // Counted separately for the standard and the extended list, and used both as the table's row
  // key and as the mark's label in the overlay.
  int number = 0;  // 1, 2, ... in the order of the table
  // The texts shown in the minutiae table: seven cells for the standard format, at least four
  // items for the extended set.
  std::vector<std::string> cells;
  char kind = 'o';  // 'a' ending, 'b' bifurcation, 'o' other
  double x = 0, y = 0, theta = 0;
  // False when X or Y is not a number or when there is no scale; such a minutia is listed in the
  // table but not drawn.
  bool placed = false;
  bool efs = false;
};

struct Point {
  double x = 0, y = 0;
  // True for a delta, false for a core.
  bool delta = false;
};

struct RecordView {
  RecordEntry entry;
  std::string id;  // "r<position>"
  // Set when the record's fields or picture cannot be shown; the page then marks the record and
  // shows this text.
  std::string problem;
  // Mnemonic and value, unescaped; escaped wherever it is written out.
  std::string compression;
  std::string size_html;  // HLL x VLL as the record gives them
  ReportPicture picture;
  // The 96-pixel thumbnail for the sidebar.
  ReportPicture small;
  bool has_picture = false;
  // Set for a Type-9 record by attachFinger, and for a record whose pixels equal an earlier
  // record's by runReport.
  std::string picture_of;  // id of the image it shows (a Type-9 record its finger's)
  int finger_type = 0;
  int picture_width = 0, picture_height = 0;
  Resolution resolution;
  std::vector<Minutia> minutiae;      // standard format (9.012)
  std::vector<Minutia> efs_minutiae;  // extended feature set (9.331)
  std::vector<Point> cores_deltas;
  // Pointers into Page::findings; they stay valid only while that vector is not grown.
  std::vector<const Finding*> findings;
};

// A record whose fields the library can query: decoded, and not hidden behind an earlier record
// with the same type and IDC.
bool readable(const RecordEntry& e) { return e.decoded && e.reachable; }

char standardKind(const std::string& type) {
  // "A" is a ridge ending and "B" a bifurcation; every other type, including an empty one, becomes
  // 'o'.
  return type == "A" ? 'a' : type == "B" ? 'b' : 'o';
}

// Minutiae of a Type-9 record in the pixels of a picture of `height` rows
// scanned at `per_mm` pixels per millimetre.
void placeMinutiae(RecordView& v, double per_mm, int height) {
  // The query IDC is the one the library answers to; it is also used to find the finger record.
  const int idc = v.entry.query_idc;
  namespace m = trelvo::layout::minutiae;
  // Example: at 19.685 pixels/mm a unit is 0.19685 pixels, so X = 1000 (10 mm) lands at 196.85.
  const double scale = per_mm / 100;  // coordinates are in units of 0.01 mm
  const std::string mrc = fieldByName(9, idc, "MRC");
  int n = 0;
  // Without MRC no standard minutiae are listed; the cores, deltas and extended set below are
  // still read.
  if (!mrc.empty()) {
    for (const m::Row& row : m::rows(mrc)) {
      Minutia mi;
      mi.number = ++n;
      // Seven cells: index, X, Y, theta, quality, type, and the ridge counts joined with spaces.
      mi.cells = {std::string(row.index),   std::string(row.x),    std::string(row.y),
                  std::string(row.theta),   std::string(row.quality), std::string(row.type),
                  m::joinRidgeCounts(row, " ")};
      mi.kind = standardKind(std::string(row.type));
      const double x = decimal(std::string(row.x));
      const double y = decimal(std::string(row.y));
      const double t = decimal(std::string(row.theta));
      // Y counts upward from the bottom edge.
      mi.placed = !std::isnan(x) && !std::isnan(y) && per_mm > 0;
      mi.x = x * scale;
      // Flipping the Y axis: with height 800 and scale 0.19685, Y = 1000 becomes 800 − 196.85 =
      // 603.15.
      mi.y = height - y * scale;
      // A theta that is not a number is drawn as 0 degrees, pointing right.
      mi.theta = std::isnan(t) ? 0 : t;
      v.minutiae.push_back(mi);
    }
  }
  // Cores and deltas: XXXXYYYY in each subfield.
  for (const char* name : {"CRP", "DLT"}) {
    const std::string value = fieldByName(9, idc, name);
    // Unlike minutiae, cores and deltas are dropped, not just left undrawn, when there is no
    // scale.
    if (value.empty() || per_mm <= 0) continue;
    for (const std::string& entry : split(value, '\x1E')) {
      const double x = decimal(entry.substr(0, 4));
      // A subfield shorter than eight bytes, or one whose halves are not numbers, is skipped.
      const double y = entry.size() >= 8 ? decimal(entry.substr(4, 4)) : std::nan("");
      if (std::isnan(x) || std::isnan(y)) continue;
      // Y is flipped the same way as the standard minutiae.
      v.cores_deltas.push_back({x * scale, height - y * scale, std::string(name) == "DLT"});
    }
  }
  // The extended feature set: X, Y (0.01 mm from the top left), theta, type.
  const std::string emi = fieldValue(9, idc, 331);
  if (!emi.empty()) {
    int e = 0;
    for (const std::string& subfield : split(emi, '\x1E')) {
      std::vector<std::string> items = split(subfield, '\x1F');
      // Padding to four items lets items[0] to items[3] be read without checks; missing items are
      // empty and so make the minutia unplaced.
      items.resize(std::max<std::size_t>(items.size(), 4));
      Minutia mi;
      mi.number = ++e;
      mi.efs = true;
      mi.cells = items;
      // In this format "E" marks a ridge ending and "B" a bifurcation.
      mi.kind = items[3] == "E" ? 'a' : items[3] == "B" ? 'b' : 'o';
      const double x = decimal(items[0]);
      const double y = decimal(items[1]);
      const double t = decimal(items[2]);
      mi.placed = !std::isnan(x) && !std::isnan(y) && per_mm > 0;
      mi.x = x * scale;
      // No flip here: the extended set counts Y down from the top.
      mi.y = y * scale;
      mi.theta = std::isnan(t) ? 0 : t;
      v.efs_minutiae.push_back(mi);
    }
  }
}

// `position` is the record's place in file order and makes the id unique, e.g. the fourth record
// is "r3".
RecordView view(const RecordEntry& entry, std::size_t position) {
  RecordView v;
  v.entry = entry;
  v.id = "r" + std::to_string(position);
  // Checked before anything is queried: for a record that is not decoded or not reachable, every
  // field query would give nothing or another record's data.
  if (!entry.decoded) {
    v.problem =
        "The file lists this record in its CNT field, but the library does not read records of "
        "this type (or stopped reading before it), so its fields cannot be shown.";
    return v;
  }
  if (!entry.reachable) {
    v.problem =
        "An earlier record of this type has the same IDC; the library's queries reach only that "
        "one, so this record's fields cannot be shown.";
    return v;
  }
  const int type = entry.type;
  const int idc = entry.query_idc;
  const std::string width = fieldByName(type, idc, "HLL");
  const std::string height = fieldByName(type, idc, "VLL");
  // Written when either size field is present; a missing one shows as empty text.
  if (!width.empty() || !height.empty()) v.size_html = text(width) + " &times; " + text(height);
  const std::string mnemonic = compressionMnemonic(type, idc);
  // The compression field's mnemonic comes from compressionMnemonic, and its value is looked up by
  // that mnemonic.
  if (!mnemonic.empty()) v.compression = mnemonic + " " + fieldByName(type, idc, mnemonic.c_str());
  // Type-1 has no picture; a Type-9 record gets its finger's picture later, in attachFinger.
  if (type == 1 || type == 9) return v;
  // A record without binary data has no picture and no problem either.
  if (ReadSizeOfRecordBinaryField(type, idc) <= 0) return v;
  v.picture = reportPicture(type, idc);
  // A Type-99 block that is not a picture gets its own message, and imageFindings makes no finding
  // of it.
  if (!v.picture.ok() && type == 99) {
    v.problem = "The record's biometric data block is not a picture the library can show.";
    return v;
  }
  if (!v.picture.ok()) {
    const std::string compression =
        v.compression.empty() ? "" : " (compression " + v.compression + ")";
    // The decoder's error text is appended so the reader sees why the picture failed.
    v.problem = "The picture of this record cannot be shown" + compression + ": " +
                v.picture.error;
    return v;
  }
  v.has_picture = true;
  v.picture_width = v.picture.width;
  v.picture_height = v.picture.height;
  // The thumbnail is made here, while the full picture is at hand.
  v.small = thumbnail(v.picture, 96);
  v.resolution = resolutionOf(type, idc);
  return v;
}

// The Type-9 record's overlay: the picture of its finger record.
void attachFinger(RecordView& v, const std::vector<RecordView>& views) {
  // fingerRecordType maps the Type-9 IDC to the record type whose picture the minutiae lie on.
  const int idc = v.entry.query_idc;
  v.finger_type = fingerRecordType(idc);
  const RecordView* finger = nullptr;
  // No break: when several readable records match, the last one in file order is used.
  for (const RecordView& other : views)
    if (readable(other.entry) && other.entry.type == v.finger_type &&
        other.entry.query_idc == idc && other.has_picture)
      finger = &other;
  double per_mm = 0;
  int height = 0;
  if (finger) {
    v.has_picture = true;
    v.picture_of = finger->id + "-img";
    v.picture_width = finger->picture_width;
    v.picture_height = finger->picture_height;
    v.resolution = finger->resolution;
    // A finger picture with no scale is read as 500 ppi, 500 / 25.4 = 19.685 pixels per
    // millimetre.
    per_mm = finger->resolution.across > 0 ? finger->resolution.across : 500 / 25.4;
    height = finger->picture_height;
  } else {
    // No finger picture: the minutiae alone, on a blank area at 500 ppi
    // large enough to hold them.
    per_mm = 500 / 25.4;
    // First pass with height 0, only to measure: standard minutiae and cores land at −Y, so the
    // most negative value shows how tall the area must be.
    placeMinutiae(v, per_mm, 0);
    double top = 0, right = 0, bottom = 0;
    for (const auto* list : {&v.minutiae, &v.efs_minutiae})
      for (const Minutia& m : *list)
        if (m.placed) {
          right = std::max(right, m.x);
          // `top` starts at 0 and only goes negative; `bottom` matters for the extended set, whose
          // Y counts downward and stays positive.
          top = std::min(top, m.y);
          bottom = std::max(bottom, m.y);
        }
    // Cores and deltas are flipped like standard minutiae, so only `right` and `top` need them.
    for (const Point& p : v.cores_deltas) {
      right = std::max(right, p.x);
      top = std::min(top, p.y);
    }
    // The measuring pass is thrown away and the lists are rebuilt at the real height.
    v.minutiae.clear();
    v.efs_minutiae.clear();
    v.cores_deltas.clear();
    // A 24-pixel margin above the highest point. Example: a minutia at Y = 2000 gives −393.7, so
    // height is 394 + 24 = 418, and the second pass puts it at 418 − 393.7 = 24.3.
    height = static_cast<int>(std::ceil(-top)) + 24;
    // The blank area must also reach below the lowest extended-set minutia, which the flipped
    // height alone does not cover.
    const int blank_height = std::max(height, static_cast<int>(std::ceil(bottom)) + 24);
    placeMinutiae(v, per_mm, height);
    // With nothing to draw, has_picture stays false and the page shows no overlay.
    if (v.minutiae.empty() && v.efs_minutiae.empty() && v.cores_deltas.empty()) return;
    v.has_picture = true;
    v.picture_width = static_cast<int>(std::ceil(right)) + 24;
    v.picture_height = blank_height;
    // Only the statement is set, so `describe` prints this note instead of a scale.
    v.resolution.stated = "no finger record with IDC " + std::to_string(idc) +
                          " in the file: the minutiae are drawn at 500 ppi on a blank area";
    return;
  }
  placeMinutiae(v, per_mm, height);
}

// --- HTML pieces --------------------------------------------------------

// One value (of a field, or of an item) with the meaning of its code.
std::string valueWithMeaning(const std::string& bytes, int type, int field, int subfield,
                             int item) {
  // The value's bytes are shown as they are, and the meaning of its code follows.
  std::string html = valueHtml(bytes);
  bool latin1 = false;
  // The code is looked up as UTF-8 text, for this field, subfield and item.
  std::string meaning = codeMeaning(type, field, subfield, item, asUtf8(bytes, latin1));
  // Only when the whole value has no meaning is it split at commas. Example: "2,255" gives the
  // meaning of 2 alone, since parts equal to 255 are skipped.
  if (meaning.empty() && bytes.find(',') != std::string::npos) {
    // A list of codes in one value, such as the finger positions of a binary record.
    for (const std::string& part : split(bytes, ',')) {
      const std::string one = codeMeaning(type, field, subfield, item, part);
      if (one.empty() || part == "255") continue;
      meaning += (meaning.empty() ? "" : "; ") + one;
    }
  }
  // The meaning is escaped here; the value was already turned into HTML by valueHtml.
  if (!meaning.empty()) html += "<span class=\"meaning\">" + escaped(meaning) + "</span>";
  return html;
}

// A value with separators as a table: a row per subfield, a column per item.
std::string itemsTable(const std::string& bytes, int type, int field) {
  // The table is as wide as the widest subfield; shorter subfields get empty cells.
  std::vector<std::vector<std::string>> rows;
  std::size_t columns = 0;
  for (const std::string& subfield : split(bytes, '\x1E')) {
    rows.push_back(split(subfield, '\x1F'));
    columns = std::max(columns, rows.back().size());
  }
  std::ostringstream html;
  // Above 12 subfields the table is folded into a details element that starts closed.
  const bool long_list = rows.size() > 12;
  if (long_list) html << "<details><summary>" << rows.size() << " subfields</summary>";
  html << "<table class=\"items\"><thead><tr><th>#</th>";
  for (std::size_t i = 1; i <= columns; ++i) {
    // A column with no item mnemonic is headed by its number; the item's name goes in the title
    // attribute.
    const ItemName name = itemName(type, field, static_cast<int>(i));
    if (name.mnemonic.empty()) {
      html << "<th>item " << i << "</th>";
    } else {
      html << "<th title=\"" << escaped(std::string(name.name)) << "\">"
           << escaped(std::string(name.mnemonic)) << "</th>";
    }
  }
  html << "</tr></thead><tbody>";
  int s = 0;
  for (const auto& items : rows) {
    // Subfields and items are numbered from 1 when the meaning of a code is looked up.
    ++s;
    html << "<tr><td>" << s << "</td>";
    for (std::size_t i = 0; i < columns; ++i) {
      html << "<td>";
      if (i < items.size())
        html << valueWithMeaning(items[i], type, field, s, static_cast<int>(i) + 1);
      html << "</td>";
    }
    html << "</tr>";
  }
  html << "</tbody></table>";
  if (long_list) html << "</details>";
  return html.str();
}

std::string fieldsTable(const RecordView& v) {
  const RecordEntry& entry = v.entry;
  // Findings grouped by field number so each row can show its own.
  std::map<int, std::vector<const Finding*>> by_field;
  for (const Finding* f : v.findings) by_field[f->f.field].push_back(f);
  std::ostringstream html;
  html << "<table class=\"fields\"><thead><tr><th>field</th><th>mnemonic</th><th>description</th>"
          "<th>value</th></tr></thead><tbody>\n";
  // The rows of the type's table, then the fields beyond them that hold a value.
  std::vector<int> numbers;
  // First the fields numbered consecutively from 1 that the record's table names, then the later
  // fields that ReadNextRecordTxtFieldNumber returns after the last of them.
  int last = 0;
  while (ReadRecordTxtFieldName(entry.type, entry.query_idc, last + 1)) numbers.push_back(++last);
  for (int field = ReadNextRecordTxtFieldNumber(entry.type, entry.query_idc, last); field > 0;
       field = ReadNextRecordTxtFieldNumber(entry.type, entry.query_idc, field))
    numbers.push_back(field);
  for (const int field : numbers) {
    const char* code = ReadRecordTxtFieldName(entry.type, entry.query_idc, field);
    if (!code) code = "";
    const auto found = by_field.find(field);
    // An empty field is left out unless a finding points at it.
    if (ReadSizeOfRecordTxtField(entry.type, entry.query_idc, field, nullptr) == 0 &&
        found == by_field.end())
      continue;
    const char* description =
        ReadRecordTxtFieldDescription(entry.type, entry.query_idc, field, nullptr);
    const std::string value = fieldValue(entry.type, entry.query_idc, field);
    // A value with RS or US becomes an items table; otherwise it is one value treated as subfield
    // 1.
    const bool separated = value.find_first_of("\x1E\x1F") != std::string::npos;
    // The row id, e.g. "r3-f12", is the one placeFindings builds as a finding's link target.
    html << "<tr id=\"" << v.id << "-f" << field << "\""
         << (found != by_field.end() ? " class=\"flagged\"" : "") << "><td class=\"num\">"
         << fieldNumber(entry.type, field) << "</td><td class=\"mn\">" << text(code)
         << "</td><td>" << text(description ? description : "") << "</td><td class=\"value\">"
         << (separated ? itemsTable(value, entry.type, field)
                       : valueWithMeaning(value, entry.type, field, 1, 0));
    if (found != by_field.end()) {
      html << "<ul class=\"field-findings\">";
      for (const Finding* f : found->second)
        html << "<li class=\"" << escaped(f->f.severity) << "\" id=\"" << f->anchor << "\">"
             << escaped(f->f.severity) << " <code>" << escaped(f->f.rule) << "</code> "
             << text(f->f.message) << "</li>";
      html << "</ul>";
    }
    html << "</td></tr>\n";
  }
  html << "</tbody></table>\n";
  return html.str();
}

// One decimal place keeps the SVG short.
std::string svgNumber(double v) { return number(v, 1); }

// The mark of one minutia: its shape by kind, a line in its direction, its number.
std::string minutiaMark(const Minutia& m, const std::string& group, double r) {
  // Theta is in degrees and is turned into radians for cos and sin.
  const std::string x = svgNumber(m.x), y = svgNumber(m.y);
  const double a = m.theta * 3.14159265358979 / 180;
  std::ostringstream s;
  // data-group and data-m carry the same values as the minutia's table row, so a mark and its row
  // can be matched.
  s << "<g class=\"m k-" << m.kind << (m.efs ? " efs" : "") << "\" data-group=\"" << group
    << "\" data-m=\"" << m.number << "\" data-x=\"" << x << "\" data-y=\"" << y << "\">";
  // A bifurcation is a square and every other kind a circle, both of radius r.
  if (m.kind == 'b') {
    s << "<rect class=\"shape\" x=\"" << svgNumber(m.x - r) << "\" y=\"" << svgNumber(m.y - r)
      << "\" width=\"" << svgNumber(2 * r) << "\" height=\"" << svgNumber(2 * r) << "\"/>";
  } else {
    s << "<circle class=\"shape\" cx=\"" << x << "\" cy=\"" << y << "\" r=\"" << svgNumber(r)
      << "\"/>";
  }
  // Theta counts counter-clockwise from the X axis; Y of the page grows downward.
  s << "<line class=\"dir\" x1=\"" << svgNumber(m.x + r * std::cos(a)) << "\" y1=\""
    << svgNumber(m.y - r * std::sin(a)) << "\" x2=\"" << svgNumber(m.x + 3 * r * std::cos(a))
    << "\" y2=\"" << svgNumber(m.y - 3 * r * std::sin(a)) << "\"/>";
  // The label sits up and to the right of the shape; extended-set minutiae are labelled E1, E2,
  // ....
  s << "<text x=\"" << svgNumber(m.x + r + 1) << "\" y=\"" << svgNumber(m.y - r - 1)
    << "\" font-size=\"" << svgNumber(r * 1.5) << "\">" << (m.efs ? "E" : "") << m.number
    << "</text></g>";
  return s.str();
}

std::string overlaySvg(const RecordView& v) {
  // Marks scale with the picture: r is the shorter side divided by 90, kept between 4 and 14.
  // Example: 800 × 750 gives 8.3.
  const double r = std::clamp(std::min(v.picture_width, v.picture_height) / 90.0, 4.0, 14.0);
  std::ostringstream s;
  // The viewBox is in picture pixels and the aspect ratio is not kept, so the overlay stretches
  // exactly as the image does.
  s << "<svg class=\"overlay\" viewBox=\"0 0 " << v.picture_width << " " << v.picture_height
    << "\" preserveAspectRatio=\"none\" aria-hidden=\"true\">";
  for (const Point& p : v.cores_deltas) {
    const std::string cls = p.delta ? "k-delta" : "k-core";
    s << "<g class=\"m " << cls << "\">";
    // A delta is a triangle pointing up; a core is a diamond.
    if (p.delta) {
      s << "<polygon class=\"shape\" points=\"" << svgNumber(p.x) << "," << svgNumber(p.y - 1.3 * r)
        << " " << svgNumber(p.x - 1.2 * r) << "," << svgNumber(p.y + 0.9 * r) << " "
        << svgNumber(p.x + 1.2 * r) << "," << svgNumber(p.y + 0.9 * r) << "\"/>";
    } else {
      s << "<polygon class=\"shape\" points=\"" << svgNumber(p.x) << "," << svgNumber(p.y - 1.3 * r)
        << " " << svgNumber(p.x + 1.3 * r) << "," << svgNumber(p.y) << " " << svgNumber(p.x) << ","
        << svgNumber(p.y + 1.3 * r) << " " << svgNumber(p.x - 1.3 * r) << "," << svgNumber(p.y)
        << "\"/>";
    }
    s << "</g>";
  }
  for (const Minutia& m : v.minutiae)
    if (m.placed) s << minutiaMark(m, v.id, r);
  for (const Minutia& m : v.efs_minutiae)
    if (m.placed) s << minutiaMark(m, v.id + "-efs", r);
  s << "</svg>";
  return s.str();
}

// A fixed key to the overlay's shapes and the codes each kind stands for.
const char* kLegend =
    "<div class=\"legend\">"
    "<span><svg viewBox=\"0 0 18 18\"><circle cx=\"9\" cy=\"9\" r=\"6\" fill=\"none\" "
    "stroke=\"#e00000\" stroke-width=\"2\"/></svg>ridge ending (A, E)</span>"
    "<span><svg viewBox=\"0 0 18 18\"><rect x=\"3\" y=\"3\" width=\"12\" height=\"12\" "
    "fill=\"none\" stroke=\"#0050ff\" stroke-width=\"2\"/></svg>bifurcation (B)</span>"
    "<span><svg viewBox=\"0 0 18 18\"><circle cx=\"9\" cy=\"9\" r=\"6\" fill=\"none\" "
    "stroke=\"#e07000\" stroke-width=\"2\"/></svg>other or unknown type (C, D, X)</span>"
    "<span><svg viewBox=\"0 0 18 18\"><polygon points=\"9,2 16,9 9,16 2,9\" fill=\"none\" "
    "stroke=\"#008000\" stroke-width=\"2\"/></svg>core</span>"
    "<span><svg viewBox=\"0 0 18 18\"><polygon points=\"9,2 2,15 16,15\" fill=\"none\" "
    "stroke=\"#008000\" stroke-width=\"2\"/></svg>delta</span>"
    "<span><svg viewBox=\"0 0 18 18\"><circle cx=\"9\" cy=\"9\" r=\"6\" fill=\"none\" "
    "stroke=\"#555\" stroke-width=\"2\" stroke-dasharray=\"3 2\"/></svg>extended feature set "
    "(9.331), numbered E1, E2, ...</span>"
    "<span class=\"hint\">The line points in the minutia's direction (theta). Point at a row "
    "or a mark to light up both.</span></div>\n";

bool sizeMatches(int width, int height, const std::string& w, const std::string& h) {
  // Compared as exact text: a record giving "0800" does not match a picture 800 pixels wide.
  return w == std::to_string(width) && h == std::to_string(height);
}

std::string viewer(const RecordView& v, const std::string& uri) {
  const RecordEntry& e = v.entry;
  const int type = e.type;
  const int idc = e.query_idc;
  // A Type-9 record's size comes from its finger record.
  const int size_type = type == 9 ? v.finger_type : type;
  // With size_type 0 no size is read, and the size check in the caption is skipped.
  const std::string record_width = size_type ? fieldByName(size_type, idc, "HLL") : "";
  const std::string record_height = size_type ? fieldByName(size_type, idc, "VLL") : "";
  const std::string name = recordName(e);
  std::ostringstream html;
  // The element ids follow the record id: "-view" here, "-img" for the picture.
  html << "<figure class=\"viewer\" id=\"" << v.id << "-view\" data-w=\"" << v.picture_width
       << "\" data-h=\"" << v.picture_height << "\">"
       << "<div class=\"tools\" role=\"toolbar\" aria-label=\"zoom\">"
          "<button type=\"button\" data-zoom=\"fit\" title=\"Fit to the pane (0)\">Fit</button>"
          "<button type=\"button\" data-zoom=\"out\" title=\"Zoom out (-)\">&minus;</button>"
          "<button type=\"button\" data-zoom=\"in\" title=\"Zoom in (+)\">+</button>"
          "<button type=\"button\" data-zoom=\"one\" title=\"One image pixel to one screen "
          "pixel (1)\">1:1</button><output>100 %</output>"
          "<span class=\"hint\">wheel or + / &minus; to zoom, drag or arrows to pan</span></div>"
       << "<div class=\"stage\" tabindex=\"0\" aria-label=\"" << name << " picture\">"
       << "<div class=\"canvas" << (v.picture_of.empty() && uri.empty() ? " blank" : "") << "\">";
  // With no data URI of its own, the img has no src; data-picture-of names the element whose
  // picture it shows.
  if (!uri.empty() || !v.picture_of.empty()) {  // Type-9 or a picture shown twice
    html << "<img id=\"" << v.id << "-img\" ";
    if (!uri.empty()) html << "src=\"" << uri << "\" ";
    if (!v.picture_of.empty()) html << "data-picture-of=\"" << v.picture_of << "\" ";
    // `name` and `uri` are written unescaped: recordName escapes its text and the data URI is
    // built by this program.
    html << "width=\"" << v.picture_width << "\" height=\"" << v.picture_height
         << "\" data-record-type=\"" << type << "\" data-record-idc=\"" << e.idc
         << "\" data-record-width=\"" << text(record_width) << "\" data-record-height=\""
         << text(record_height) << "\" alt=\"" << name << "\">";
  }
  if (type == 9) html << overlaySvg(v);
  html << "</div></div>";
  if (type == 9) html << kLegend;
  html << "<figcaption>" << name << (type == 9 ? " with its minutiae" : "") << ": ";
  // When the record's stated size differs from the decoded picture, both are shown.
  if (size_type && !sizeMatches(v.picture_width, v.picture_height, record_width, record_height))
    html << "<span class=\"size-mismatch\">the record gives " << text(record_width)
         << " &times; " << text(record_height) << ", the image data holds</span> ";
  html << v.picture_width << " &times; " << v.picture_height << " pixels";
  // Only for Type-9 records: which finger record the picture belongs to.
  if (type == 9 && v.finger_type)
    html << " (the picture of the Type-" << v.finger_type << " record with IDC " << e.idc << ")";
  if (!v.compression.empty()) html << ", " << text(v.compression);
  html << ", " << describe(v.resolution) << "</figcaption></figure>\n";
  return html.str();
}

std::string minutiaeTable(const std::vector<Minutia>& list, const std::string& group,
                          bool efs) {
  std::ostringstream html;
  html << "<table class=\"minutiae\"><thead><tr><th>#</th>";
  if (efs) {
    html << "<th>X</th><th>Y</th><th>theta</th><th>type</th><th>more items</th>";
  } else {
    html << "<th>index</th><th>X</th><th>Y</th><th>theta</th><th>quality</th><th>type</th>"
            "<th>ridge counts</th>";
  }
  html << "</tr></thead><tbody>\n";
  // Only ridge endings and bifurcations get a note after their type code.
  auto kind = [](char k) {
    return k == 'a' ? " (ridge ending)" : k == 'b' ? " (bifurcation)" : "";
  };
  for (const Minutia& m : list) {
    // tabindex −1 lets a row take focus; data-group and data-m match its mark in the overlay.
    html << "<tr data-group=\"" << group << "\" data-m=\"" << m.number << "\" tabindex=\"-1\"><td>"
         << (efs ? "E" : "") << m.number << "</td>";
    if (efs) {
      // The first four items always exist because placeMinutiae pads each subfield to four.
      for (std::size_t i = 0; i < 4; ++i)
        html << "<td>" << text(m.cells[i]) << (i == 3 ? kind(m.kind) : "") << "</td>";
      std::string rest;
      for (std::size_t i = 4; i < m.cells.size(); ++i)
        rest += (i > 4 ? " | " : "") + m.cells[i];
      html << "<td>" << text(rest) << "</td>";
    } else {
      for (std::size_t i = 0; i < m.cells.size(); ++i)
        html << "<td>" << text(m.cells[i]) << (i == 5 ? kind(m.kind) : "") << "</td>";
    }
    html << "</tr>\n";
  }
  html << "</tbody></table>\n";
  return html.str();
}

struct Page {
  std::string path;
  std::string status;
  std::vector<RecordView> views;
  std::vector<Finding> findings;
};

// The whole page, with `uris[i]` the picture of views[i] and `thumbs[i]` its thumbnail.
std::string html(const Page& p, const std::vector<std::string>& uris,
                 const std::vector<std::string>& thumbs, int level) {
  std::ostringstream out;
  // The page runs its own script only (by its hash), fetches nothing, and
  // shows only images carried in it: markup a file smuggles into a value
  // cannot run or reach out.
  const std::string csp = "default-src 'none'; script-src 'sha256-" +
                          sha256Base64(kReportScript) + "'; style-src 'sha256-" +
                          sha256Base64(kReportStyle) +
                          "'; img-src data:; base-uri 'none'; form-action 'none'";
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      << "<meta http-equiv=\"Content-Security-Policy\" content=\"" << csp << "\">\n"
      << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      << "<title>" << text(p.path) << "</title>\n<link rel=\"icon\" href=\"data:,\">\n<style>"
      << kReportStyle << "</style>\n<script>" << kReportScript << "</script>\n</head>\n"
      << "<body data-zlib-level=\"" << level << "\">\n";
  // The size is that of the file the library has loaded; the status passes through valueHtml, so
  // control bytes in it stay visible.
  out << "<header class=\"page\"><h1>" << text(p.path) << "</h1><p>" << ReadSizeOfNISTByteArray()
      << " bytes, " << p.views.size() << " records; status after loading: "
      << valueHtml(p.status) << "</p></header>\n";

  // Findings, counted by severity, each linked to its field.
  std::size_t errors = 0, warnings = 0;
  // Any severity other than "error" is counted as a warning.
  for (const Finding& f : p.findings) (f.f.severity == "error" ? errors : warnings) += 1;
  out << "<section id=\"findings\"><h2>Findings</h2><span class=\"counts\"><span "
         "class=\"sev-error\" data-count=\"error\">"
      << errors << (errors == 1 ? " error" : " errors")
      << "</span>, <span class=\"sev-warning\" data-count=\"warning\">" << warnings
      << (warnings == 1 ? " warning" : " warnings") << "</span></span>";
  if (!p.findings.empty()) {
    out << "<ul>";
    for (const Finding& f : p.findings) {
      std::string place;
      // The id is tested with "-" appended, so "r1" does not claim a target such as "r10-f3".
      for (const RecordView& v : p.views)
        if (f.target.rfind(v.id + "-", 0) == 0 || f.target == v.id) place = recordName(v.entry);
      // A finding with field 0 is placed at its record only.
      if (f.f.field) place += ", field " + fieldNumber(f.f.type, f.f.field);
      out << findingItem(f, true, place);
    }
    out << "</ul>";
  }
  out << "</section>\n<div class=\"layout\">\n<nav id=\"sidebar\" aria-label=\"records\"><h2>"
         "Records</h2><ol>\n";
  for (std::size_t i = 0; i < p.views.size(); ++i) {
    const RecordView& v = p.views[i];
    const RecordEntry& e = v.entry;
    out << "<li><a class=\"rec" << (v.problem.empty() ? "" : " unreadable") << "\" href=\"#" << v.id
        << "\"><span class=\"thumb\">";
    // A record without a thumbnail keeps an empty thumbnail box.
    if (!thumbs[i].empty())
      out << "<img class=\"thumb\" src=\"" << thumbs[i] << "\" alt=\"\">";
    out << "</span><span class=\"rt\">" << recordName(e) << "</span><span class=\"tm\">"
        << escaped(std::string(recordTypeMeaning(e.type))) << "</span>";
    if (!v.problem.empty()) out << "<span class=\"note\">cannot be shown</span>";
    else if (!v.findings.empty())
      out << "<span class=\"note\">" << v.findings.size()
          << (v.findings.size() == 1 ? " finding" : " findings") << "</span>";
    out << "</a></li>\n";
  }
  out << "</ol></nav>\n<main>\n";
  for (std::size_t i = 0; i < p.views.size(); ++i) {
    const RecordView& v = p.views[i];
    const RecordEntry& e = v.entry;
    out << "<section class=\"record" << (v.has_picture ? " has-picture" : "") << "\" id=\"" << v.id
        << "\">\n<h2>" << recordName(e) << "</h2>\n";
    out << "<p class=\"summary\">" << escaped(std::string(recordTypeMeaning(e.type)));
    // LEN is read from the record, as it states it, not measured.
    if (readable(e)) out << "; " << text(fieldByName(e.type, e.query_idc, "LEN")) << " bytes";
    if (!v.compression.empty()) out << "; compression " << text(v.compression);
    if (!v.size_html.empty()) out << "; " << v.size_html << " pixels stated";
    if (e.type != 1)
      out << "; listed in the CNT field with IDC &quot;" << text(e.listed_idc) << "&quot;";
    out << "</p>\n";
    if (!v.problem.empty()) out << "<p class=\"problem\">" << text(v.problem) << "</p>\n";
    // Fields are listed only for readable records; the others show their problem alone.
    if (readable(e)) {
      const std::string fields = fieldsTable(v);
      if (e.type == 9) {
        if (v.has_picture || !v.minutiae.empty() || !v.efs_minutiae.empty()) {
          out << "<div class=\"columns\">\n";
          if (v.has_picture)
            out << "<div class=\"image-column\"><h3>Overlay</h3>\n" << viewer(v, "") << "</div>\n";
          if (!v.minutiae.empty() || !v.efs_minutiae.empty()) {
            out << "<div class=\"table-column\">";
            if (!v.minutiae.empty())
              out << "<h3>Minutiae</h3>\n" << minutiaeTable(v.minutiae, v.id, false);
            if (!v.efs_minutiae.empty())
              out << "<h3>Extended feature set minutiae (9.331)</h3>\n"
                  << minutiaeTable(v.efs_minutiae, v.id + "-efs", true);
            out << "</div>\n";
          }
          out << "</div>\n";
        }
        out << fields;
      } else {
        if (v.has_picture) out << viewer(v, uris[i]);
        out << fields;
      }
    }
    out << "</section>\n";
  }
  out << "</main>\n</div>\n</body>\n</html>\n";
  return out.str();
}

// The report's own checks of the pictures, as findings.
void imageFindings(Page& p) {
  for (const RecordView& v : p.views) {
    // Type-1 and Type-9 records have no pictures of their own to check.
    if (!readable(v.entry) || v.entry.type == 1 || v.entry.type == 9) continue;
    const int type = v.entry.type, idc = v.entry.query_idc;
    if (v.has_picture) {
      const std::string w = fieldByName(type, idc, "HLL");
      const std::string h = fieldByName(type, idc, "VLL");
      if (!sizeMatches(v.picture_width, v.picture_height, w, h)) {
        // The finding points at VLL when the width matches and at HLL otherwise. Example: an 800 ×
        // 750 picture with HLL "800" and VLL "760" flags VLL.
        ReportFinding f{"IMG-SIZE", "warning", type, v.entry.idc,
                        fieldOf(type, idc, std::to_string(v.picture_width) == w ? "VLL" : "HLL"),
                        "The record gives its image as " + w + " x " + h +
                            " pixels; the image data holds " + std::to_string(v.picture_width) +
                            " x " + std::to_string(v.picture_height) + "."};
        // Target and anchor are filled in by placeFindings.
        p.findings.push_back({f, "", ""});
      }
    } else if (!v.problem.empty() && type != 99) {
      ReportFinding f{"IMG-DECODE", "error", type, v.entry.idc, 0, v.problem};
      const int data = fieldOf(type, idc, "DATA");
      // The DATA field's number, or 0 when the record has none, which places the finding at the
      // record itself.
      f.field = data ? data : 0;
      p.findings.push_back({f, "", ""});
    }
  }
}

// Ties each finding to its record and field: the id it links to, the id it
// has beside the field.
void placeFindings(Page& p) {
  for (std::size_t i = 0; i < p.findings.size(); ++i) {
    Finding& f = p.findings[i];
    // Anchors are numbered from 1 in the order of the findings.
    f.anchor = "finding-" + std::to_string(i + 1);
    for (RecordView& v : p.views) {
      // The first readable record with the finding's type and IDC is used; for Type-1 the IDC is
      // not compared.
      if (v.entry.type != f.f.type || (v.entry.type != 1 && v.entry.idc != f.f.idc) ||
          !readable(v.entry))
        continue;
      // A finding on a field without a name in the record's table links to the record section, and
      // is not listed beside a field.
      const bool shown = f.f.field > 0 &&
                         ReadRecordTxtFieldName(v.entry.type, v.entry.query_idc, f.f.field) != nullptr;
      f.target = shown ? v.id + "-f" + std::to_string(f.f.field) : v.id;
      // Stores the address of an element of p.findings, so nothing may be added to that vector
      // after this point.
      if (shown) v.findings.push_back(&f);
      break;
    }
    // A finding that matches no readable record links to the list at the top.
    if (f.target.empty()) f.target = "findings";
  }
}

void runReport(const std::string& path, const std::string& out) {
  const auto started = std::chrono::steady_clock::now();
  Page p;
  p.path = path;
  // When loading fails, nothing is written.
  if (!loadFile(path, p.status)) return;
  std::size_t position = 0;
  for (const RecordEntry& entry : recordsInFileOrder()) p.views.push_back(view(entry, position++));
  // Run after every view exists, because the finger record may come after its Type-9 record.
  for (RecordView& v : p.views)
    if (readable(v.entry) && v.entry.type == 9) attachFinger(v, p.views);
  p.findings.reserve(16);
  // The validator's findings first, then the report's own; placeFindings must come last since it
  // keeps pointers into the vector.
  for (const ReportFinding& f : validatorFindings()) p.findings.push_back({f, "", ""});
  imageFindings(p);
  placeFindings(p);

  // Each picture once: a record whose picture another record before it has
  // already shows that one's. A JPEG or PNG stream that a browser shows with
  // the library's pixels goes in as it stands; the other pictures as PNG at
  // the fastest zlib level that keeps the page within 1.5 times the file's
  // size. When even the smallest level could not (it saves under a tenth of
  // level 1's PNG bytes on these pictures), they stay at level 1.
  const std::size_t n = p.views.size();
  // owner[i] is n for a record without a picture, i for the first record with these pixels, and
  // otherwise the index of that earlier record.
  std::vector<std::size_t> owner(n, n);
  for (std::size_t i = 0; i < n; ++i) {
    const ReportPicture& pi = p.views[i].picture;
    if (!pi.ok()) continue;
    owner[i] = i;
    // Pictures are compared only with owners, and all pixels are compared, so identical pictures
    // share one owner and one encoded copy.
    for (std::size_t j = 0; j < i; ++j)
      if (owner[j] == j && p.views[j].picture.width == pi.width &&
          p.views[j].picture.height == pi.height && p.views[j].picture.gray == pi.gray &&
          p.views[j].picture.pixels == pi.pixels) {
        owner[i] = j;
        p.views[i].picture_of = p.views[j].id + "-img";
        break;
      }
  }
  // `native` holds, per owner, the data URI of a stream the browser can show as it stands.
  std::vector<std::string> uris(n), thumbs(n), native(n);
  for (std::size_t i = 0; i < n; ++i) {
    const RecordView& v = p.views[i];
    if (owner[i] == n) continue;
    const auto* bytes = ReadRecordBinaryField(v.entry.type, v.entry.query_idc);
    const int size = ReadSizeOfRecordBinaryField(v.entry.type, v.entry.query_idc);
    std::vector<std::uint8_t> stream;
    const std::string mime =
        browserStream(bytes, size > 0 ? static_cast<std::size_t>(size) : 0, v.picture, stream);
    // No browser-ready stream: the owner gets a PNG below.
    if (mime.empty()) continue;
    std::string& best = native[owner[i]];
    // The size is estimated as base64's 4/3 growth and compared with the URI already kept.
    // Example: a 60,000-byte stream gives about 80,000 characters, so a later 50,000-byte one
    // (about 66,667) replaces it.
    if (best.empty() || stream.size() * 4 / 3 < best.size())
      best = dataUri(mime, stream.data(), stream.size());
  }
  const std::vector<std::string> none(n);
  // The page without any pictures, to measure how much the text alone takes.
  const std::size_t frame = html(p, none, none, 1).size();
  // The budget is 1.5 times the file's size.
  const auto budget = static_cast<std::size_t>(ReadSizeOfNISTByteArray()) * 3 / 2;
  int level = 1;
  for (int candidate : {1, 6, 9}) {
    level = candidate;
    std::size_t fixed = frame, png = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // Only owners are encoded; the records that share their picture reuse it.
      if (owner[i] != i) continue;
      thumbs[i] = pngDataUri(encodeReportPng(p.views[i].small, level));
      fixed += thumbs[i].size();
      // Native streams are kept at every level; only the PNGs count as shrinkable.
      if (!native[i].empty()) {
        uris[i] = native[i];
        fixed += uris[i].size();
      } else {
        uris[i] = pngDataUri(encodeReportPng(p.views[i].picture, level));
        png += uris[i].size();
      }
    }
    // Stops at the first level within budget. At level 1 it also stops when a 10% smaller PNG
    // total still would not fit. Example: budget 1,000,000, fixed 200,000, PNGs 900,000: 200,000 +
    // 810,000 is over, so level 1 stays. If levels 6 and 9 both miss, the loop ends at 9.
    if (fixed + png <= budget || (candidate == 1 && fixed + png * 9 / 10 > budget)) break;
  }
  // A record that shows another's picture has its thumbnail too; so has a
  // Type-9 record, of its finger.
  for (std::size_t i = 0; i < n; ++i) {
    std::string& of = p.views[i].picture_of;
    // Each record showing another's picture takes that picture's thumbnail, so a Type-9 record
    // shows its finger in the sidebar.
    for (std::size_t j = 0; j < n && !of.empty(); ++j) {
      if (of != p.views[j].id + "-img") continue;
      // One more step for a finger record whose own picture is shown by an earlier record; a
      // longer chain is not followed.
      if (!p.views[j].picture_of.empty()) of = p.views[j].picture_of;  // shown by a third
      for (std::size_t k = 0; k < n; ++k)
        if (of == p.views[k].id + "-img") thumbs[i] = thumbs[k];
      break;
    }
  }
  const std::string page = html(p, uris, thumbs, level);
  // Binary mode writes the page's bytes unchanged; trunc replaces an existing file.
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  if (!file) {
    fail(out + ": cannot open for writing: " + std::strerror(errno));
    return;
  }
file << page;
  file.flush();
  // errno is saved before close can change it.
  const int error = errno;
  file.close();
  if (!file) {
    // A partly written page is deleted so no truncated report is left behind.
    std::remove(out.c_str());
    // EIO is reported when the failure left errno at 0.
    fail(out + ": write failed: " + std::strerror(error ? error : EIO));
    return;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%zu bytes written to %s (pictures at zlib level %d, %.2f s)\n", page.size(),
              out.c_str(), level, seconds);
}

}  // namespace

void add_report_command(CLI::App& app) {
  auto* cmd = app.add_subcommand("report",
                                 "Write a self-contained HTML page for examining the transaction");
  // The shared strings outlive this function: the callback holds copies of the pointers, and CLI11
  // writes the parsed arguments into them.
  auto path = std::make_shared<std::string>();
  auto out = std::make_shared<std::string>();
  cmd->add_option("FILE", *path, "Transaction file")->required();
  cmd->add_option("OUT", *out, "HTML file to write")->required();
  // The report runs only when the subcommand is given and both arguments have been parsed.
  cmd->callback([=] { runReport(*path, *out); });
}

}  // namespace trelvo_cli
