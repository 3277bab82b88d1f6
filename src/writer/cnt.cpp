// The Type-1 CNT field: reading its entries, listing a new record, leaving
// out a deleted one, and appending a record in the same rebuild.
#include "layout/edits.h"
#include "platform/text.h"
#include "query/lookup.h"
#include "writer/writer.h"

namespace trelvo::writer {

bool cntLists(std::string_view cnt, int type, int idc) {
  for (const CntEntry& e : readCnt(cnt))
    if (e.type() == type && e.idc() == idc) return true;
  return false;
}

namespace {

const std::string& cntOf(const NistFile& f) { return f.type1.table.value(layout::type1::kCntRow); }

void reportUnknown(NistFile& f, const CntEntry& e) {
  f.reportError("Error: Unknown Record Type (" + e.type_text + ") found in NIST file.");
}

// A type the library neither knows nor read generic tagged records of.
bool unknownType(const NistFile& f, int type) {
  return !layout::isKnownType(type) && !typePresent(f, type);
}

// "1" US the number of records listed, then each listed record. The count
// is the number of entries written, so a count the file had wrong is put
// right. Entries of unknown types are reported and kept: their records are
// still in the file.
std::string writeCnt(const std::vector<std::string>& listed) {
  std::string out = "1";
  out += US;
  out += decimal(static_cast<std::int64_t>(listed.size()));
  for (const std::string& e : listed) {
    out += RS;
    out += e;
  }
  return out;
}

std::string entryText(const std::string& type, const std::string& idc) { return type + US + idc; }

}  // namespace

int NextNewIdc(const NistFile& f) {
  bool seen = false;
  std::int64_t largest = 0;
  for (const CntEntry& e : readCnt(cntOf(f)))
    if (layout::choosesNewIdc(e.type())) {
      largest = seen ? std::max<std::int64_t>(largest, e.idc()) : e.idc();
      seen = true;
    }
  return seen ? static_cast<int>(largest + 1) : 0;
}

bool IdcFree(const NistFile& f, int type, int idc) {
  return !cntLists(cntOf(f), type, idc) && findRecordByIdc(f, type, idc) == nullptr;
}

std::optional<NewEntry> AddCntEntry(NistFile& f, int type, int idc, int chosenIdc) {
  const std::vector<CntEntry> entries = readCnt(cntOf(f));
  for (const CntEntry& e : entries)
    if (e.type() == type && e.idc() == idc) return std::nullopt;
  std::vector<std::string> listed;
  for (const CntEntry& e : entries) {
    const int t = e.type();
    if (layout::recordClass(t) == layout::RecordClass::Header) continue;  // written anew
    if (unknownType(f, t)) {
      reportUnknown(f, e);
      listed.push_back(entryText(e.type_text, e.idc_text));
      continue;
    }
    std::string idcText = e.idc_text;
    const auto number = parseInt(e.idc_text);
    if (f.setting_idc_two_digit == 1 && number && *number < 10) idcText = IdcText(f, *number);
    listed.push_back(entryText(e.type_text, idcText));
  }
  const int newIdc = chosenIdc >= 0 ? chosenIdc : NextNewIdc(f);
  listed.push_back(entryText(decimal(type), IdcText(f, newIdc)));
  return NewEntry{newIdc, writeCnt(listed)};
}

std::optional<std::string> RemoveCntEntry(NistFile& f, int type, std::size_t ordinal) {
  std::vector<std::string> listed;
  std::size_t ofType = 0;
  bool found = false;
  for (const CntEntry& e : readCnt(cntOf(f))) {
    const int t = e.type();
    if (layout::recordClass(t) == layout::RecordClass::Header) continue;
    if (unknownType(f, t)) reportUnknown(f, e);
    if (t == type && !found && ofType++ == ordinal) {
      found = true;
      continue;
    }
    listed.push_back(entryText(e.type_text, e.idc_text));
  }
  if (!found) return std::nullopt;
  return writeCnt(listed);
}

int AppendRecord(NistFile& f, int type, const std::string& recordBytes, const std::string& newCnt) {
  Splice splice(f);
  if (!spliceField(f, splice, viewOf(f.type1), layout::type1::kCntRow, newCnt)) {
    f.reportError("Error: Type-1 record has no LEN field to rewrite");
    return 0;
  }
  splice.append(recordBytes);
  if (!splice.commit()) return 0;
  f.rebuild[static_cast<std::size_t>(type)] = 1;
  reparse(f);
  return 1;
}

}  // namespace trelvo::writer
