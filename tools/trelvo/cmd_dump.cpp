// trelvo dump FILE: the whole transaction as JSON, records in file order.
//
// Field values go into JSON strings as UTF-8 when they are valid UTF-8;
// any other value is read as Latin-1 (one character per byte) and its field
// carries "encoding": "latin-1", so `value.encode("latin-1")` gives back the
// bytes. Separators and other control characters are escaped by JSON
// (\u001e for RS); values that hold RS or US also come split into
// "subfields" (a list of subfields, each a list of items).
//
// With --images DIR, the decoded picture of every record that can have one
// is written as DIR/type-TYPE-idc-IDC.png (Type-9: the finger with its
// minutiae) and named in the record's "image" (file, width, height), or the
// library's message is given there as "error".
#include <Trelvo.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "commands.h"
#include "host.h"
#include "text_encoding.h"

namespace trelvo_cli {

namespace {

using nlohmann::ordered_json;

std::string utf8(const std::string& bytes) {
  bool latin1 = false;
  return asUtf8(bytes, latin1);
}

ordered_json subfields(const std::string& value) {
  ordered_json list = ordered_json::array();
  ordered_json items = ordered_json::array();
  std::string item;
  for (char c : value) {
    if (c == '\x1F') {
      items.push_back(utf8(item));
      item.clear();
    } else if (c == '\x1E') {
      items.push_back(utf8(item));
      list.push_back(items);
      items = ordered_json::array();
      item.clear();
    } else {
      item += c;
    }
  }
  items.push_back(utf8(item));
  list.push_back(items);
  return list;
}

ordered_json fieldJson(int type, int idc, int field, const char* code) {
  const std::string value = fieldValue(type, idc, field);
  const char* description = ReadRecordTxtFieldDescription(type, idc, field, nullptr);
  ordered_json f;
  f["number"] = field;
  f["mnemonic"] = utf8(code);
  f["description"] = utf8(description ? description : "");
  bool latin1 = false;
  f["value"] = asUtf8(value, latin1);
  if (latin1) f["encoding"] = "latin-1";
  if (value.find_first_of("\x1E\x1F") != std::string::npos) f["subfields"] = subfields(value);
  return f;
}

ordered_json imageJson(int type, int idc, const std::string& dir) {
  const std::string out = (std::filesystem::path(dir) / imageFileName(type, idc)).string();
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

ordered_json recordJson(const RecordEntry& entry, const std::string& images_dir) {
  ordered_json r;
  r["type"] = entry.type;
  if (entry.type != 1) {
    r["idc"] = entry.decoded ? ordered_json(entry.query_idc) : ordered_json(nullptr);
    // An IDC that is not a plain number is also given as the record writes it.
    if (entry.decoded && entry.type != 1 && entry.idc_text != std::to_string(entry.query_idc))
      r["idc_text"] = utf8(entry.idc_text);
    r["listed_idc"] = utf8(entry.listed_idc);
  }
  if (!entry.decoded) {
    r["decoded"] = false;
    r["note"] = "listed in the CNT field but not read by the library";
    return r;
  }
  if (!entry.reachable) {
    r["decoded"] = true;
    r["note"] =
        "an earlier record of this type has the same IDC; the library's queries reach that one";
    return r;
  }
  const int idc = entry.query_idc;
  ordered_json fields = ordered_json::array();
  for (int field = 1;; ++field) {
    const char* code = ReadRecordTxtFieldName(entry.type, idc, field);
    if (!code) break;  // past the last row of the record's table
    if (ReadSizeOfRecordTxtField(entry.type, idc, field, nullptr) == 0) continue;
    fields.push_back(fieldJson(entry.type, idc, field, code));
  }
  r["fields"] = fields;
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
  if (!images_dir.empty() && mayHaveImage(entry.type) && (size > 0 || entry.type == 9))
    r["image"] = imageJson(entry.type, idc, images_dir);
  return r;
}

void runDump(const std::string& path, const std::string& images_dir) {
  std::string status;
  const bool loaded = loadFile(path, status);
  if (loaded && !images_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(images_dir, ec);
    if (ec || !std::filesystem::is_directory(images_dir)) {
      fail(images_dir + ": cannot create the folder");
      return;
    }
  }
  ordered_json doc;
  doc["file"] = utf8(path);
  doc["loaded"] = loaded;
  // A file the library refuses still gives a document: its status says why
  // (and the exit status is not 0).
  doc["status"] = utf8(status);
  if (loaded) {
    doc["size"] = ReadSizeOfNISTByteArray();
    ordered_json records = ordered_json::array();
    for (const RecordEntry& entry : recordsInFileOrder()) records.push_back(recordJson(entry, images_dir));
    doc["records"] = records;
  }
  std::cout << doc.dump(2) << '\n';
  std::cout.flush();
  if (!std::cout) fail("cannot write the output");
}

}  // namespace

void add_dump_command(CLI::App& app) {
  auto* cmd = app.add_subcommand("dump", "Print the whole transaction as JSON");
  auto path = std::make_shared<std::string>();
  auto images = std::make_shared<std::string>();
  cmd->add_option("FILE", *path, "Transaction file")->required();
  cmd->add_option("--images", *images,
                  "Also write every record's picture as a PNG file into this folder "
                  "(created if needed) and name it in the record's \"image\"");
  cmd->callback([path, images] { runDump(*path, *images); });
}

}  // namespace trelvo_cli
