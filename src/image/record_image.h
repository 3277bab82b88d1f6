// What the render path reads of an image record: its compression text, the
// width and height it states, and its image bytes, each where the record
// type's layout keeps it.
#pragma once

#include <string>

#include "codecs/codec.h"
#include "model/nist_file.h"

namespace trelvo {

struct RecordImageFacts {
  std::string compression;  // GCA, SRT or CGA
  std::string width;        // HLL
  std::string height;       // VLL
};

RecordImageFacts recordImageFacts(int type, const Record& record);

// The record's image bytes as far as they exist in the file buffer: never
// beyond the buffer's end even when the record's LEN says more. Empty when
// the record has no image field.
codecs::Bytes recordImageBytes(const NistFile& f, const ImageRecord& image);

}  // namespace trelvo
