#include "report_images.h"

#include <Trelvo.h>

#include <cstdint>
#include <vector>

#include "host.h"
#include "png_writer.h"

namespace trelvo_cli {

std::string base64(const unsigned char* bytes, std::size_t size) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < size; i += 3) {
    const std::uint32_t v =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += digits[(v >> 6) & 63];
    out += digits[v & 63];
  }
  if (i < size) {
    const bool two = i + 1 < size;
    const std::uint32_t v =
        (std::uint32_t{bytes[i]} << 16) | (two ? std::uint32_t{bytes[i + 1]} << 8 : 0u);
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += two ? digits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

ReportImage renderImage(int type, int idc) {
  ReportImage image;
  PngPixels px;
  if (!recordPicture(type, idc, px)) {
    const std::string status = ReadTrelvoLastErrorMessage();
    image.error = status == "OK. No error" ? whyNoPicture(type, idc) : status;
    return image;
  }
  std::vector<std::uint8_t> png;
  std::string why;
  if (!encodePng(px, png, why)) {
    image.error = "PNG encoding failed: " + why;
    return image;
  }
  image.width = px.width;
  image.height = px.height;
  image.data_uri = "data:image/png;base64," + base64(png.data(), png.size());
  return image;
}

}  // namespace trelvo_cli
