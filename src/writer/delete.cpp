// DeleteRecord: one record leaves the file bytes, the CNT and its list.
#include <algorithm>

#include "frame/export.h"
#include "frame/text.h"
#include "query/lookup.h"
#include "reader/parsers.h"
#include "writer/layout.h"
#include "writer/writer.h"

namespace trelvo::writer {

namespace {

int deleteRecord(int type, int idc) {
  if (!entryCheck()) return 0;
  NistFile& f = current();
  if (!typePresent(type)) {
    reportTypeNotFound(type);
    return 0;
  }
  if (!isDeletable(type)) {
    ReportError("Error: Record Type-" + std::to_string(type) + " cannot be deleted.\nUnable to Delete Record");
    return 0;
  }
  RecordList& list = *f.list(type);
  Record* record = FindRecordByIdc(list, idc);
  const std::string& cnt = f.type1.table.value(kCntField);
  if (!record) {
    // A CNT entry without its record is reported; an IDC the CNT does not
    // list either is simply not there.
    if (cntLists(cnt, type, idc)) reportIdcNotFound(type, idc);
    return 0;
  }
  // The entry that goes is the one that lists this record: records of a
  // type follow each other in the order of their entries.
  const auto ordinal = static_cast<std::size_t>(
      std::find_if(list.begin(), list.end(), [record](const auto& r) { return r.get() == record; }) - list.begin());
  const std::optional<std::string> newCnt = RemoveCntEntry(f, type, ordinal);
  if (!newCnt) return 0;  // the walk read more records than the CNT lists: cannot happen

  Splice splice(f);
  if (!spliceField(f, splice, viewOf(f.type1), kCntField, *newCnt)) {
    ReportError("Error: Type-1 record has no LEN field to rewrite");
    return 0;
  }
  splice.replace(record->record_start, std::min<std::int64_t>(record->record_end, f.length), "");
  if (!splice.commit()) return 0;
  f.rebuild[static_cast<std::size_t>(type)] = 1;
  reparse(f);
  return 1;
}

}  // namespace

}  // namespace trelvo::writer

using namespace trelvo;

extern "C" {

int DeleteRecord(int recordType, int idc) {
  return guarded<int>(0, [&]() -> int { return writer::deleteRecord(recordType, idc); });
}

}  // extern "C"

TRELVO_ALIAS(int, DeleteRecord, (int, int))
