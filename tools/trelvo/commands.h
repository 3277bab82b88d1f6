// Sub-commands of the trelvo tool. Each lives in a file of its own and
// registers itself on the application.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

#include "png_writer.h"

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

// Writes the decoded image of a record as a PNG file at zlib level `level`
// (gray pictures as 8-bit gray, the record's resolution in the pHYs chunk),
// silently; false with `why` (the library's message, or the writer's) when
// there is none. `single`: the record's picture is decoded on its own, not
// with every picture of its type (for a command that shows one record).
bool writeRecordPng(int type, int idc, const std::string& out, int& width, int& height,
                    std::string& why, bool* write_failed = nullptr, int level = kFastPngLevel,
                    bool single = false);

// The record's resolution in pixels per metre (Type-9: its finger record's),
// from its pixel scale in pixels per inch or per centimetre, or for a binary
// record from the Type-1 resolution its ISR names; 0 and 0 when the record
// gives none.
void recordResolution(int type, int idc, std::uint32_t& x, std::uint32_t& y);

// Exit status a command leaves for main().
int& exit_status();

// --force was given: refusals that it overrides are not made.
bool& forced();

}  // namespace trelvo_cli
