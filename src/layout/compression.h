// How each record type names its compression methods: the exact texts of its
// compression field and the decoder each one selects.
#pragma once

#include <string>

namespace trelvo {

enum class ImageMethod {
  Clear,   // no image (unknown value, or a method without a decoder): nothing reported
  Report,  // no image, and `message` is reported
  Raw8,
  Raw1,
  Wsq,
  Group4,
  Jpeg,
  JpegLossless,
  Jpeg2000,
  Png,
};

struct MethodChoice {
  ImageMethod method = ImageMethod::Clear;
  std::string message;  // for ImageMethod::Report
};

// The method a record of `type` with compression text `value` is decoded
// by. The text is compared exactly (case and spaces count).
MethodChoice chooseImageMethod(int type, const std::string& value);

}  // namespace trelvo
