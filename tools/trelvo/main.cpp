/*
 * Builds the trelvo command line with CLI11: two options usable with every command, the registered
 * subcommands, and an early check of the first word, then parses and returns the status the
 * commands left. exit_status and forced are function-local statics, so the commands and main share
 * one value each.
 */
#include <Trelvo.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "host.h"

// Commands set this as they run; main returns it after a successful parse.
int& trelvo_cli::exit_status() {
  static int status = 0;
  return status;
}

// Set by --force for commands to read.
bool& trelvo_cli::forced() {
  static bool force = false;
  return force;
}

namespace {

constexpr const char* kExitCodes =
    "Exit status: 0 when the command did what it says; 1 when it failed or refused (one line "
    "on standard error says why, and no file is written); 2 when the command line is wrong.";

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"trelvo: look into and edit ANSI/NIST-ITL transaction files"};
  app.set_version_flag("--version", std::string("trelvo ") + TRELVO_VERSION);
  app.footer(kExitCodes);
  app.require_subcommand(1);
  // Options of every command, before or after its name.
  app.fallthrough();
  // The limit is given in bytes at 3 bytes a pixel, so the default 89478485 pixels is 268435455
  // bytes, one below 2^28; CLI::PositiveNumber already refuses values at or below zero.
  app.add_option_function<long long>(
         "--max-pixels",
         [](long long pixels) { SetTrelvoImageMemoryLimit(pixels > 0 ? pixels * 3 : 0); },
         "Largest picture to decode, in pixels (default 89478485: 2^28 bytes at 3 bytes a pixel); "
         "larger ones are skipped with a message")
      ->check(CLI::PositiveNumber)
      ->trigger_on_parse();
  app.add_flag_callback(
         "--force",
         [] {
           SetTrelvoReplaceReadOnlyFiles(1);
           trelvo_cli::forced() = true;
         },
         "Replace an output file even when its mode makes it read-only; write an image whose "
         "bytes do not match the compression its name says")
      ->trigger_on_parse();
  trelvo_cli::add_info_command(app);
  trelvo_cli::add_fields_command(app);
  trelvo_cli::add_extract_command(app);
  trelvo_cli::add_wsq_command(app);
  trelvo_cli::add_image_commands(app);
  trelvo_cli::add_edit_commands(app);
  trelvo_cli::add_dump_command(app);
  trelvo_cli::add_build_command(app);
  trelvo_cli::add_report_command(app);
  trelvo_cli::add_batch_command(app);
  trelvo_cli::add_check_command(app);
  // A first word that is no option and no command: say so, with the list.
  if (argc > 1 && argv[1][0] != '-') {
    bool known = false;
    std::string names;
    for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
      known = known || sub->get_name() == argv[1];
      names += (names.empty() ? "" : ", ") + sub->get_name();
    }
    if (!known) {
      std::fprintf(stderr, "trelvo: unknown command '%s' (commands: %s; trelvo --help tells more)\n",
                   trelvo_cli::terminalText(argv[1]).c_str(), names.c_str());
      return 2;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help, version or error text and returns its code.
    const int code = app.exit(e);
    // --help and --version are not failures; every other parse error is a usage error.
    return code == 0 ? 0 : 2;
  }
  return trelvo_cli::exit_status();
}
