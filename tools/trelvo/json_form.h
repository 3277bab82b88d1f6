// The JSON form of a transaction ("format": "trelvo-transaction",
// "version": 1), described by docs/trelvo-transaction.schema.json: what
// `dump` writes and `build` reads.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "transaction.h"

namespace trelvo_cli {

using nlohmann::ordered_json;

inline constexpr const char* kJsonFormat = "trelvo-transaction";
inline constexpr int kJsonVersion = 1;

struct JsonWriteOptions {
  // Image bytes: inline base64 when `images_dir` is empty, else one file per
  // image in that folder, named relative to `relative_to`.
  std::filesystem::path images_dir;
  std::filesystem::path relative_to;
  // Neither: only the length of the image bytes (a document to read, which
  // `build` cannot write back).
  bool no_image_bytes = false;
};

// One record in the JSON form; `index` is its place in the file (0 for
// Type-1). Throws std::runtime_error when an image file cannot be written.
ordered_json recordToJson(const tx::Record& r, std::size_t index, const JsonWriteOptions& options);

// The "fields" entry of one field of a record of `type`.
ordered_json fieldToJson(int type, const tx::Field& f, const JsonWriteOptions& options,
                         const std::string& imageName);

// The transaction a document describes. Relative image file names are
// taken from `base`. Throws std::runtime_error with a message that names
// the record and field at fault. `notes` receives what was put right
// (fields put in ascending order).
tx::Transaction transactionFromJson(const ordered_json& doc, const std::filesystem::path& base,
                                    const tx::WriteSettings& settings,
                                    std::vector<std::string>& notes);

std::string base64Encode(const std::string& bytes);
// Throws std::runtime_error for a text that is not base64.
std::string base64Decode(const std::string& text);

// A field value as a JSON string by the dump's rule (UTF-8 as it is, else
// Latin-1 with `latin1` set), and back.
std::string valueText(const std::string& bytes, bool& latin1);
std::string valueBytes(const std::string& text, bool latin1);

}  // namespace trelvo_cli
