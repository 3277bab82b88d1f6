// Sub-commands of the trelvo tool. Each lives in a file of its own and
// registers itself on the application.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace trelvo_cli {

void add_info_command(CLI::App& app);
void add_fields_command(CLI::App& app);
void add_extract_command(CLI::App& app);
void add_wsq_command(CLI::App& app);
void add_image_commands(CLI::App& app);
void add_edit_commands(CLI::App& app);
void add_dump_command(CLI::App& app);
void add_report_command(CLI::App& app);
void add_check_command(CLI::App& app);
void add_build_command(CLI::App& app);
void add_batch_command(CLI::App& app);

// Types whose records can have an image (Type-9: its finger image with the
// minutiae over it).
bool mayHaveImage(int type);

// "type-TYPE-idc-IDC.png": the name `images` and `dump --images` give a
// record's picture.
std::string imageFileName(int type, int idc);

// Writes the decoded image of a record as a PNG file, silently; false with
// `why` (the library's message, or the writer's) when there is none.
bool writeRecordPng(int type, int idc, const std::string& out, int& width, int& height,
                    std::string& why, bool* write_failed = nullptr);

// Exit status a command leaves for main().
int& exit_status();

// --force was given: refusals that it overrides are not made.
bool& forced();

}  // namespace trelvo_cli
