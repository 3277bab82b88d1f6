// The render path of the image records: CreateHBITMAPfromRecordBinaryField
// without its C wrapper.
#pragma once

#include <cstdint>
#include <optional>

#include "codecs/codec.h"

#include "model/nist_file.h"
#include "platform/diagnostics.h"

namespace trelvo {

// Decodes the picture of every record of an image record type (binary and
// tagged image records) into the record's image_bitmap, at 24 bits per
// pixel, and sets the type's images_decoded flag. Messages of unknown or
// unsupported compression values are reported through the file; decoder
// failures leave the picture empty; the decoders' own texts go to `sink`.
void DecodeRecordImages(NistFile& f, int type, DiagnosticSink& sink);

// The handle of the picture of the record of `type` and `idc`, decoding the
// type's pictures at its first request (and a record's picture again when
// what it is made of changed); 0 when there is none, with the messages
// reported through the file.
// Decodes again the picture of every record of `type` (decoded before) whose
// compression, width, height or image bytes changed since its picture was
// made (a refilled record after an edit). A record whose picture stands
// keeps it and its handle.
void RefreshChangedImages(NistFile& f, int type, DiagnosticSink& sink);

std::uintptr_t recordBitmapHandle(NistFile& f, int type, int idc, DiagnosticSink& sink);

// The picture of the one image record of `type` and `idc`, decoded on its
// own at the depth its decoder gives (1-bit with its palette, 8-bit gray or
// 24-bit), leaving the record's kept picture alone, within the file's
// max_image_bytes. The decoder's result: an empty image with code 0 when the
// record has no picture (no image field, or a compression value reported
// through the file), an empty image and the decoder's code and message when
// the decode failed (a picture over the budget, or one the heap cannot hold,
// reported through the file as the kept pictures report it; a damaged
// Group 4 stream keeps the rows it gave). Nullopt, with the message
// reported, when there is no file, type or record. With `gray_into`, a gray
// picture of at most gray_into_size bytes may be written there instead
// (Decoded::written_into, as codecs::ImageHint says).
std::optional<codecs::Decoded> decodeRecordPicture(NistFile& f, int type, int idc,
                                                   DiagnosticSink& sink,
                                                   std::uint8_t* gray_into = nullptr,
                                                   std::size_t gray_into_size = 0);

}  // namespace trelvo
