// DeleteRecord: one record leaves the file bytes, the CNT and its list.
#include <algorithm>
#include <optional>

#include "layout/edits.h"
#include "platform/text.h"
#include "query/lookup.h"
#include "reader/parsers.h"
#include "writer/writer.h"

namespace trelvo::writer {

int deleteRecord(NistFile& f, int type, int idc) {
  if (!f.entryCheck()) return 0;
  if (!typePresent(f, type)) {
    reportTypeNotFound(f, type);
    return 0;
  }
  if (!layout::isDeletable(type)) {
    f.reportError("Error: Record Type-" + std::to_string(type) +
                  " cannot be deleted.\nUnable to Delete Record");
    return 0;
  }
  RecordList& list = *f.list(type);
  Record* record = findRecordByIdc(f, type, idc);
  const std::string& cnt = f.type1.table.value(layout::type1::kCntRow);
  if (!record) {
    // A CNT entry without its record is reported; an IDC the CNT does not
    // list either is simply not there.
    if (cntLists(cnt, type, idc)) reportIdcNotFound(f, type, idc);
    return 0;
  }
  // The entry that goes is the one that lists this record: records of a
  // type follow each other in the order of their entries.
  const auto ordinal =
      static_cast<std::size_t>(std::find_if(list.begin(), list.end(),
                                            [record](const auto& r) { return r.get() == record; }) -
                               list.begin());
  const std::optional<std::string> newCnt = RemoveCntEntry(f, type, ordinal);
  if (!newCnt) return 0;  // the walk read more records than the CNT lists: cannot happen

  Splice splice(f);
  if (!spliceField(f, splice, viewOf(f.type1), layout::type1::kCntRow, *newCnt)) {
    f.reportError("Error: Type-1 record has no LEN field to rewrite");
    return 0;
  }
  splice.replace(record->record_start, std::min<std::int64_t>(record->record_end, f.length), "");
  if (!splice.commit()) return 0;
  f.rebuild[static_cast<std::size_t>(type)] = 1;
  reparse(f);
  return 1;
}

}  // namespace trelvo::writer
