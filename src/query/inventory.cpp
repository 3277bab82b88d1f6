// Which records the file holds: presence, counts and IDCs per record type.
#include "platform/text.h"
#include "query/lookup.h"

namespace trelvo {

// Types that are neither known nor generic tagged give 0 before type_present is indexed with them.
int typePresent(const NistFile& f, int type) {
  if (!layout::isKnownType(type) && !layout::isGenericTagged(type)) return 0;
  return f.type_present[static_cast<std::size_t>(type)];
}

void reportTypeNotFound(NistFile& f, int type) {
  f.reportError("Error: Record Type-" + std::to_string(type) +
                " was not found in NIST file.\nUnable to Read Record");
}

void reportIdcNotFound(NistFile& f, int type, int idc) {
  const std::string name = layout::typeName(type);
  f.reportError("Error: " + name +
                " record with supplied IDC (Image Designation Character) = " + std::to_string(idc) +
                " was not found in NIST file.\nUnable to Read " + name + " Record");
}

// Passes only when the entry check does and the type is present; a missing type is also reported.
bool entryAndTypeCheck(NistFile& f, int type) {
  if (!f.entryCheck()) return false;
  if (typePresent(f, type)) return true;
  reportTypeNotFound(f, type);
  return false;
}

// Every finger image type is tried in order, and a later match replaces an earlier one, so the
// last listed type that holds the IDC gives the record.
Record* fingerprintRecordFor(const NistFile& f, int idc) {
  Record* found = nullptr;
  for (int type : layout::type9::kFingerImageTypes) {
    if (!typePresent(f, type)) continue;
    if (Record* r = findRecordByIdc(f, type, idc)) found = r;
  }
  return found;
}

// Unlike entryAndTypeCheck, a missing type is not reported.
int checkIfRecordTypeExists(NistFile& f, int type) {
  if (!f.entryCheck()) return 0;
  return typePresent(f, type);
}

int numberOfRecords(NistFile& f, int type) {
  if (!entryAndTypeCheck(f, type)) return 0;
  // A header type always counts as one record.
  if (layout::recordClass(type) == layout::RecordClass::Header) return 1;
  const RecordList* list = f.list(type);
  return list ? static_cast<int>(list->size()) : 0;
}

int idcOfRecord(NistFile& f, int type, int index) {
  if (!entryAndTypeCheck(f, type)) return 0;
  // Header types have no IDC and give -1.
  if (layout::recordClass(type) == layout::RecordClass::Header) return -1;
  const RecordList* list = f.list(type);
  // Listed-only types not written as tagged records: present, never decoded.
  if (!list || (list->empty() && layout::recordClass(type) == layout::RecordClass::ListedOnly))
    return 0;
  // index counts from 1; out of range gives -1, and an IDC whose text is not a number gives -1
  // too.
  if (index < 1 || static_cast<std::size_t>(index) > list->size()) return -1;
  return toIntOr((*list)[static_cast<std::size_t>(index - 1)]->idc, -1);
}

int numberOfUnparsedRecords(NistFile& f) {
  if (!f.entryCheck()) return 0;
  return static_cast<int>(f.unparsed_records.size());
}

// index counts from 1; each out-pointer is written only when non-null, and offset and length are
// narrowed to int.
int unparsedRecordInfo(NistFile& f, int index, int* type, int* idc, int* offset, int* length) {
  if (!f.entryCheck()) return 0;
  if (index < 1 || static_cast<std::size_t>(index) > f.unparsed_records.size()) {
    f.reportError("Error: there is no unparsed record number " + std::to_string(index) +
                  " in NIST file.");
    return 0;
  }
  const UnparsedRecord& r = f.unparsed_records[static_cast<std::size_t>(index - 1)];
  if (type) *type = r.type;
  if (idc) *idc = toIntOr(r.idc, -1);
  if (offset) *offset = static_cast<int>(r.offset);
  if (length) *length = static_cast<int>(r.length);
  return 1;
}

}  // namespace trelvo
