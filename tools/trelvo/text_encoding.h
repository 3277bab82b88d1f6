// How the tool carries field bytes into UTF-8 output (JSON, HTML): a value
// that is valid UTF-8 goes as it is; any other value is read as Latin-1, one
// character per byte, so that the original bytes can always be recovered.
#pragma once

#include <string>
#include <string_view>

namespace trelvo_cli {

bool isValidUtf8(std::string_view bytes);

// Every byte as the Unicode character of the same number, in UTF-8.
std::string latin1ToUtf8(std::string_view bytes);

// The bytes as UTF-8 text; `latin1` tells whether they had to be read as Latin-1.
std::string asUtf8(std::string_view bytes, bool& latin1);

}  // namespace trelvo_cli
