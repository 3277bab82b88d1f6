/*
 * Reads an image record's compression, width and height texts from the rows its type's layout
 * names, and cuts its image bytes out of the file buffer.
 */
#include "image/record_image.h"

#include <algorithm>

#include "layout/layout.h"

namespace trelvo {

namespace {

const std::string& row(const Record& record, int r) {
  // Static, so the returned reference outlives the call.
  static const std::string none;
  return r == layout::kNoRow ? none : record.table.value(r);
}

}  // namespace

RecordImageFacts recordImageFacts(int type, const Record& record) {
  const layout::TypeLayout* l = layout::typeLayout(type);
  if (!l) return {};
  return {row(record, l->compression_row), row(record, l->width_row), row(record, l->height_row)};
}

codecs::Bytes recordImageBytes(const NistFile& f, const ImageRecord& image) {
  if (image.image_offset < 0 || image.image_offset > f.length || !f.data()) return {};
  const std::int64_t available = f.length - image.image_offset;
  // Example: file length 150, offset 90, LEN 100 gives 60 available bytes and 60 returned; a
  // negative LEN gives none.
  const std::int64_t length = std::clamp<std::int64_t>(image.image_length, 0, available);
  return {f.data() + image.image_offset, static_cast<std::size_t>(length)};
}

}  // namespace trelvo
