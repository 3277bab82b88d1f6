#include "commands.h"

#include <Trelvo.h>

#include <cstdio>

int& trelvo_cli::exit_status() {
  static int status = 0;
  return status;
}

int main(int argc, char** argv) {
  CLI::App app{"trelvo: look into ANSI/NIST-ITL transaction files"};
  app.require_subcommand(1);
  // Options of every command, before or after its name.
  app.fallthrough();
  app.add_option_function<long long>(
         "--max-pixels",
         [](long long pixels) { SetTrelvoImageMemoryLimit(pixels > 0 ? pixels * 3 : 0); },
         "Largest picture to decode, in pixels (default 89478485: 2^28 bytes at 3 bytes a pixel); "
         "larger ones are skipped with a message")
      ->check(CLI::PositiveNumber)
      ->trigger_on_parse();
  app.add_flag_callback(
         "--force", [] { SetTrelvoReplaceReadOnlyFiles(1); },
         "Replace an output file even when its mode makes it read-only")
      ->trigger_on_parse();
  trelvo_cli::add_info_command(app);
  trelvo_cli::add_fields_command(app);
  trelvo_cli::add_extract_command(app);
  trelvo_cli::add_wsq_command(app);
  trelvo_cli::add_image_commands(app);
  trelvo_cli::add_edit_commands(app);
  trelvo_cli::add_dump_command(app);
  trelvo_cli::add_report_command(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  return trelvo_cli::exit_status();
}
