// A record's picture as the library decodes it, ready for a web page.
#pragma once

#include <string>

namespace trelvo_cli {

struct ReportImage {
  int width = 0;
  int height = 0;
  std::string data_uri;  // "data:image/png;base64,...", empty on failure
  std::string error;     // the library's message (or the encoder's) on failure
  bool ok() const { return !data_uri.empty(); }
};

// The bitmap of the record (for Type-9, the finger with its minutiae drawn),
// encoded as a PNG data URI.
ReportImage renderImage(int type, int idc);

// Standard base64 with padding.
std::string base64(const unsigned char* bytes, std::size_t size);

}  // namespace trelvo_cli
