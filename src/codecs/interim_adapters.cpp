// Interim adapters: the decoders of the codec convention whose own files have
// not landed yet. Each block goes when its format's file lands.
#include "codecs/codec.h"

namespace trelvo::codecs {

namespace {

Decoded failure(int code, const char* message) {
  Decoded d;
  d.code = code;
  d.message = message;
  return d;
}

}  // namespace

// ---------------------------------------------------------- JPEG, PNG
// Not available before their components land: every stream is refused.
Decoded decode_jpeg(Bytes, const ImageHint&, DiagnosticSink&) {
  return failure(-1, "jpeg: no decoder yet\n");
}
Decoded decode_png(Bytes, const ImageHint&, DiagnosticSink&) {
  return failure(-1, "png: no decoder yet\n");
}

}  // namespace trelvo::codecs
