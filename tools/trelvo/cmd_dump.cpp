// trelvo dump FILE...: the whole transaction in the JSON form that `build`
// reads back (docs/trelvo-transaction.schema.json), records in file order.
//
// Every record is cut from the file's bytes: tagged records give every field
// in file order with its number, mnemonic and value; binary records their
// header fields by name; image bytes are inline base64 (--inline) or files
// (--images DIR). What the library makes of the file is added beside:
// the status of the load, which records it does not read, a summary of each
// image's compression, and with --pictures DIR the decoded pictures.
//
// Field values go into JSON strings as UTF-8 when they are valid UTF-8;
// any other value is read as Latin-1 (one character per byte) and its field
// carries "encoding": "latin-1", so the bytes always come back exactly.
#include <Trelvo.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "commands.h"
#include "host.h"
#include "json_form.h"
#include "text_encoding.h"

namespace trelvo_cli {

namespace {

namespace fs = std::filesystem;

struct DumpOptions {
  bool inline_images = false;
  std::string images_dir;
  std::string pictures_dir;
  std::string output;
  bool lines = false;
};

std::string utf8(const std::string& bytes) {
  bool latin1 = false;
  return asUtf8(bytes, latin1);
}

ordered_json pictureJson(int type, int idc, const std::string& dir) {
  const std::string out = (fs::path(dir) / imageFileName(type, idc)).string();
  ordered_json image;
  int width = 0, height = 0;
  std::string why;
  bool write_failed = false;
  if (writeRecordPng(type, idc, out, width, height, why, &write_failed)) {
    image["file"] = utf8(out);
    image["width"] = width;
    image["height"] = height;
  } else {
    image["error"] = utf8(why);
    if (write_failed) fail(why);  // a file that could not be written fails the command
  }
  return image;
}

// What the library makes of a record, added to its JSON.
void addLibraryView(ordered_json& r, const RecordEntry& entry, const DumpOptions& options) {
  if (entry.type == 1) return;
  if (!entry.decoded) {
    r["decoded"] = false;
    r["note"] = "listed in the CNT field but not read by the library";
    return;
  }
  if (!entry.reachable) {
    r["note"] =
        "an earlier record of this type has the same IDC; the library's queries reach that one";
    return;
  }
  const int idc = entry.query_idc;
  // The IDC as the queries take it, and as the record writes it when that
  // is not the number written plainly.
  r["idc"] = idc;
  if (entry.idc_text != std::to_string(idc)) r["idc_text"] = utf8(entry.idc_text);
  // A Type-9 record's binary field is its finger record's image: listed there.
  const int size = entry.type == 9 ? 0 : ReadSizeOfRecordBinaryField(entry.type, idc);
  if (size > 0) {
    ordered_json binary;
    binary["length"] = size;
    const std::string mnemonic = compressionMnemonic(entry.type, idc);
    if (mnemonic.empty()) {
      binary["compression"] = nullptr;
    } else {
      binary["compression_field"] = mnemonic;
      binary["compression"] = utf8(fieldByName(entry.type, idc, mnemonic.c_str()));
    }
    r["binary"] = binary;
  }
  if (!options.pictures_dir.empty() && mayHaveImage(entry.type) && (size > 0 || entry.type == 9))
    r["picture"] = pictureJson(entry.type, idc, options.pictures_dir);
}

bool makeFolder(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir)) {
    fail(dir + ": cannot create the folder");
    return false;
  }
  return true;
}

// The document of one file; false (after a line on stderr) when the file
// could not be dumped whole.
bool dumpOne(const std::string& path, const DumpOptions& options, ordered_json& doc) {
  doc = ordered_json::object();
  doc["format"] = kJsonFormat;
  doc["version"] = kJsonVersion;
  doc["file"] = utf8(path);
  std::string bytes;
  if (!readInput(path, bytes)) {
    doc["loaded"] = false;
    doc["status"] = "cannot read the file";
    return false;
  }
  std::string status;
  const bool loaded = loadBytes(path, bytes, status);
  doc["loaded"] = loaded;
  // A file the library refuses still gives a document: its status says why
  // (and the exit status is not 0).
  doc["status"] = utf8(status);
  if (!loaded) return false;
  doc["size"] = bytes.size();
  tx::Transaction t;
  std::string why;
  if (!tx::parse(bytes, t, why)) {
    fail(path + ": " + why);
    return false;
  }
  JsonWriteOptions jw;
  if (!options.images_dir.empty()) {
    if (!makeFolder(options.images_dir)) return false;
    jw.images_dir = options.images_dir;
    jw.relative_to = options.output.empty() || options.output == "-"
                         ? fs::current_path()
                         : fs::absolute(options.output).parent_path();
    jw.images_dir = fs::absolute(jw.images_dir);
  } else if (!options.inline_images) {
    jw.no_image_bytes = true;
  }
  if (!options.pictures_dir.empty() && !makeFolder(options.pictures_dir)) return false;
  const std::vector<RecordEntry> entries = recordsInFileOrder();
  ordered_json records = ordered_json::array();
  try {
    for (std::size_t i = 0; i < t.records.size(); ++i) {
      ordered_json r = recordToJson(t.records[i], i, jw);
      if (i < entries.size() && entries[i].type == t.records[i].type)
        addLibraryView(r, entries[i], options);
      records.push_back(std::move(r));
    }
  } catch (const std::runtime_error& e) {
    fail(e.what());
    return false;
  }
  doc["records"] = records;
  if (!t.trailing.empty()) {
    ordered_json trailing;
    trailing["length"] = t.trailing.size();
    trailing["base64"] = base64Encode(t.trailing);
    doc["trailing"] = trailing;
  }
  return true;
}

void runDump(const std::vector<std::string>& paths, const DumpOptions& options) {
  if (paths.size() > 1 && !options.lines) {
    fail("several files give several documents: add --lines (one document per line)");
    return;
  }
  std::string out;
  for (const std::string& path : paths) {
    ordered_json doc;
    dumpOne(path, options, doc);
    out += options.lines ? doc.dump() : doc.dump(2);
    out += '\n';
  }
  writeOutput(options.output.empty() ? "-" : options.output, out);
}

}  // namespace

void add_dump_command(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "dump", "Print a transaction as JSON (the form `build` reads back; see the README)");
  auto paths = std::make_shared<std::vector<std::string>>();
  auto options = std::make_shared<DumpOptions>();
  cmd->add_option("FILE", *paths, "Transaction files (- for standard input)")->required();
  auto* inl = cmd->add_flag("--inline", options->inline_images,
                            "Put the image bytes into the document as base64");
  cmd->add_option("--images", options->images_dir,
                  "Write the image bytes of every record into this folder (created if needed) "
                  "and name each file in the document, relative to the document")
      ->excludes(inl);
  cmd->add_option("--pictures", options->pictures_dir,
                  "Also write every record's decoded picture as a PNG file into this folder "
                  "and name it in the record's \"picture\"");
  cmd->add_option("-o,--output", options->output, "Write the document here (default: standard output)");
  cmd->add_flag("--lines", options->lines, "One document per line (JSON Lines), for several files");
  cmd->callback([paths, options] { runDump(*paths, *options); });
}

}  // namespace trelvo_cli
