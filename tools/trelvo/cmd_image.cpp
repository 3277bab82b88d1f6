// trelvo image FILE TYPE IDC OUT.png: a record's decoded image as a PNG.
// trelvo images FILE DIR: every image of the file, one PNG each.
#include <Trelvo.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "commands.h"
#include "host.h"
#include "layout/layout.h"
#include "png_writer.h"

namespace trelvo_cli {

namespace {

// For example, type 14 and IDC 3 give "Type-14 record 3".
std::string recordName(int type, int idc) {
  return "Type-" + std::to_string(type) + " record " + std::to_string(idc);
}

// Writes the image of one record and says so on stdout.
bool writeImage(int type, int idc, const std::string& out, std::string& why,
                bool* write_failed = nullptr) {
  int width = 0, height = 0;
  // width and height are filled in only when this succeeds.
  if (!writeRecordPng(type, idc, out, width, height, why, write_failed)) return false;
  // When OUT is "-", the PNG bytes go to stdout, so the message goes to stderr to keep them apart.
  std::fprintf(out == "-" ? stderr : stdout, "%s: %dx%d written to %s\n",
               recordName(type, idc).c_str(), width, height, terminalText(out).c_str());
  return true;
}

// Writes one record's PNG. Any reason for failure is prefixed with the transaction file's path.
void runImage(const std::string& path, int type, int idc, const std::string& out) {
  std::string status;
  if (!loadFile(path, status)) return;
  std::string why;
  if (!writeImage(type, idc, out, why)) fail(path + ": " + why);
}

// Writes a PNG for every record of every type that may carry an image, then prints a count
// summary.
void runImages(const std::string& path, const std::string& dir) {
  std::string status;
  if (!loadFile(path, status)) return;
  std::error_code ec;
  // The error_code overload does not throw. The is_directory check also catches a DIR that already
  // exists as a plain file.
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir)) {
    fail(dir + ": cannot create the folder");
    return;
  }
  // missing counts records skipped for a shared IDC or for having no picture. unwritten counts
  // pictures whose file could not be written.
  int written = 0, missing = 0, unwritten = 0;
  for (int type : recordTypes()) {
    if (!mayHaveImage(type) || !CheckIfRecordTypeExists(type)) continue;
    std::set<int> done;  // only the first record of an IDC can be reached by it
    // Records are numbered from 1 within their type.
    for (int i = 1; i <= ReadNumberOfRecords(type); ++i) {
      const int idc = ReadIDCofRecord(type, i);
      // Lookups go by IDC, so a later record with the same IDC would only reach the first one's
      // image. It is reported and counted as missing.
      if (!done.insert(idc).second) {
        std::fprintf(
            stderr,
            "trelvo: %s: %s (record %d of its type) shares its IDC with an earlier one; skipped\n",
            terminalText(path).c_str(), recordName(type, idc).c_str(), i);
        ++missing;
        continue;
      }
      // For example, dir "out", type 14 and IDC 3 give out/type-14-idc-3.png.
      const std::string out = (std::filesystem::path(dir) / imageFileName(type, idc)).string();
      std::string why;
      bool write_failed = false;
      // write_failed tells a file that could not be written, reported through fail(), from a
      // record without a picture, which is only a warning on stderr.
      if (writeImage(type, idc, out, why, &write_failed)) {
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
  // Pluralised by count: "1 image", "2 images".
  std::printf("%d image%s written to %s", written, written == 1 ? "" : "s", dir.c_str());
  if (missing) std::printf(" (%d record%s without an image)", missing, missing == 1 ? "" : "s");
  if (unwritten) std::printf(" (%d could not be written)", unwritten);
  std::printf("\n");
}

}  // namespace

// Besides the types whose layout lists an image field, every minutiae-class type is also tried.
bool mayHaveImage(int type) {
  using trelvo::layout::RecordClass;
  return trelvo::layout::hasImageField(type) ||
         trelvo::layout::recordClass(type) == RecordClass::Minutiae;
}

std::string imageFileName(int type, int idc) {
  return "type-" + std::to_string(type) + "-idc-" + std::to_string(idc) + ".png";
}

bool writeRecordPng(int type, int idc, const std::string& out, int& width, int& height,
                    std::string& why, bool* write_failed) {
  // write_failed is cleared first, so a caller sees false whenever the failure comes from a
  // missing picture.
  if (write_failed) *write_failed = false;
  PngPixels px;
  if (!recordPicture(type, idc, px)) {
    const std::string status = lastError();
    // A status of "OK. No error" means the library raised no error, so whyNoPicture supplies the
    // reason instead.
    why = status == "OK. No error" ? whyNoPicture(type, idc) : status;
    return false;
  }
  if (!writePngFile(px, out, why)) {
    if (write_failed) *write_failed = true;
    // The output path is prefixed to the writer's reason, because the caller's message would
    // otherwise name only the transaction file.
    why = out + ": " + why;
    return false;
  }
  width = px.width;
  height = px.height;
  return true;
}

// Each subcommand sits in its own block, so each gets its own shared_ptrs for its options.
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
    cmd->callback([=] { runImage(*path, *type, *idc, *out); });
  }
  {
    auto* cmd =
        app.add_subcommand("images", "Write every image of a file as PNG files into a folder");
    auto path = std::make_shared<std::string>();
    auto dir = std::make_shared<std::string>();
    cmd->add_option("FILE", *path, "Transaction file (- for standard input)")->required();
    cmd->add_option("DIR", *dir, "Folder for the PNG files (created if needed)")->required();
    cmd->callback([=] { runImages(*path, *dir); });
  }
}

}  // namespace trelvo_cli
