// What the render path needs to know of an image record: its compression
// text, the width and height it states, and its image bytes. The one place in
// src/image/ that knows where these live in each record type.
#pragma once

#include <string>

#include "codecs/codec.h"
#include "frame/nist_file.h"

namespace trelvo {

struct RecordImageFacts {
  std::string compression;  // GCA (SRT for Type-8; CGA for the tagged types)
  std::string width;        // HLL
  std::string height;       // VLL
};

// Types 3-8, 10, 13-17 and 99 (the types whose objects are ImageRecords).
bool hasRecordImage(int type);

RecordImageFacts recordImageFacts(int type, const Record& record);

// The record's image bytes as far as they exist in the file buffer: never
// beyond the buffer's end even when the record's LEN says more. Empty when
// the record has no image field.
codecs::Bytes recordImageBytes(const NistFile& f, const ImageRecord& image);

}  // namespace trelvo
