/*
 * Turns the library's record pictures into images for the report page. reportPicture fetches a
 * 24-bit blue-green-red bitmap and stores it as gray when every pixel's channels are equal, or as
 * red, green, blue otherwise. thumbnail shrinks a picture by averaging blocks of pixels.
 * encodeReportPng writes a picture as a PNG directly with zlib, choosing a filter for each row.
 * browserStream instead passes a record's own JPEG or PNG bytes through when they match the
 * decoded picture and contain no segment that changes pixels. base64 and the data-URI helpers
 * embed any of these in the page.
 */
#include "report_images.h"

#include <Trelvo.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>

#include "host.h"
#include "png_writer.h"

namespace trelvo_cli {

std::string base64(const unsigned char* bytes, std::size_t size) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each started group of three bytes gives four characters, so 4 input bytes reserve 8.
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
  // One leftover byte gives two digits and "==", and two leftover bytes give three digits and "=".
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

std::string pngDataUri(const std::vector<std::uint8_t>& png) {
  return "data:image/png;base64," + base64(png.data(), png.size());
}

ReportPicture reportPicture(int type, int idc) {
  ReportPicture picture;
  PngPixels px;
  if (!recordPicture(type, idc, px)) {
    const std::string status = ReadTrelvoLastErrorMessage();
    // A failure that left the library's status at its no-error text is explained by whyNoPicture;
    // otherwise lastError gives the reason.
    picture.error = status == "OK. No error" ? whyNoPicture(type, idc) : lastError();
    return picture;
  }
  if (px.bitsPerPixel != 24 || px.width <= 0 || px.height <= 0 ||
      px.stride < static_cast<std::size_t>(px.width) * 3) {
    picture.error = "the library gave a picture of " + std::to_string(px.bitsPerPixel) +
                    "-bit pixels, which the report cannot show";
    return picture;
  }
  const auto w = static_cast<std::size_t>(px.width);
  const auto h = static_cast<std::size_t>(px.height);
  // The scan stops at the first pixel whose channels differ. A fully gray picture is stored with
  // one byte per pixel, a third of the RGB size.
  bool gray = true;
  for (std::size_t y = 0; y < h && gray; ++y) {
    const std::uint8_t* row = px.bits + y * px.stride;
    for (std::size_t x = 0; x < w; ++x)
      if (row[3 * x] != row[3 * x + 1] || row[3 * x] != row[3 * x + 2]) {
        gray = false;
        break;
      }
  }
  picture.width = px.width;
  picture.height = px.height;
  picture.gray = gray;
  picture.pixels.resize(w * h * (gray ? 1 : 3));
  std::uint8_t* out = picture.pixels.data();
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* row = px.bits + y * px.stride;
    for (std::size_t x = 0; x < w; ++x) {
      if (gray) {
        *out++ = row[3 * x];
      } else {  // blue, green, red to red, green, blue
        *out++ = row[3 * x + 2];
        *out++ = row[3 * x + 1];
        *out++ = row[3 * x];
      }
    }
  }
  return picture;
}

ReportPicture thumbnail(const ReportPicture& picture, int box) {
  // Failed pictures, and pictures that already fit in a box-by-box square, are returned unchanged.
  if (!picture.ok() || (picture.width <= box && picture.height <= box)) return picture;
  ReportPicture small;
  // An 800x600 picture with box 64 gives scale 0.08 and a 64x48 thumbnail; std::max keeps very
  // thin pictures at least one pixel wide and high.
  const double scale =
      static_cast<double>(box) / static_cast<double>(std::max(picture.width, picture.height));
  small.width = std::max(1, static_cast<int>(picture.width * scale));
  small.height = std::max(1, static_cast<int>(picture.height * scale));
  small.gray = picture.gray;
  const int channels = picture.gray ? 1 : 3;
  small.pixels.resize(static_cast<std::size_t>(small.width) * small.height * channels);
  for (int y = 0; y < small.height; ++y) {
    // Each output pixel averages the source block from y0 up to y1 and from x0 up to x1, both
    // excluding the end. For 600 rows into 48, row 0 covers source rows 0 to 11 and row 1 covers
    // rows 12 to 24. The std::max keeps every block at least one pixel.
    const int y0 = static_cast<int>(static_cast<long long>(y) * picture.height / small.height);
    const int y1 = std::max(
        y0 + 1, static_cast<int>(static_cast<long long>(y + 1) * picture.height / small.height));
    for (int x = 0; x < small.width; ++x) {
      const int x0 = static_cast<int>(static_cast<long long>(x) * picture.width / small.width);
      const int x1 = std::max(
          x0 + 1, static_cast<int>(static_cast<long long>(x + 1) * picture.width / small.width));
      for (int c = 0; c < channels; ++c) {
        unsigned long sum = 0;
        for (int yy = y0; yy < y1; ++yy)
          for (int xx = x0; xx < x1; ++xx)
            sum += picture.pixels[(static_cast<std::size_t>(yy) * picture.width + xx) * channels +
                                  c];
        const auto count = static_cast<unsigned long>((y1 - y0) * (x1 - x0));
        small.pixels[(static_cast<std::size_t>(y) * small.width + x) * channels + c] =
            static_cast<std::uint8_t>((sum + count / 2) / count);
      }
    }
  }
  return small;
}

namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data,
           std::size_t size) {
  // A chunk is length, type, data and CRC. The CRC covers the type and data but not the length, so
  // it starts after the length.
  put32(out, static_cast<std::uint32_t>(size));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (size) out.insert(out.end(), data, data + size);
  put32(out, static_cast<std::uint32_t>(
                 crc32(0, out.data() + start, static_cast<uInt>(size + 4))));
}

int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  // Ties go to a, then to b, as the PNG Paeth predictor requires.
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Each row with the filter whose output has the smallest sum of magnitudes.
std::vector<std::uint8_t> filtered(const ReportPicture& picture) {
  const std::size_t bpp = picture.gray ? 1 : 3;
  const std::size_t row = static_cast<std::size_t>(picture.width) * bpp;
  std::vector<std::uint8_t> out;
  out.reserve((row + 1) * static_cast<std::size_t>(picture.height));
  std::vector<std::uint8_t> candidate[5];
  for (auto& c : candidate) c.resize(row);
  const std::vector<std::uint8_t> zeros(row, 0);
  for (int y = 0; y < picture.height; ++y) {
    const std::uint8_t* cur = picture.pixels.data() + static_cast<std::size_t>(y) * row;
    // The first row predicts from a row of zeros, which is what PNG assumes above the first row.
    const std::uint8_t* up = y ? cur - row : zeros.data();
    unsigned long best_cost = ~0ul;
    int best = 0;
    for (int f = 0; f < 5; ++f) {
      unsigned long cost = 0;
      std::uint8_t* dst = candidate[f].data();
      for (std::size_t i = 0; i < row; ++i) {
        const int a = i >= bpp ? cur[i - bpp] : 0;
        const int b = up[i];
        const int c = i >= bpp ? up[i - bpp] : 0;
        // Filters 0 to 4 are PNG's None, Sub, Up, Average and Paeth, and the chosen number becomes
        // the row's filter byte.
        const int predicted = f == 0 ? 0 : f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : paeth(a, b, c);
        // The subtraction wraps modulo 256; a decoder reverses it by adding.
        dst[i] = static_cast<std::uint8_t>(cur[i] - predicted);
        // The cost reads each filtered byte as signed, so 255 counts as 1 and small differences of
        // either sign are cheap.
        cost += static_cast<unsigned long>(std::abs(static_cast<int>(static_cast<std::int8_t>(dst[i]))));
      }
      if (cost < best_cost) {
        best_cost = cost;
        best = f;
      }
    }
    out.push_back(static_cast<std::uint8_t>(best));
    out.insert(out.end(), candidate[best].begin(), candidate[best].end());
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> encodeReportPng(const ReportPicture& picture, int level) {
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  put32(header, static_cast<std::uint32_t>(picture.width));
  put32(header, static_cast<std::uint32_t>(picture.height));
  header.push_back(8);                         // bits per sample
  header.push_back(picture.gray ? 0 : 2);      // gray or RGB
  header.insert(header.end(), {0, 0, 0});      // deflate, adaptive filters, no interlace
  chunk(png, "IHDR", header.data(), header.size());
  const std::vector<std::uint8_t> rows = filtered(picture);
  // compressBound leaves room for the worst case, and compress2 writes the actual length back into
  // size.
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::vector<std::uint8_t> deflated(size);
  if (compress2(deflated.data(), &size, rows.data(), static_cast<uLong>(rows.size()), level) !=
      Z_OK)
    return {};
  // All compressed rows go into a single IDAT chunk.
  chunk(png, "IDAT", deflated.data(), size);
  chunk(png, "IEND", nullptr, 0);
  return png;
}

namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

// The JPEG stream without the segments that make a browser change its pixels
// (APP1 Exif orientation, APP2 colour profile) or that it does not need
// (other application segments but JFIF and Adobe, comments): the coded data
// and its tables are kept, so the browser decodes what the library decodes.
bool nativeJpeg(const std::uint8_t* b, std::size_t size, const ReportPicture& picture,
                std::vector<std::uint8_t>& out) {
  // The stream must begin with the JPEG start-of-image marker.
  if (size < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
  out.assign(b, b + 2);
  bool frame = false;
  for (std::size_t at = 2; at + 4 <= size;) {
    if (b[at] != 0xFF) return false;
    const std::uint8_t marker = b[at + 1];
    // Advancing one byte makes the next 0xFF the prefix of the marker.
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // The segment length counts its own two bytes, so the body is length - 2 and the next marker
    // is at at + 2 + length.
    const std::size_t length = (std::size_t{b[at + 2]} << 8) | b[at + 3];
    if (length < 2 || at + 2 + length > size) return false;
    const std::uint8_t* body = b + at + 4;
    const std::size_t body_size = length - 2;
    if (marker == 0xDA) {  // start of scan: the rest is coded data
      // A scan that comes before any frame header cannot be checked against the picture, so the
      // stream is refused.
      if (!frame) return false;
      // Everything from the scan header to the end, including any later scans, is copied
      // unchanged.
      out.insert(out.end(), b + at, b + size);
      return true;
    }
    // 0xC4, 0xC8 and 0xCC are Huffman-table, reserved and arithmetic-conditioning markers, not
    // frame headers.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      // Huffman-coded baseline, extended or progressive frames only.
      if (marker > 0xC2 || body_size < 6 || body[0] != 8) return false;
      const int height = (body[1] << 8) | body[2];
      const int width = (body[3] << 8) | body[4];
      const int components = body[5];
      // The frame must match what the library decoded in size and in its number of components, one
      // for gray and three for colour.
      if (width != picture.width || height != picture.height) return false;
      if (components != (picture.gray ? 1 : 3)) return false;
      frame = true;
    }
    // Drops APP1 to APP15 except APP14 (Adobe), and drops comments; APP0 (JFIF) and the tables are
    // kept.
    const bool dropped = (marker >= 0xE1 && marker <= 0xEF && marker != 0xEE) || marker == 0xFE;
    if (!dropped) out.insert(out.end(), b + at, b + at + 2 + length);
    at += 2 + length;
  }
  // Reaching the end of the bytes without a scan refuses the stream.
  return false;
}

bool nativePng(const std::uint8_t* b, std::size_t size, const ReportPicture& picture) {
  static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // 33 bytes are the 8-byte signature plus a complete 25-byte IHDR chunk.
  if (size < 33 || !std::equal(signature, signature + 8, b)) return false;
  for (std::size_t at = 8; at + 12 <= size;) {
    const std::size_t length = be32(b + at);
    // The body, type, length and CRC must fit in what is left. Writing the test as a subtraction
    // keeps a huge length from overflowing.
    if (length > size - at - 12) return false;
    const std::string type(reinterpret_cast<const char*>(b + at + 4), 4);
    const std::uint8_t* body = b + at + 8;
    if (type == "IHDR") {
      if (length < 13 || static_cast<int>(be32(body)) != picture.width ||
          static_cast<int>(be32(body + 4)) != picture.height || body[8] != 8 ||
          body[9] != (picture.gray ? 0 : 2))
        return false;
    } else if (type == "gAMA" || type == "cHRM" || type == "iCCP" || type == "sBIT" ||
               type == "tRNS" || type == "PLTE" || type == "eXIf") {
      // These chunks would change the colours or transparency a browser shows, so the stream is
      // refused.
      return false;
    } else if (type == "IDAT") {
      return true;  // the chunks that change pixels come before the data
    }
    at += 12 + length;
  }
  // A PNG without an IDAT chunk is refused.
  return false;
}

}  // namespace

std::string browserStream(const std::uint8_t* bytes, std::size_t size,
                          const ReportPicture& picture, std::vector<std::uint8_t>& stream) {
  stream.clear();
  // No stream is produced for null bytes or for a picture that failed.
  if (!bytes || !picture.ok()) return "";
  if (nativeJpeg(bytes, size, picture, stream)) return "image/jpeg";
  // nativeJpeg may have filled part of the stream before refusing it.
  stream.clear();
  if (nativePng(bytes, size, picture)) {
    // A matching PNG is passed through whole and unchanged.
    stream.assign(bytes, bytes + size);
    return "image/png";
  }
  // An empty MIME type means neither format matched.
  return "";
}

std::string dataUri(const std::string& mime, const std::uint8_t* bytes, std::size_t size) {
  return "data:" + mime + ";base64," + base64(bytes, size);
}

}  // namespace trelvo_cli
