// The conformance checks as the tool's commands use them: the findings of
// the file the library has loaded (what `report` shows), each finding as one
// line of text or as a JSON object (what `check` prints).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "validate/check.h"

namespace trelvo_cli {

// The checks of the bytes the library holds (after ReadNISTFromFile: the
// file's bytes); an empty report when it holds none.
trelvo::validate::Report checkLoadedFile(const trelvo::validate::Options& options = {});

// "file:offset: error R-IDC-CNT 2.002 (Type-2 IDC 1): sentence; found "value"",
// every byte of the value a terminal would act on shown escaped.
std::string findingLine(const std::string& file, const trelvo::validate::Finding& finding);

// The finding as a JSON object; the value's bytes as `dump` carries them.
nlohmann::json findingJson(const trelvo::validate::Finding& finding);

}  // namespace trelvo_cli
