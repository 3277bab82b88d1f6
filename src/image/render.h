// The render path of the image records: CreateHBITMAPfromRecordBinaryField
// without its C wrapper.
#pragma once

#include <cstdint>

#include "model/nist_file.h"
#include "platform/diagnostics.h"

namespace trelvo {

// Decodes the picture of every record of an image record type (binary and
// tagged image records) into the record's image_bitmap, at 24 bits per
// pixel, and sets the type's images_decoded flag. Messages of unknown or
// unsupported compression values are reported through the file; decoder
// failures leave the picture empty; the decoders' own texts go to `sink`.
void DecodeRecordImages(NistFile& f, int type, DiagnosticSink& sink);

// For a type whose pictures are decoded: decodes again the picture of each
// record whose compression, width, height or image bytes changed since (a
// new handle follows). True when any picture was decoded again.
bool RefreshRecordImages(NistFile& f, int type, DiagnosticSink& sink);

// The handle of the picture of the record of `type` and `idc`, decoding the
// type's pictures at its first request (and a record's picture again when
// what it is made of changed); 0 when there is none, with the messages
// reported through the file.
std::uintptr_t recordBitmapHandle(NistFile& f, int type, int idc, DiagnosticSink& sink);

}  // namespace trelvo
