// A record's picture as the library decodes it, ready for a web page: 8-bit
// gray when every pixel is gray, RGB otherwise, written as PNG data URIs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace trelvo_cli {

struct ReportPicture {
  int width = 0;
  int height = 0;
  bool gray = true;                 // 1 byte per pixel, else 3 (red, green, blue)
  std::vector<std::uint8_t> pixels;  // rows top first, no padding
  std::string error;                // why there is no picture, in words
  bool ok() const { return width > 0 && height > 0; }
};

// The record's picture (never the Type-9 overlay: the report draws the
// minutiae itself). On failure `error` says why.
ReportPicture reportPicture(int type, int idc);

// The picture scaled down (by averaging) to fit a `box` x `box` square; a
// picture that already fits is returned as it is.
ReportPicture thumbnail(const ReportPicture& picture, int box);

// The picture as a PNG file compressed at zlib level `level` (1 fastest, 9
// smallest), rows filtered with the filter that suits each best.
std::vector<std::uint8_t> encodeReportPng(const ReportPicture& picture, int level);

// "data:image/png;base64,..." of PNG bytes.
std::string pngDataUri(const std::vector<std::uint8_t>& png);

// Standard base64 with padding.
std::string base64(const unsigned char* bytes, std::size_t size);

// The record's image bytes as a browser can show them with the pixels of
// `picture`, in `stream`, and their type ("image/jpeg" or "image/png"): a
// JPEG or PNG stream of the same size and 8-bit gray or RGB samples. A JPEG
// stream loses its Exif, colour profile and other metadata segments (the
// coded data stay as they are); a PNG stream with gamma, colour, palette or
// transparency chunks is not taken. "" (and no stream) otherwise.
std::string browserStream(const std::uint8_t* bytes, std::size_t size,
                          const ReportPicture& picture, std::vector<std::uint8_t>& stream);

// "data:MIME;base64,..." of any bytes.
std::string dataUri(const std::string& mime, const std::uint8_t* bytes, std::size_t size);

}  // namespace trelvo_cli
