#include "image/record_image.h"

#include <algorithm>

#include "reader/tables.h"

namespace trelvo {

bool hasRecordImage(int type) { return isBinaryImageType(type) || isTaggedImageType(type); }

RecordImageFacts recordImageFacts(int type, const Record& record) {
  if (isBinaryImageType(type)) {
    const BinaryLayout& layout = binaryLayout(type);
    return {record.table.value(layout.compression_row), record.table.value(layout.hll_row),
            record.table.value(layout.vll_row)};
  }
  const auto& tagged = static_cast<const TaggedImageRecord&>(record);
  return {tagged.cga(), tagged.hll(), tagged.vll()};
}

codecs::Bytes recordImageBytes(const NistFile& f, const ImageRecord& image) {
  if (image.image_offset < 0 || image.image_offset > f.length || !f.data()) return {};
  const std::int64_t available = f.length - image.image_offset;
  const std::int64_t length = std::clamp<std::int64_t>(image.image_length, 0, available);
  return {f.data() + image.image_offset, static_cast<std::size_t>(length)};
}

}  // namespace trelvo
