// trelvo image FILE TYPE IDC OUT.png: a record's decoded image as a PNG.
// trelvo images FILE DIR: every image of the file, one PNG each.
#include <Trelvo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "commands.h"
#include "host.h"
#include "layout/layout.h"
#include "png_writer.h"

namespace trelvo_cli {

namespace {

std::string recordName(int type, int idc) {
  return "Type-" + std::to_string(type) + " record " + std::to_string(idc);
}

// A resolution field's value in pixels per metre, `per_metre` units to the
// metre; 0 when it is not a positive number of sensible size.
std::uint32_t perMetre(const std::string& value, double per_metre) {
  if (value.empty()) return 0;
  char* end = nullptr;
  const double v = std::strtod(value.c_str(), &end);
  if (end == value.c_str() || *end != '\0' || !(v > 0) || v * per_metre > 1e9) return 0;
  return static_cast<std::uint32_t>(std::lround(v * per_metre));
}

// Writes the image of one record and says so on stdout.
bool writeImage(int type, int idc, const std::string& out, std::string& why,
                bool* write_failed = nullptr, int level = kFastPngLevel, bool single = false) {
  int width = 0, height = 0;
  if (!writeRecordPng(type, idc, out, width, height, why, write_failed, level, single))
    return false;
  std::fprintf(out == "-" ? stderr : stdout, "%s: %dx%d written to %s\n",
               recordName(type, idc).c_str(), width, height, terminalText(out).c_str());
  return true;
}

void runImage(const std::string& path, int type, int idc, const std::string& out, int level) {
  std::string status;
  if (!loadFile(path, status)) return;
  std::string why;
  // Only this record's picture is decoded.
  if (!writeImage(type, idc, out, why, nullptr, level, /*single=*/true)) fail(path + ": " + why);
}

void runImages(const std::string& path, const std::string& dir, int level) {
  std::string status;
  if (!loadFile(path, status)) return;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir)) {
    fail(dir + ": cannot create the folder");
    return;
  }
  int written = 0, missing = 0, unwritten = 0;
  for (int type : recordTypes()) {
    if (!mayHaveImage(type) || !CheckIfRecordTypeExists(type)) continue;
    std::set<int> done;  // only the first record of an IDC can be reached by it
    for (int i = 1; i <= ReadNumberOfRecords(type); ++i) {
      const int idc = ReadIDCofRecord(type, i);
      if (!done.insert(idc).second) {
        std::fprintf(
            stderr,
            "trelvo: %s: %s (record %d of its type) shares its IDC with an earlier one; skipped\n",
            terminalText(path).c_str(), recordName(type, idc).c_str(), i);
        ++missing;
        continue;
      }
      const std::string out = (std::filesystem::path(dir) / imageFileName(type, idc)).string();
      std::string why;
      bool write_failed = false;
      if (writeImage(type, idc, out, why, &write_failed, level)) {
        ++written;
      } else if (write_failed) {
        fail(why);  // the picture was there; the file could not be written
        ++unwritten;
      } else {
        std::fprintf(stderr, "trelvo: %s: %s\n", terminalText(path).c_str(),
                     terminalText(why).c_str());
        ++missing;
      }
    }
  }
  std::printf("%d image%s written to %s", written, written == 1 ? "" : "s", dir.c_str());
  if (missing) std::printf(" (%d record%s without an image)", missing, missing == 1 ? "" : "s");
  if (unwritten) std::printf(" (%d could not be written)", unwritten);
  std::printf("\n");
}

}  // namespace

bool mayHaveImage(int type) {
  using trelvo::layout::RecordClass;
  return trelvo::layout::hasImageField(type) ||
         trelvo::layout::recordClass(type) == RecordClass::Minutiae;
}

std::string imageFileName(int type, int idc) {
  return "type-" + std::to_string(type) + "-idc-" + std::to_string(idc) + ".png";
}

void recordResolution(int type, int idc, std::uint32_t& x, std::uint32_t& y) {
  x = y = 0;
  if (type == 9) {  // the picture of its finger record
    type = fingerRecordType(idc);
    if (type == 0) return;
  }
  const std::string isr = fieldByName(type, idc, "ISR");
  if (!isr.empty()) {
    // Binary records: the Type-1 resolution in pixels per millimetre.
    const char* name = isr == "0" ? "NSR" : isr == "1" ? "NTR" : nullptr;
    if (name == nullptr) return;
    x = y = perMetre(fieldByName(1, 0, name), 1000.0);
    return;
  }
  const std::string unit = fieldByName(type, idc, "SLC");
  const double per_metre = unit == "1" ? 1 / 0.0254 : unit == "2" ? 100.0 : 0.0;
  if (per_metre == 0) return;  // no unit: the scales give only the aspect ratio
  x = perMetre(fieldByName(type, idc, "HPS"), per_metre);
  y = perMetre(fieldByName(type, idc, "VPS"), per_metre);
  if (x == 0 || y == 0) x = y = 0;
}

bool writeRecordPng(int type, int idc, const std::string& out, int& width, int& height,
                    std::string& why, bool* write_failed, int level, bool single) {
  if (write_failed) *write_failed = false;
  PngPixels px;
  if (!(single && singleRecordPicture(type, idc, px)) && !recordPicture(type, idc, px)) {
    const std::string status = lastError();
    why = status == "OK. No error" ? whyNoPicture(type, idc) : status;
    return false;
  }
  recordResolution(type, idc, px.pixelsPerMetreX, px.pixelsPerMetreY);
  if (!writePngFile(px, out, why, level)) {
    if (write_failed) *write_failed = true;
    why = out + ": " + why;
    return false;
  }
  width = px.width;
  height = px.height;
  return true;
}

namespace {

void addCompressionOption(CLI::App* cmd, int& level) {
  cmd->add_option("--compression", level,
                  "zlib level of the PNG files, 0 (none) to 9 (smallest); 1 by default")
      ->check(CLI::Range(kMinPngLevel, kMaxPngLevel));
}

}  // namespace

void add_image_commands(CLI::App& app) {
  {
    auto* cmd = app.add_subcommand("image", "Write the decoded image of a record as a PNG file");
    auto path = std::make_shared<std::string>();
    auto out = std::make_shared<std::string>();
    auto type = std::make_shared<int>();
    auto idc = std::make_shared<int>();
    cmd->add_option("FILE", *path, "Transaction file (- for standard input)")->required();
    cmd->add_option("TYPE", *type, "Record type (3-10, 13-17, 99)")->required();
    cmd->add_option("IDC", *idc, "IDC of the record")->required();
    cmd->add_option("OUT", *out, "PNG file to write (- for standard output)")->required();
    auto level = std::make_shared<int>(kFastPngLevel);
    addCompressionOption(cmd, *level);
    cmd->callback([=] { runImage(*path, *type, *idc, *out, *level); });
  }
  {
    auto* cmd =
        app.add_subcommand("images", "Write every image of a file as PNG files into a folder");
    auto path = std::make_shared<std::string>();
    auto dir = std::make_shared<std::string>();
    cmd->add_option("FILE", *path, "Transaction file (- for standard input)")->required();
    cmd->add_option("DIR", *dir, "Folder for the PNG files (created if needed)")->required();
    auto level = std::make_shared<int>(kFastPngLevel);
    addCompressionOption(cmd, *level);
    cmd->callback([=] { runImages(*path, *dir, *level); });
  }
}

}  // namespace trelvo_cli
