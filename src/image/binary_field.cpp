#include "image/binary_field.h"

#include <algorithm>

#include "platform/text.h"
#include "query/lookup.h"

namespace trelvo {

namespace {

// Address and length of a record's image inside the buffer, the length cut
// to the bytes that are really there.
void imageBytes(const NistFile& f, const Record& record, BinaryFieldMemo& memo) {
  const auto* image = dynamic_cast<const ImageRecord*>(&record);
  if (!image || image->image_offset < 0 || image->image_offset > f.length) return;
  memo.address = f.data() + image->image_offset;
  const std::int64_t available = f.length - image->image_offset;
  memo.length =
      static_cast<std::int32_t>(std::clamp<std::int64_t>(image->image_length, 0, available));
}

// Looks the record up and fills the memo; a failure's message is kept in it.
void lookup(NistFile& f, int type, int idc) {
  BinaryFieldMemo& memo = f.last_binary_field;
  memo = BinaryFieldMemo{type, idc, nullptr, 0, {}};
  const bool minutiae = layout::recordClass(type) == layout::RecordClass::Minutiae;
  if (!layout::hasImageField(type) && !minutiae) return;  // no binary field: nothing to report
  // Listed-only types not written as tagged records: present, never decoded.
  if (layout::recordClass(type) == layout::RecordClass::ListedOnly && f.list(type)->empty()) return;
  Record* record = findRecordByIdc(f, type, idc);
  if (!record) {
    reportIdcNotFound(f, type, idc);
    memo.failure = f.last_error_message;
    return;
  }
  if (minutiae) {
    record = fingerprintRecordFor(f, toIntOr(record->idc, 0));
    if (!record) {
      f.reportError("Error: " + layout::typeName(type) +
                    " record with supplied IDC (Image Designation Character) = " +
                    std::to_string(idc) + " number was not found in NIST file.\nUnable to Read " +
                    layout::typeName(type) + " Record");
      memo.failure = f.last_error_message;
      return;
    }
  }
  imageBytes(f, *record, memo);
}

// The memo for this record, looked up unless it already is; its failure is
// reported again.
const BinaryFieldMemo& remembered(NistFile& f, int type, int idc) {
  const BinaryFieldMemo& memo = f.last_binary_field;
  if (memo.type != type || memo.idc != idc) {
    lookup(f, type, idc);
  } else if (!memo.failure.empty()) {
    f.reportError(memo.failure);
  }
  return memo;
}

}  // namespace

unsigned char* binaryField(NistFile& f, int type, int idc) {
  if (!entryAndTypeCheck(f, type)) return nullptr;
  return const_cast<unsigned char*>(remembered(f, type, idc).address);
}

int binaryFieldSize(NistFile& f, int type, int idc) {
  if (!entryAndTypeCheck(f, type)) return 0;
  return remembered(f, type, idc).length;
}

}  // namespace trelvo
