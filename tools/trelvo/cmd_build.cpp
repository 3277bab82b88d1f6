// trelvo build IN.json OUT.an2: writes the transaction a JSON document of
// the form `dump` writes describes, every LEN and the CNT computed.
#include <Trelvo.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "commands.h"
#include "host.h"
#include "json_form.h"

namespace trelvo_cli {

namespace {

namespace fs = std::filesystem;

void runBuild(const std::string& in, const std::string& out) {
  std::string text;
  if (!readInput(in, text)) return;
  const ordered_json doc = ordered_json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    fail(in + ": not a JSON document");
    return;
  }
  const fs::path base = in == "-" ? fs::current_path() : fs::absolute(in).parent_path();
  const tx::WriteSettings settings = librarySettings();
  std::vector<std::string> notes;
  std::string bytes;
  try {
    const tx::Transaction t = transactionFromJson(doc, base, settings, notes);
    bytes = tx::serialize(t, settings, &notes);
  } catch (const std::exception& e) {
    fail(in + ": " + e.what());
    return;
  }
  // What was put right goes to stderr, so that standard output can carry the file.
  for (const std::string& note : notes)
    std::fprintf(stderr, "trelvo: note: %s\n", terminalText(note).c_str());
  // Read back by the library: what it says of the result is worth a note.
  CheckIfRecordTypeExists(1);  // the status starts from "OK. No error" (a file is loaded)
  std::string status;
  if (!loadBytes(out, bytes, status)) return;
  if (status != "OK. No error")
    std::fprintf(stderr, "trelvo: note: the library reads the result with: %s\n",
                 visible(status.substr(0, status.find('\n'))).c_str());
  if (!writeTransaction(out, bytes)) return;
  if (out != "-")
    std::printf("wrote %s (%zu bytes, %zu records)\n", terminalText(out).c_str(), bytes.size(),
                recordsInFileOrder().size());
}

}  // namespace

void add_build_command(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "build", "Write a transaction file from its JSON form (what dump --inline writes)");
  auto in = std::make_shared<std::string>();
  auto out = std::make_shared<std::string>();
  cmd->add_option("IN", *in, "JSON document (- for standard input)")->required();
  cmd->add_option("OUT", *out, "Transaction file to write (- for standard output)")->required();
  cmd->callback([in, out] { runBuild(*in, *out); });
}

}  // namespace trelvo_cli
