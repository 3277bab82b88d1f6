// What the first bytes of an image field say: which format the signature
// names, and the width, height and bits per pixel its header states, read
// from the header alone (nothing is decoded).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace trelvo::validate {

enum class ImageFormat { Unknown, Wsq, Jpeg, Jpeg2000, Png };

struct ImageHeader {
  ImageFormat format = ImageFormat::Unknown;
  bool lossless_jpeg = false;  // a JPEG whose frame is lossless (SOF3)
  int width = -1, height = -1;  // -1 when the header could not be read
  int bits_per_pixel = -1;
};

ImageHeader readImageHeader(std::span<const unsigned char> bytes);

// The format the compression codes of the records name (CGA text or the
// binary GCA number): NONE gives Unknown with `raw` true.
struct CompressionFormat {
  bool known = false;
  bool raw = false;
  ImageFormat format = ImageFormat::Unknown;
};
CompressionFormat formatOfCompression(const std::string& cga);

// SHA-256 of the bytes: with the processor's SHA instructions when it has
// them (and `cpu_extensions`). The one digest of the project (the tool's
// report names its inline script and style by it too).
std::array<std::uint8_t, 32> sha256(std::span<const unsigned char> bytes, bool cpu_extensions = true);
// The same as 64 upper-case hexadecimal digits.
std::string sha256Hex(std::span<const unsigned char> bytes, bool cpu_extensions = true);

}  // namespace trelvo::validate
