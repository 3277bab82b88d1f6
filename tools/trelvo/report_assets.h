// The style sheet and the script of the report page. Both go inline into
// every page; the page's Content-Security-Policy admits exactly these two by
// their SHA-256 hashes.
#pragma once

namespace trelvo_cli {

extern const char* const kReportStyle;
extern const char* const kReportScript;

}  // namespace trelvo_cli
