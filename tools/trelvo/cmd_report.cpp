// trelvo report FILE OUT.html: one self-contained page (no network; images as
// PNG data URIs) with a table of the records, every text field of every
// record with its mnemonic and description, every image at its own size with
// its compression and resolution, and the minutiae of a Type-9 record beside
// their overlay. Records the library could not read or decode are marked with
// its message. Text goes in as UTF-8 (bytes that are not UTF-8 read as
// Latin-1); separators and control characters are shown as symbols.
#include <Trelvo.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "host.h"
#include "layout/layout.h"
#include "report_images.h"
#include "sha256.h"
#include "text_encoding.h"

namespace trelvo_cli {

namespace {

std::string escaped(const std::string& utf8) {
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

// Field bytes as HTML: RS and US as marked symbols, other control characters
// as their hexadecimal code, the rest as text.
std::string valueHtml(const std::string& bytes) {
  std::string out;
  std::string run;
  auto flush = [&] {
    bool latin1 = false;
    out += escaped(asUtf8(run, latin1));
    run.clear();
  };
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0x1E || b == 0x1F || b < 0x20 || b == 0x7F) {
      flush();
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

std::string text(const std::string& bytes) {
  bool latin1 = false;
  return escaped(asUtf8(bytes, latin1));
}

std::string recordName(const RecordEntry& entry) {
  if (entry.type == 1) return "Type-1";
  // An IDC that is not a number (or is negative) is shown as the record writes it.
  return "Type-" + std::to_string(entry.type) + " IDC " +
         (entry.decoded ? (entry.idc >= 0 ? std::to_string(entry.idc) : text(entry.idc_text))
                        : text(entry.listed_idc));
}

// The record's resolution as its fields give it: pixel scale with its unit, or
// the scanning resolution code of a binary record.
std::string resolution(int type, int idc) {
  const std::string hps = fieldByName(type, idc, "HPS");
  if (!hps.empty()) {
    const std::string slc = fieldByName(type, idc, "SLC");
    const std::string unit = slc == "1"   ? " pixels per inch"
                             : slc == "2" ? " pixels per centimetre"
                                          : " (aspect ratio, SLC " + slc + ")";
    return text(hps) + " &times; " + text(fieldByName(type, idc, "VPS")) + text(unit);
  }
  const std::string isr = fieldByName(type, idc, "ISR");
  if (!isr.empty())
    return "ISR " + text(isr) +
           (isr == "0" ? " (minimum scanning resolution)" : " (native scanning resolution)");
  return "not given";
}

// A standard-format MRC field: one row per minutia (index, X, Y, theta,
// quality, type, ridge counts).
std::string minutiaeTable(const std::string& mrc) {
  std::ostringstream html;
  html << "<table class=\"minutiae\"><thead><tr><th>index</th><th>X</th><th>Y</th><th>theta</th>"
          "<th>quality</th><th>type</th><th>ridge counts</th></tr></thead><tbody>\n";
  namespace m = trelvo::layout::minutiae;
  if (!mrc.empty()) {
    auto c = [](std::string_view v) { return text(std::string(v)); };
    for (const m::Row& row : m::rows(mrc)) {
      html << "<tr><td>" << c(row.index) << "</td><td>" << c(row.x) << "</td><td>" << c(row.y)
           << "</td><td>" << c(row.theta) << "</td><td>" << c(row.quality) << "</td><td>"
           << c(row.type) << "</td><td>" << text(m::joinRidgeCounts(row, " ")) << "</td></tr>\n";
    }
  }
  html << "</tbody></table>\n";
  return html.str();
}

std::string fieldsTable(const RecordEntry& entry) {
  std::ostringstream html;
  html << "<table class=\"fields\"><thead><tr><th>field</th><th>mnemonic</th><th>description</th>"
          "<th>value</th></tr></thead><tbody>\n";
  for (int field = 1;; ++field) {
    const char* code = ReadRecordTxtFieldName(entry.type, entry.query_idc, field);
    if (!code) break;  // past the last row of the record's table
    if (ReadSizeOfRecordTxtField(entry.type, entry.query_idc, field, nullptr) == 0) continue;
    const char* description =
        ReadRecordTxtFieldDescription(entry.type, entry.query_idc, field, nullptr);
    char number[32];
    std::snprintf(number, sizeof number, "%d.%03d", entry.type, field);
    html << "<tr><td>" << number << "</td><td>" << text(code) << "</td><td>"
         << text(description ? description : "") << "</td><td class=\"value\">"
         << valueHtml(fieldValue(entry.type, entry.query_idc, field)) << "</td></tr>\n";
  }
  html << "</tbody></table>\n";
  return html.str();
}

struct RecordView {
  RecordEntry entry;
  std::string anchor;
  std::string problem;  // why the record or its image could not be shown, else ""
  bool has_image = false;
  std::string compression;
  std::string size;  // HLL x VLL as the record gives them
  std::string image_html;
};

bool sizeMatches(const ReportImage& image, const std::string& width, const std::string& height) {
  return width == std::to_string(image.width) && height == std::to_string(image.height);
}

RecordView view(const RecordEntry& entry, std::size_t position) {
  RecordView v;
  v.entry = entry;
  v.anchor = "record-" + std::to_string(position);
  if (!entry.decoded) {
    v.problem = "listed in the CNT field but not read by the library";
    return v;
  }
  if (!entry.reachable) {
    v.problem =
        "an earlier record of this type has the same IDC; the library's queries reach that one";
    return v;
  }
  const int type = entry.type;
  const int idc = entry.query_idc;
  const std::string width = fieldByName(type, idc, "HLL");
  const std::string height = fieldByName(type, idc, "VLL");
  if (!width.empty() || !height.empty()) v.size = text(width) + " &times; " + text(height);
  const std::string mnemonic = compressionMnemonic(type, idc);
  if (!mnemonic.empty()) v.compression = mnemonic + " " + fieldByName(type, idc, mnemonic.c_str());
  v.has_image = type == 9 || (type != 1 && ReadSizeOfRecordBinaryField(type, idc) > 0);
  if (v.has_image) {
    // The size the record gives its image: a Type-9 overlay has its finger record's.
    const int size_type = type == 9 ? fingerRecordType(idc) : type;
    const std::string record_width = size_type ? fieldByName(size_type, idc, "HLL") : "";
    const std::string record_height = size_type ? fieldByName(size_type, idc, "VLL") : "";
    const ReportImage image = renderImage(type, idc);
    if (image.ok()) {
      v.image_html =
          "<figure><img src=\"" + image.data_uri + "\" width=\"" + std::to_string(image.width) +
          "\" height=\"" + std::to_string(image.height) + "\" data-record-type=\"" +
          std::to_string(type) + "\" data-record-idc=\"" + std::to_string(entry.idc) +
          "\" data-record-width=\"" + text(record_width) + "\" data-record-height=\"" +
          text(record_height) + "\" alt=\"" + recordName(entry) + "\"><figcaption>" +
          recordName(entry) + (type == 9 ? " with its minutiae" : "") + ": " +
          (sizeMatches(image, record_width, record_height)
               ? std::string()
               : "<span class=\"size-mismatch\">the record gives " + text(record_width) +
                     " &times; " + text(record_height) + ", the image data holds</span> ") +
          std::to_string(image.width) + " &times; " + std::to_string(image.height) + " pixels" +
          (v.compression.empty() ? "" : ", " + text(v.compression)) + ", resolution " +
          resolution(type, idc) + "</figcaption></figure>\n";
    } else {
      v.problem = image.error;
    }
  }
  return v;
}

const char* kStyle = R"(
body { font-family: sans-serif; margin: 1.5em; color: #111; background: #fff; }
table { border-collapse: collapse; margin: 0.5em 0 1em; }
th, td { border: 1px solid #bbb; padding: 0.2em 0.5em; text-align: left; vertical-align: top; }
th { background: #e8eef6; }
td.value { font-family: monospace; white-space: pre-wrap; word-break: break-all; max-width: 60em; }
.sep { color: #fff; background: #06c; font-size: 0.7em; padding: 0 0.15em; margin: 0 0.1em; border-radius: 2px; }
.ctl { color: #a50; }
.problem { color: #b00; font-weight: bold; }
.size-mismatch { color: #b00; }
tr.problem td { color: #b00; }
section.record { border-top: 2px solid #345; margin-top: 1.5em; }
.side-by-side { display: flex; flex-wrap: wrap; gap: 1.5em; align-items: flex-start; }
figure { margin: 0.5em 0; }
figure img { display: block; max-width: none; image-rendering: pixelated; border: 1px solid #888; }
figcaption { font-size: 0.9em; color: #333; margin-top: 0.3em; }
)";

// Writes each image's natural size into the page, so that a reader (or a
// test in a headless browser) can check it against the record's size.
const char* kScript = R"(
window.addEventListener('load', function () {
  var images = document.images;
  for (var i = 0; i < images.length; ++i) {
    images[i].setAttribute('data-natural-width', images[i].naturalWidth);
    images[i].setAttribute('data-natural-height', images[i].naturalHeight);
  }
  document.body.setAttribute('data-images-loaded', String(images.length));
});
)";

std::string page(const std::string& path, const std::string& status) {
  std::vector<RecordView> views;
  std::size_t position = 0;
  for (const RecordEntry& entry : recordsInFileOrder()) views.push_back(view(entry, position++));

  std::ostringstream html;
  // The page runs its own script only (by its hash), fetches nothing, and
  // shows only images carried in it: markup a file smuggles into a value
  // cannot run or reach out.
  html << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
       << "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
          "script-src 'sha256-"
       << sha256Base64(kScript) << "'; style-src 'sha256-" << sha256Base64(kStyle)
       << "'; img-src data:; base-uri 'none'; form-action 'none'\">\n<title>"
       << text(path) << "</title>\n<style>" << kStyle << "</style>\n<script>" << kScript
       << "</script>\n</head>\n<body>\n";
  html << "<h1>" << text(path) << "</h1>\n<p>" << ReadSizeOfNISTByteArray()
       << " bytes; status after loading: " << valueHtml(status) << "</p>\n";

  html << "<h2>Records</h2>\n<table "
          "id=\"records\"><thead><tr><th>record</th><th>type</th><th>IDC</th>"
          "<th>listed "
          "IDC</th><th>length</th><th>compression</th><th>size</th><th>note</th></tr></"
          "thead><tbody>\n";
  for (const RecordView& v : views) {
    const RecordEntry& e = v.entry;
    const bool readable = e.decoded && e.reachable;
    html << "<tr" << (v.problem.empty() ? "" : " class=\"problem\"") << "><td><a href=\"#"
         << v.anchor << "\">" << recordName(e) << "</a></td><td>" << e.type << "</td><td>"
         << (e.decoded && e.type != 1 ? std::to_string(e.idc) : "") << "</td><td>"
         << text(e.listed_idc) << "</td><td>"
         << (readable ? text(fieldByName(e.type, e.query_idc, "LEN")) : "") << "</td><td>"
         << text(v.compression) << "</td><td>" << v.size << "</td><td>" << text(v.problem)
         << "</td></tr>\n";
  }
  html << "</tbody></table>\n";

  for (const RecordView& v : views) {
    const RecordEntry& e = v.entry;
    html << "<section class=\"record\" id=\"" << v.anchor << "\">\n<h2>" << recordName(e)
         << "</h2>\n";
    if (!v.problem.empty()) html << "<p class=\"problem\">" << valueHtml(v.problem) << "</p>\n";
    if (e.decoded && e.reachable) {
      const std::string fields = fieldsTable(e);
      const std::string mrc = e.type == 9 ? fieldByName(9, e.query_idc, "MRC") : std::string();
      if (e.type == 9 && !mrc.empty()) {
        html << fields << "<div class=\"side-by-side\">\n<div><h3>Minutiae</h3>\n"
             << minutiaeTable(mrc) << "</div>\n<div><h3>Overlay</h3>\n"
             << v.image_html << "</div>\n</div>\n";
      } else {
        html << "<div class=\"side-by-side\">\n<div>" << fields << "</div>\n"
             << v.image_html << "</div>\n";
      }
    }
    html << "</section>\n";
  }
  html << "</body>\n</html>\n";
  return html.str();
}

void runReport(const std::string& path, const std::string& out) {
  std::string status;
  if (!loadFile(path, status)) return;
  const std::string html = page(path, status);
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  if (!file) {
    fail(out + ": cannot open for writing: " + std::strerror(errno));
    return;
  }
  file << html;
  file.flush();
  const int error = errno;
  file.close();
  if (!file) {
    std::remove(out.c_str());
    fail(out + ": write failed: " + std::strerror(error ? error : EIO));
    return;
  }
  std::printf("%zu bytes written to %s\n", html.size(), out.c_str());
}

}  // namespace

void add_report_command(CLI::App& app) {
  auto* cmd = app.add_subcommand("report",
                                 "Write a self-contained HTML page showing the whole transaction");
  auto path = std::make_shared<std::string>();
  auto out = std::make_shared<std::string>();
  cmd->add_option("FILE", *path, "Transaction file")->required();
  cmd->add_option("OUT", *out, "HTML file to write")->required();
  cmd->callback([=] { runReport(*path, *out); });
}

}  // namespace trelvo_cli
