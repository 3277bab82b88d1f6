// trelvo extract FILE TYPE IDC OUT: the bytes of a record's image field.
#include <Trelvo.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "host.h"

namespace trelvo_cli {

namespace {

// Loads the file, then asks the library for the size and the address of the record's binary field,
// looked up by type and IDC.
void runExtract(const std::string& path, int type, int idc, const std::string& out) {
  std::string status;
  if (!loadFile(path, status)) return;
  const int size = ReadSizeOfRecordBinaryField(type, idc);
  const unsigned char* bytes = ReadRecordBinaryField(type, idc);
  // A null pointer or a size of zero or less means there is nothing to write. If the library's
  // last status is still "OK. No error", no error occurred and the record simply has no binary
  // field, so that plainer message replaces the status.
  if (!bytes || size <= 0) {
    const std::string why = lastError();
    fail(path + ": " +
         (why == "OK. No error" ? "Type-" + std::to_string(type) + " record " +
                                      std::to_string(idc) + " has no binary field"
                                : why));
    return;
  }
  // Nothing else is printed on this path, not even the byte count, so standard output carries the
  // raw bytes alone.
  if (out == "-") {  // standard output: the bytes only
    writeOutput(out, std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size)));
    return;
  }
  std::FILE* file = std::fopen(out.c_str(), "wb");
  if (!file) {
    fail(out + ": cannot open for writing: " + std::strerror(errno));
    return;
  }
  bool ok =
      std::fwrite(bytes, 1, static_cast<std::size_t>(size), file) == static_cast<std::size_t>(size);
  // errno is saved right after fwrite, before fclose can overwrite it.
  int error = ok ? 0 : errno;
  // fclose can fail while flushing buffered bytes. Its errno is used only when fwrite succeeded,
  // so the first failure is the one reported.
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    fail(out + ": write failed: " + std::strerror(error));
    return;
  }
  std::printf("%d bytes written to %s\n", size, out.c_str());
}

}  // namespace

// The option values sit in shared_ptrs because CLI11 writes into them at parse time, after this
// function has returned, and the callback reads them through its copies.
void add_extract_command(CLI::App& app) {
  auto* cmd = app.add_subcommand("extract", "Write the bytes of a record's binary field to a file");
  auto path = std::make_shared<std::string>();
  auto out = std::make_shared<std::string>();
  auto type = std::make_shared<int>();
  auto idc = std::make_shared<int>();
  cmd->add_option("FILE", *path, "Transaction file (- for standard input)")->required();
  cmd->add_option("TYPE", *type,
                  "Record type (of an image record, or of a minutiae record for its finger image)")
      ->required();
  cmd->add_option("IDC", *idc, "IDC of the record")->required();
  cmd->add_option("OUT", *out, "Output file (- for standard output)")->required();
  cmd->callback([=] { runExtract(*path, *type, *idc, *out); });
}

}  // namespace trelvo_cli
