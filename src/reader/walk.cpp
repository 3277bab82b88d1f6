// The record walk: the header record first, then every record its CNT field
// lists, each handed to the parser of its type.
#include "layout/cnt.h"
#include "platform/text.h"
#include "reader/parsers.h"
#include "reader/tag_reader.h"

namespace trelvo {

namespace {

enum class Dispatch { Read, NothingRead, NotDecoded };

// The CNT entry the walk is at.
struct Entry {
  const std::string& type_text;
  const std::string& idc_text;
  std::size_t index;  // 1 for the first record after Type-1
};

// Reads the record at the cursor as a generic tagged record when its type
// has no layout of its own and it is a tagged record of that type that
// starts with its own LEN field and lies inside the buffer. False, with
// nothing moved, otherwise.
bool readGeneric(Cursor& c, int type) {
  if (!layout::isGenericTagged(type) || c.atEnd()) return false;
  const auto len = layout::leadingTaggedLen(c.data() + c.position, c.length() - c.position, type);
  if (!len) return false;
  parseGenericRecord(c, type, *len);
  return true;
}

// A record the walk could not read at all: where the walk stood (-1 when
// it had stopped before), its length unknown (0).
void notRead(Cursor& c, const Entry& entry, int type, bool stopped) {
  c.file.unparsed_records.push_back(
      {type, entry.idc_text, entry.index, stopped ? -1 : c.position, 0});
}

struct EntryOutcome {
  Dispatch dispatch;
  int result;
};

EntryOutcome dispatchEntry(Cursor& c, int t, const Entry& entry) {
  NistFile& f = c.file;
  auto present = [&f](int ty) { f.type_present[static_cast<std::size_t>(ty)] = 1; };
  using layout::RecordClass;
  switch (layout::recordClass(t)) {
    case RecordClass::Header:
      present(t);
      return {Dispatch::NothingRead, kRecordRead};
    case RecordClass::TaggedText:
      present(t);
      return {Dispatch::Read, parseType2(c)};
    case RecordClass::BinaryImage:
      present(t);
      return {Dispatch::Read, parseBinaryRecord(c, t)};
    case RecordClass::Minutiae:
      present(t);
      return {Dispatch::Read, parseType9(c)};
    case RecordClass::TaggedImage:
      present(t);
      return {Dispatch::Read, parseTaggedImageRecord(c, t)};
    case RecordClass::ListedOnly:
      // Present; written as a tagged record it is read as a generic one,
      // otherwise it is not decoded and the walk stops there.
      present(t);
      if (readGeneric(c, t)) return {Dispatch::Read, kRecordRead};
      return {Dispatch::NotDecoded, kRecordRead};
    case RecordClass::Unknown:
      break;
  }
  // A type without a layout, written as a tagged record: a generic record.
  if (readGeneric(c, t)) {
    present(t);
    return {Dispatch::Read, kRecordRead};
  }
  // Unknown or unreadable type (empty or not a number), not a tagged record
  // of its type: nothing is read and the next entry is parsed at the same
  // position.
  f.reportError("Error: Unknown Record Type (" + entry.type_text + ") found in NIST file.");
  notRead(c, entry, t, false);
  return {Dispatch::NothingRead, kRecordRead};
}

EntryOutcome parseEntry(Cursor& c, const Entry& entry) {
  NistFile& f = c.file;
  const auto type = parseInt(entry.type_text);
  const int t = type ? *type : -1;
  // Records of the type read so far: a parser that refused its record (a
  // cut header, a first field other than LEN) read none, and there is then
  // nothing to compare with the entry.
  const std::int32_t* records =
      layout::listSlot(t) >= 0 ? &f.refill_index.at(static_cast<std::size_t>(t)) : nullptr;
  const std::int32_t before = records ? *records : 0;
  EntryOutcome outcome = dispatchEntry(c, t, entry);
  if (outcome.dispatch == Dispatch::Read && (!records || *records == before))
    outcome.dispatch = Dispatch::NothingRead;
  return outcome;
}

// Handles one completed CNT entry; false when the walk must stop.
bool handleEntry(Cursor& c, const Entry& entry) {
  NistFile& f = c.file;
  const std::string& type_text = entry.type_text;
  const std::string& idc_text = entry.idc_text;
  const EntryOutcome outcome = parseEntry(c, entry);
  // The IDC check compares the entry with the record just read, so it only
  // applies when a record was read.
  if (outcome.dispatch == Dispatch::Read && outcome.result != kPastEnd &&
      toIntOr(idc_text, 0) != toIntOr(f.last_record_idc, 1)) {
    f.reportError(
        "Error: Record Type = " + type_text +
        " Image designation character (IDC) = " + f.last_record_idc +
        "\ndoes not match IDC specified in\nType-1 record File content (CNT) field where IDC = " +
        idc_text);
  }
  if (outcome.result != kRecordRead || outcome.dispatch == Dispatch::NotDecoded) {
    f.reportError("Error: unable to decode Record Type = " + type_text + ", IDC = " + idc_text +
                  "\nExiting..");
    if (outcome.dispatch != Dispatch::Read) notRead(c, entry, toIntOr(type_text, -1), false);
    return false;
  }
  return true;
}

}  // namespace

void parseNistBuffer(NistFile& f) {
  f.clearRecords();
  // Lookups made while the walk refills records must not outlive it.
  struct ForgetIndex {
    NistFile& f;
    ~ForgetIndex() { f.forgetIdcIndex(); }
  } forget{f};
  Cursor cursor(f);
  if (parseType1(cursor) != kRecordRead) {
    f.setAllRebuildFlags(0);
    return;
  }
  f.type_present[1] = 1;

  // The entries are read before any record is: no parser touches the
  // Type-1 table while the walk goes through them.
  const std::vector<layout::CntEntry> entries =
      layout::readCnt(f.type1.table.value(layout::type1::kCntRow));
  bool stopped = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry entry{entries[i].type_text, entries[i].idc_text, i};  // Type-1 is entry 0
    if (stopped) {
      notRead(cursor, entry, entries[i].type(), true);
    } else if (!handleEntry(cursor, entry)) {
      // The records after this one are not read: they are listed as such.
      stopped = true;
    }
  }
  // A walk that stopped early leaves the flags as they were (the caller
  // trims what was not refilled).
  if (!stopped) f.setAllRebuildFlags(0);
}

}  // namespace trelvo
