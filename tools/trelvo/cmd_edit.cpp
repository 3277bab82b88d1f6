// trelvo new OUT, trelvo set FILE TYPE IDC FIELD VALUE, trelvo delete FILE
// TYPE IDC, trelvo add-image FILE TYPE IDC IMAGE: the editing functions of
// the library, each writing its result
// to FILE (or to -o OUT) through WriteNISTToFile, which replaces the file
// only once every byte is written.
#include <Trelvo.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "commands.h"
#include "host.h"

namespace trelvo_cli {

namespace {

// The library wants a folder in every path; a bare name means this one.
std::string withFolder(const std::string& path) {
  return path.find('/') == std::string::npos ? "./" + path : path;
}

bool save(const std::string& path) {
  if (WriteNISTToFile(withFolder(path).c_str()) != 1) {
    fail(path + ": " + lastError());
    return false;
  }
  return true;
}

std::string quoted(const char* text) { return "\"" + visible(text ? text : "") + "\""; }

// A note on stderr when the parse after the edit reported something.
void noteStatus() {
  const std::string status = ReadTrelvoLastErrorMessage();
  if (status != "OK. No error")
    std::fprintf(stderr, "trelvo: note: %s\n", terminalText(lastError()).c_str());
}

bool isNumber(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

void runNew(const std::string& out) {
  SetTrelvoErrorReportMode(0);
  if (CreateNewNISTFile() != 1) {
    fail(lastError());
    return;
  }
  if (!save(out)) return;
  std::printf("created %s: a Type-1 record only, %d bytes, DAT %s\n", terminalText(out).c_str(),
              ReadSizeOfNISTByteArray(), terminalText(ReadRecordTxtField(1, 0, 5, nullptr)).c_str());
}

void runSet(const std::string& path, int type, int idc, const std::string& field,
            const std::string& value, const std::string& out) {
  std::string status;
  if (!loadFile(path, status)) return;
  const int number = isNumber(field) ? std::stoi(field) : -1;
  const char* name = number == -1 ? field.c_str() : "";
  // What the field held, when the record is there.
  const char* before = ReadRecordTxtField(type, idc, number, name);
  const std::string old = before ? before : "";
  const bool existed = before != nullptr;
  const std::string code = number == -1 ? field : [&] {
    const char* c = ReadRecordTxtFieldName(type, idc, number);
    return std::string(c ? c : "");
  }();
  const int result = InsertRecordTxtField(type, idc, number, name, value.c_str());
  // Type-2 edits return the record's IDC, which may be 0: the status tells.
  const bool done = result != 0 || (type == 2 && lastError() == "OK. No error");
  if (!done) {
    fail(path + ": " + lastError());
    return;
  }
  noteStatus();
  char tag[32];
  std::snprintf(tag, sizeof tag, "%d.%03d", type, number);
  const std::string label =
      number == -1 ? field
                   : tag + (!code.empty() && code != std::to_string(number) ? " " + code : "");
  if (type == 2 && (!existed || result != idc)) {
    std::printf("created Type-2 record IDC %d: %s = %s\n", result, terminalText(label).c_str(),
                quoted(value.c_str()).c_str());
  } else {
    std::printf("Type-%d IDC %d, %s: %s -> %s\n", type, type == 1 ? 0 : idc,
                terminalText(label).c_str(),
                quoted(old.c_str()).c_str(), quoted(value.c_str()).c_str());
  }
  if (!save(out.empty() ? path : out)) return;
  std::printf("wrote %s (%d bytes)\n", terminalText(out.empty() ? path : out).c_str(),
              ReadSizeOfNISTByteArray());
}

void runDelete(const std::string& path, int type, int idc, const std::string& out) {
  std::string status;
  if (!loadFile(path, status)) return;
  const int size = ReadSizeOfNISTByteArray();
  if (DeleteRecord(type, idc) != 1) {
    const std::string why = ReadTrelvoLastErrorMessage();
    fail(path + ": " +
         (why == "OK. No error" ? "the file lists no Type-" + std::to_string(type) +
                                      " record with IDC " + std::to_string(idc)
                                : lastError()));
    return;
  }
  noteStatus();
  std::printf("deleted Type-%d record IDC %d: %d bytes removed, %d Type-%d record(s) left\n", type,
              idc, size - ReadSizeOfNISTByteArray(),
              CheckIfRecordTypeExists(type) ? ReadNumberOfRecords(type) : 0, type);
  if (!save(out.empty() ? path : out)) return;
  std::printf("wrote %s (%d bytes)\n", terminalText(out.empty() ? path : out).c_str(),
              ReadSizeOfNISTByteArray());
}

void runAddImage(const std::string& path, int type, int idc, const std::string& image,
                 const std::string& out) {
  std::string status;
  if (!loadFile(path, status)) return;
  const bool existed = ReadRecordTxtField(type, idc, 2, nullptr) != nullptr;
  const int size = ReadSizeOfNISTByteArray();
  const std::string before(reinterpret_cast<const char*>(ReadNISTByteArray()),
                           static_cast<std::size_t>(size));
  const int result = InsertRecordBinaryFieldFromFile(type, idc, image.c_str());
  const std::string outcome = ReadTrelvoLastErrorMessage();  // before any call resets it
  const std::string why = lastError();
  // A new record may get IDC 0: a failure is told by its message and by
  // the bytes, which a failed insertion leaves as they were.
  const bool changed = ReadSizeOfNISTByteArray() != size ||
                       std::memcmp(ReadNISTByteArray(), before.data(), before.size()) != 0;
  if (result == 0 && !changed && outcome != "OK. No error") {
    fail(path + ": " + why);
    return;
  }
  if (outcome != "OK. No error")
    std::fprintf(stderr, "trelvo: note: %s\n", terminalText(why).c_str());
  // Binary records name their compression GCA (a code), tagged ones CGA.
  std::string compression = fieldByName(type, result, "GCA");
  const bool binary = !compression.empty();
  if (!binary) compression = fieldByName(type, result, "CGA");
  std::string what;
  if (!compression.empty()) what += (binary ? "GCA " : "") + compression + ", ";
  const std::string hll = fieldByName(type, result, "HLL");
  if (!hll.empty()) what += hll + " x " + fieldByName(type, result, "VLL") + ", ";
  what += std::to_string(ReadSizeOfRecordBinaryField(type, result)) + " image bytes";
  std::printf("%s Type-%d record IDC %d: %s\n", existed ? "replaced" : "appended", type, result,
              terminalText(what).c_str());
  if (!save(out.empty() ? path : out)) return;
  std::printf("wrote %s (%d bytes)\n", terminalText(out.empty() ? path : out).c_str(),
              ReadSizeOfNISTByteArray());
}

}  // namespace

void add_edit_commands(CLI::App& app) {
  {
    auto* cmd = app.add_subcommand("new", "Create a file holding a Type-1 record dated today");
    auto out = std::make_shared<std::string>();
    cmd->add_option("OUT", *out, "File to write")->required();
    cmd->callback([=] { runNew(*out); });
  }
  {
    auto* cmd =
        app.add_subcommand("set", "Set one text field (a new Type-2 IDC creates the record)");
    auto path = std::make_shared<std::string>();
    auto type = std::make_shared<int>();
    auto idc = std::make_shared<int>();
    auto field = std::make_shared<std::string>();
    auto value = std::make_shared<std::string>();
    auto out = std::make_shared<std::string>();
    cmd->add_option("FILE", *path, "Transaction file")->required();
    cmd->add_option("TYPE", *type, "Record type")->required();
    cmd->add_option("IDC", *idc, "IDC of the record (ignored for Type-1)")->required();
    cmd->add_option("FIELD", *field, "Field number or mnemonic")->required();
    cmd->add_option("VALUE", *value, "New value")->required();
    cmd->add_option("-o,--output", *out, "Write the result here instead of FILE");
    cmd->callback([=] { runSet(*path, *type, *idc, *field, *value, *out); });
  }
  {
    auto* cmd = app.add_subcommand("delete", "Delete one record");
    auto path = std::make_shared<std::string>();
    auto type = std::make_shared<int>();
    auto idc = std::make_shared<int>();
    auto out = std::make_shared<std::string>();
    cmd->add_option("FILE", *path, "Transaction file")->required();
    cmd->add_option("TYPE", *type, "Record type")->required();
    cmd->add_option("IDC", *idc, "IDC of the record")->required();
    cmd->add_option("-o,--output", *out, "Write the result here instead of FILE");
    cmd->callback([=] { runDelete(*path, *type, *idc, *out); });
  }
  {
    auto* cmd = app.add_subcommand("add-image",
                                   "Insert an image record (compression from the extension); an "
                                   "IDC the file lists is replaced");
    auto path = std::make_shared<std::string>();
    auto type = std::make_shared<int>();
    auto idc = std::make_shared<int>();
    auto image = std::make_shared<std::string>();
    auto out = std::make_shared<std::string>();
    cmd->add_option("FILE", *path, "Transaction file")->required();
    cmd->add_option("TYPE", *type, "Record type (3-8, 10, 13-17, 99)")->required();
    cmd->add_option("IDC", *idc, "IDC of the record to replace; another one appends a record")
        ->required();
    cmd->add_option("IMAGE", *image,
                    "Image file: .wsq, .jpg/.jpeg, .jp2, .png, anything else uncompressed")
        ->required();
    cmd->add_option("-o,--output", *out, "Write the result here instead of FILE");
    cmd->callback([=] { runAddImage(*path, *type, *idc, *image, *out); });
  }
}

}  // namespace trelvo_cli
