// Image signatures and header sizes, and the SHA-256 digest (FIPS 180-4)
// the hash field carries.
#include "validate/image_header.h"

#include <cstring>

#include "platform/diagnostics.h"
#include "wsq/wsq.h"

namespace trelvo::validate {

namespace {

int be16(const unsigned char* p) { return (p[0] << 8) | p[1]; }
std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool startsWith(std::span<const unsigned char> b, std::initializer_list<unsigned char> sig) {
  if (b.size() < sig.size()) return false;
  std::size_t i = 0;
  for (unsigned char c : sig)
    if (b[i++] != c) return false;
  return true;
}

void readJpeg(std::span<const unsigned char> b, ImageHeader& h) {
  std::size_t p = 2;
  while (p + 4 <= b.size()) {
    if (b[p] != 0xFF) return;
    const unsigned char marker = b[p + 1];
    if (marker == 0xFF) {
      ++p;
      continue;
    }
    const int length = be16(&b[p + 2]);
    const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                     marker != 0xCC;
    if (sof && p + 10 <= b.size()) {
      h.lossless_jpeg = marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF;
      h.height = be16(&b[p + 5]);
      h.width = be16(&b[p + 7]);
      h.bits_per_pixel = b[p + 4] * b[p + 9];
      return;
    }
    if (marker == 0xDA || length < 2) return;
    p += 2 + static_cast<std::size_t>(length);
  }
}

void readPng(std::span<const unsigned char> b, ImageHeader& h) {
  if (b.size() < 29 || std::memcmp(&b[12], "IHDR", 4) != 0) return;
  h.width = static_cast<int>(be32(&b[16]));
  h.height = static_cast<int>(be32(&b[20]));
  static constexpr int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
  const int depth = b[24], colour = b[25];
  if (colour <= 6 && kChannels[colour]) h.bits_per_pixel = colour == 3 ? depth : depth * kChannels[colour];
}

// SIZ of a codestream at `p` (after FF 4F): width and height are the image
// area less its offset.
void readSiz(std::span<const unsigned char> b, std::size_t p, ImageHeader& h) {
  if (p + 42 > b.size() || b[p] != 0xFF || b[p + 1] != 0x51) return;
  const std::uint32_t xsiz = be32(&b[p + 6]), ysiz = be32(&b[p + 10]);
  const std::uint32_t xo = be32(&b[p + 14]), yo = be32(&b[p + 18]);
  if (xsiz < xo || ysiz < yo) return;
  h.width = static_cast<int>(xsiz - xo);
  h.height = static_cast<int>(ysiz - yo);
  const int components = be16(&b[p + 38]);
  int bits = 0;
  for (int i = 0; i < components && p + 41 + 3 * static_cast<std::size_t>(i) <= b.size(); ++i)
    bits += (b[p + 40 + 3 * static_cast<std::size_t>(i)] & 0x7F) + 1;
  h.bits_per_pixel = bits;
}

void readJp2(std::span<const unsigned char> b, ImageHeader& h) {
  // Boxes up to the contiguous codestream box (jp2c), whose data starts FF 4F.
  std::size_t p = 0;
  while (p + 8 <= b.size()) {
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
    if (size == 0 || size < header) return;
    p += static_cast<std::size_t>(size);
  }
}

}  // namespace

ImageHeader readImageHeader(std::span<const unsigned char> b) {
  ImageHeader h;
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
  if (cga.size() == 1 && cga[0] >= '0' && cga[0] <= '6') name = kNames[cga[0] - '0'];
  if (name == "NONE") return {true, true, ImageFormat::Unknown};
  if (name == "WSQ20") return {true, false, ImageFormat::Wsq};
  if (name == "JPEGB" || name == "JPEGL") return {true, false, ImageFormat::Jpeg};
  if (name == "JP2" || name == "JP2L") return {true, false, ImageFormat::Jpeg2000};
  if (name == "PNG") return {true, false, ImageFormat::Png};
  return {};
}

std::string sha256Hex(std::span<const unsigned char> bytes) {
  static constexpr std::uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  std::uint32_t hash[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  auto block = [&](const unsigned char* p) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = be32(p + 4 * i);
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3], e = hash[4], f = hash[5],
                  g = hash[6], h = hash[7];
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    hash[0] += a;
    hash[1] += b;
    hash[2] += c;
    hash[3] += d;
    hash[4] += e;
    hash[5] += f;
    hash[6] += g;
    hash[7] += h;
  };
  std::size_t full = bytes.size() / 64;
  for (std::size_t i = 0; i < full; ++i) block(bytes.data() + 64 * i);
  unsigned char tail[128] = {};
  const std::size_t rest = bytes.size() - 64 * full;
  if (rest) std::memcpy(tail, bytes.data() + 64 * full, rest);
  tail[rest] = 0x80;
  const std::size_t tail_size = rest < 56 ? 64 : 128;
  const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
  for (int i = 0; i < 8; ++i) tail[tail_size - 1 - static_cast<std::size_t>(i)] = static_cast<unsigned char>(bits >> (8 * i));
  block(tail);
  if (tail_size == 128) block(tail + 64);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::uint32_t v : hash)
    for (int s = 28; s >= 0; s -= 4) out += kHex[(v >> s) & 0xF];
  return out;
}

}  // namespace trelvo::validate
