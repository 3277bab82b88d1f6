// Image signatures and header sizes, and the SHA-256 digest (FIPS 180-4)
// the hash field carries.
#include "validate/image_header.h"

#include <cstring>

#include "platform/diagnostics.h"
#include "wsq/wsq.h"

namespace trelvo::validate {

namespace {

// Both readers take big-endian values, the byte order of the JPEG, PNG and JPEG 2000 headers; each
// caller first checks that the 2 or 4 bytes lie inside the span.
int be16(const unsigned char* p) { return (p[0] << 8) | p[1]; }
std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Returns false when the buffer is shorter than the signature, so an empty span matches no format
// and readImageHeader leaves the format Unknown.
bool startsWith(std::span<const unsigned char> b, std::initializer_list<unsigned char> sig) {
  if (b.size() < sig.size()) return false;
  std::size_t i = 0;
  for (unsigned char c : sig)
    if (b[i++] != c) return false;
  return true;
}

void readJpeg(std::span<const unsigned char> b, ImageHeader& h) {
  // The walk starts after the two signature bytes and steps over marker segments. Each segment
  // needs its marker and its 2-byte length, hence p + 4.
  std::size_t p = 2;
  while (p + 4 <= b.size()) {
    if (b[p] != 0xFF) return;
    const unsigned char marker = b[p + 1];
    // A run of 0xFF fill bytes before a marker is skipped one byte at a time.
    if (marker == 0xFF) {
      ++p;
      continue;
    }
    const int length = be16(&b[p + 2]);
    // Start-of-frame markers are C0 to CF except C4, C8 and CC, which share the range but carry no
    // frame header.
    const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                     marker != 0xCC;
    // The frame header holds precision at p+4, height at p+5, width at p+7 and the component count
    // at p+9, so ten bytes from p must exist. Bits per pixel is precision times components: 8-bit
    // with 3 components gives 24.
    if (sof && p + 10 <= b.size()) {
      h.lossless_jpeg = marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF;
      h.height = be16(&b[p + 5]);
      h.width = be16(&b[p + 7]);
      h.bits_per_pixel = b[p + 4] * b[p + 9];
      return;
    }
    // The walk stops at start of scan, and on a length below 2, which would not move p past the
    // segment. The length counts its own two bytes, hence 2 + length.
    if (marker == 0xDA || length < 2) return;
    p += 2 + static_cast<std::size_t>(length);
  }
}

void readPng(std::span<const unsigned char> b, ImageHeader& h) {
  // IHDR is the first chunk, so its type sits at 12, after the 8-byte signature and the 4-byte
  // chunk length. 29 bytes are enough to reach the colour type at 25.
  if (b.size() < 29 || std::memcmp(&b[12], "IHDR", 4) != 0) return;
  h.width = static_cast<int>(be32(&b[16]));
  h.height = static_cast<int>(be32(&b[20]));
  // The table gives channels per colour type; 0 marks types 1 and 5, which leave bits_per_pixel at
  // -1. Palette type 3 counts the index depth alone. Colour type 6 at depth 8 gives 4 x 8 = 32.
  static constexpr int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
  const int depth = b[24], colour = b[25];
  if (colour <= 6 && kChannels[colour]) h.bits_per_pixel = colour == 3 ? depth : depth * kChannels[colour];
}

// SIZ of a codestream at `p` (after FF 4F): width and height are the image
// area less its offset.
void readSiz(std::span<const unsigned char> b, std::size_t p, ImageHeader& h) {
  // p must point at the SIZ marker FF 51, and the buffer must reach Csiz and the first component's
  // Ssiz byte: 42 bytes in all.
  if (p + 42 > b.size() || b[p] != 0xFF || b[p + 1] != 0x51) return;
  const std::uint32_t xsiz = be32(&b[p + 6]), ysiz = be32(&b[p + 10]);
  const std::uint32_t xo = be32(&b[p + 14]), yo = be32(&b[p + 18]);
  // An offset larger than the image size yields no dimensions rather than a negative width or
  // height.
  if (xsiz < xo || ysiz < yo) return;
  h.width = static_cast<int>(xsiz - xo);
  h.height = static_cast<int>(ysiz - yo);
  const int components = be16(&b[p + 38]);
  int bits = 0;
  // The low seven bits of each component's Ssiz byte hold its depth minus one. The loop sums the
  // depths of the components that fit in the buffer, so three Ssiz bytes of 0x07 give 24.
  for (int i = 0; i < components && p + 41 + 3 * static_cast<std::size_t>(i) <= b.size(); ++i)
    bits += (b[p + 40 + 3 * static_cast<std::size_t>(i)] & 0x7F) + 1;
  h.bits_per_pixel = bits;
}

void readJp2(std::span<const unsigned char> b, ImageHeader& h) {
  // Boxes up to the contiguous codestream box (jp2c), whose data starts FF 4F.
  std::size_t p = 0;
  while (p + 8 <= b.size()) {
    // A size of 1 means a 64-bit size follows the type. With fewer than 16 bytes left the size
    // stays 1, which is smaller than the 8-byte header, and the check below ends the walk.
    std::uint64_t size = be32(&b[p]);
    std::size_t header = 8;
    if (size == 1 && p + 16 <= b.size()) {
      size = (std::uint64_t{be32(&b[p + 8])} << 32) | be32(&b[p + 12]);
      header = 16;
    }
    if (std::memcmp(&b[p + 4], "jp2c", 4) == 0) {
      const std::size_t c = p + header;
      if (c + 2 <= b.size() && b[c] == 0xFF && b[c + 1] == 0x4F) readSiz(b, c + 2, h);
      return;
    }
    // A size of 0 or one smaller than its own header ends the walk. This also guarantees that p
    // always moves forward.
    if (size == 0 || size < header) return;
    p += static_cast<std::size_t>(size);
  }
}

}  // namespace

ImageHeader readImageHeader(std::span<const unsigned char> b) {
  ImageHeader h;
  // Signatures are tried in order, and anything else keeps the defaults of Unknown and -1. WSQ
  // dimensions come from wsq::probe_frame_wsq with its messages sent to a DiscardSink. A 0 return
  // counts as success, and the depth is then set to 8.
  if (startsWith(b, {0xFF, 0xA0})) {
    h.format = ImageFormat::Wsq;
    DiscardSink sink;
    int w = 0, hh = 0;
    if (wsq::probe_frame_wsq(b.data(), b.size(), &w, &hh, sink) == 0) {
      h.width = w;
      h.height = hh;
      h.bits_per_pixel = 8;
    }
  } else if (startsWith(b, {0xFF, 0xD8})) {
    h.format = ImageFormat::Jpeg;
    readJpeg(b, h);
  } else if (startsWith(b, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) {
    h.format = ImageFormat::Png;
    readPng(b, h);
  } else if (startsWith(b, {0x00, 0x00, 0x00, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A})) {
    h.format = ImageFormat::Jpeg2000;
    readJp2(b, h);
  } else if (startsWith(b, {0xFF, 0x4F, 0xFF, 0x51})) {
    h.format = ImageFormat::Jpeg2000;
    readSiz(b, 2, h);
  }
  return h;
}

CompressionFormat formatOfCompression(const std::string& cga) {
  // Binary records give the number of the same list (0 NONE ... 6 PNG).
  static constexpr const char* kNames[] = {"NONE", "WSQ20", "JPEGB", "JPEGL", "JP2", "JP2L", "PNG"};
  std::string name = cga;
  // A single digit 0 to 6 is the binary record's number and is turned into its name. Any other
  // text, such as "7" or a lower-case name, reaches the final return with known false.
  if (cga.size() == 1 && cga[0] >= '0' && cga[0] <= '6') name = kNames[cga[0] - '0'];
  // Raw data carries no signature, so the expected format stays Unknown and raw is set.
  if (name == "NONE") return {true, true, ImageFormat::Unknown};
  if (name == "WSQ20") return {true, false, ImageFormat::Wsq};
  if (name == "JPEGB" || name == "JPEGL") return {true, false, ImageFormat::Jpeg};
  if (name == "JP2" || name == "JP2L") return {true, false, ImageFormat::Jpeg2000};
  if (name == "PNG") return {true, false, ImageFormat::Png};
  return {};
}

}  // namespace trelvo::validate
