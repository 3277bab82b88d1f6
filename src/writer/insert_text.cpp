// InsertRecordTxtField: setting one text field of any record type, creating
// a Type-2 record for an IDC the file does not list yet, and writing the
// header fields of the binary records in place.
#include <string_view>

#include "layout/edits.h"
#include "platform/text.h"
#include "query/lookup.h"
#include "reader/parsers.h"
#include "reader/tag_reader.h"
#include "writer/writer.h"

namespace trelvo::writer {

namespace {

std::string numberIsInvalid(int type, int field) {
  return "Error: " + layout::typeName(type) + " record with supplied record_field_number " +
         std::to_string(field) + " number is invalid.\nUnable to Insert Type" +
         std::to_string(type) + " Record";
}

std::string nameNotFound(int type, std::string_view name) {
  return "Error: " + layout::typeName(type) + " record with name " + std::string(name) +
         " was not found in NIST file.\nUnable to Insert Type" + std::to_string(type) + " Record";
}

int setType1Field(NistFile& f, int field, std::string_view name, std::string_view value) {
  auto invalid = [&f](int n) {
    f.reportError("Error: Type-1 record with record_field_number = " + std::to_string(n) +
                  " is invalid.\nUnable to Insert Type-1 Record");
    return 0;
  };
  int n = field;
  if (field == -1) {
    n = -1;
    const Dictionary& d = f.type1.table.dictionary();
    for (int row = 1; row < d.rows(); ++row)
      if (d.code(row) == name) {
        n = row;
        break;
      }
    if (n == -1) {
      f.reportError("Error: Type-1 record with name " + std::string(name) +
                    " was not found in NIST file.\nUnable to Insert Type1 Record");
      return 0;
    }
  }
  if (!layout::isSettableType1Field(n)) return invalid(n);
  return SetTaggedField(f, viewOf(f.type1), n, value);
}

// A field of an existing tagged record, by number or by name.
int resolveField(NistFile& f, const Record& record, int field, std::string_view name, int lowest) {
  // The message names the number passed (-1 for a name), not the row found.
  const int passed = field;
  if (field == -1) {
    const int row = record.table.dictionary().findCode(name);
    if (row < 0) {
      f.reportError(nameNotFound(record.type, name));
      return -1;
    }
    field = row;
  }
  if (field < lowest || field >= record.table.rows()) {
    f.reportError(numberIsInvalid(record.type, passed));
    return -1;
  }
  return field;
}

int setTaggedRecordField(NistFile& f, int type, int idc, int field, std::string_view name,
                         std::string_view value) {
  Record* record = findRecordByIdc(f, type, idc);
  if (!record) {
    reportIdcNotFound(f, type, idc);
    return 0;
  }
  const int n = resolveField(f, *record, field, name, layout::kLowestSettableField);
  if (n < 0) return 0;
  return SetTaggedField(f, viewOf(static_cast<const TaggedRecord&>(*record)), n, value);
}

int createType2Record(NistFile& f, int idc, int field, std::string_view name,
                      std::string_view value, bool exactIdc) {
  const Dictionary& d = *layout::dictionaryFor(2);
  int n = field;
  if (field == -1) {
    n = d.findCode(name);
    if (n < 0) {
      f.reportError(nameNotFound(2, name));
      return 0;
    }
  }
  if (n < layout::kLowestFieldOfNewRecord || n >= d.rows()) {
    f.reportError(numberIsInvalid(2, field));
    return 0;
  }
  if (exactIdc && idc < 0) {
    f.reportError("Error: IDC " + std::to_string(idc) + " is out of range for a Type-2 record");
    return 0;
  }
  const std::optional<NewEntry> entry = AddCntEntry(f, 2, idc, exactIdc ? idc : -1);
  if (!entry) return 0;  // listed after all: the caller looked first
  const std::string idcText = IdcText(f, entry->idc);
  const std::string lenTag = TagText(f, 2, layout::kLenRow);
  const std::string body = std::string(1, GS) + TagText(f, 2, layout::kIdcRow) + idcText + GS +
                           TagText(f, 2, n) + std::string(value) + FS;
  const std::int64_t len = newRecordLength(static_cast<std::int64_t>(lenTag.size() + body.size()));
  if (!AppendRecord(f, 2, lenTag + decimal(len) + body, entry->cnt)) return 0;
  return entry->idc;
}

int setType2Field(NistFile& f, int idc, int field, std::string_view name, std::string_view value,
                  bool exactIdc) {
  const bool listed = cntLists(f.type1.table.value(layout::type1::kCntRow), 2, idc);
  // With `exactIdc` the record is the one every lookup finds by the IDC,
  // also when the CNT lists it under another; creating a second record with
  // its IDC would leave the edit where no lookup sees it.
  if (exactIdc ? findRecordByIdc(f, 2, idc) != nullptr : listed)
    return setTaggedRecordField(f, 2, idc, field, name, value) ? idc : 0;
  if (listed) {  // an entry whose record holds another IDC: nothing to edit or create
    reportIdcNotFound(f, 2, idc);
    return 0;
  }
  return createType2Record(f, idc, field, name, value, exactIdc);
}

// ---- Binary headers, written in place ----

const layout::HeaderPatch* selectPatch(int type, int field, std::string_view name) {
  for (const layout::HeaderPatch& p : layout::headerPatches(type))
    if (name == p.name || (p.number != 0 && field == p.number)) return &p;
  return nullptr;
}

int patchBinaryHeader(NistFile& f, int type, int idc, int field, std::string_view name,
                      std::string_view value) {
  auto* record = static_cast<BinaryImageRecord*>(findRecordByIdc(f, type, idc));
  if (!record) {
    reportIdcNotFound(f, type, idc);
    return 0;
  }
  const layout::HeaderPatch* patch = selectPatch(type, field, name);
  if (!patch) {
    f.reportError("Error: " + layout::typeName(type) +
                  " record supplied record_field_name or record_field_number is invalid");
    return 0;
  }
  const std::int64_t at = record->record_start + patch->offset;
  if (at < 0 || at + patch->size > f.length) return 0;  // the parser keeps only whole headers
  unsigned char* bytes = f.buffer.get() + at;
  const std::string text(value);
  switch (patch->kind) {
    case layout::HeaderPatch::Kind::Number: {
      const auto number = static_cast<std::uint32_t>(toIntOr(value, patch->fallback));
      for (int i = 0; i < patch->size; ++i)
        bytes[i] = static_cast<unsigned char>(number >> (8 * (patch->size - 1 - i)));
      record->table.setValue(patch->row, text);
      break;
    }
    case layout::HeaderPatch::Kind::AllPositions:
      bytes[0] = 0;
      for (int i = 1; i < patch->size; ++i) bytes[i] = 255;
      break;
    case layout::HeaderPatch::Kind::OnePosition: {
      bytes[0] = static_cast<unsigned char>(toIntOr(value, patch->fallback));
      record->fgp[static_cast<std::size_t>(patch->position - 1)] = text;
      std::string joined;
      for (std::size_t i = 0; i < record->fgp.size(); ++i)
        joined += (i ? "," : "") + record->fgp[i];
      record->table.setValue(patch->row, joined);
      break;
    }
    case layout::HeaderPatch::Kind::CharacterCodes:
      // Characters past the end of a shorter value leave their bytes 0.
      for (int i = 0; i < patch->size; ++i)
        bytes[i] = i < static_cast<int>(value.size())
                       ? static_cast<unsigned char>(
                             static_cast<unsigned char>(value[static_cast<std::size_t>(i)]) - 48)
                       : 0;
      record->table.setValue(patch->row, text);
      break;
  }
  return 1;
}

}  // namespace

int insertTextField(NistFile& f, int type, int idc, int field, const char* nameText,
                    const char* valueText) {
  return insertTextField(f, type, idc, field, std::string_view(nameText ? nameText : ""),
                         std::string_view(valueText ? valueText : ""));
}

int insertTextField(NistFile& f, int type, int idc, int field, std::string_view name,
                    std::string_view value, bool exactIdc) {
  if (!f.entryCheck()) return 0;
  if (layout::recordClass(type) != layout::RecordClass::TaggedText && !typePresent(f, type)) {
    reportTypeNotFound(f, type);
    return 0;
  }
  if (!typePresent(f, 1)) {  // the walk found no Type-1 record: there is no CNT to keep
    reportTypeNotFound(f, 1);
    return 0;
  }
  const layout::RecordClass kind = layout::recordClass(type);
  using layout::RecordClass;
  if ((kind == RecordClass::Header || kind == RecordClass::TaggedText ||
       kind == RecordClass::Minutiae || kind == RecordClass::TaggedImage) &&
      value.size() > static_cast<std::size_t>(kMaxValueLength)) {
    // The reader takes at most that many bytes of a value: a longer one
    // would leave the record unreadable from this field on.
    f.reportError("Error: " + layout::typeName(type) + " record field value of " +
                  std::to_string(value.size()) + " bytes is longer than " +
                  std::to_string(kMaxValueLength) + " bytes.\nUnable to Insert Type" +
                  (kind == RecordClass::Header ? "-" : "") + std::to_string(type) + " Record");
    return 0;
  }
  switch (kind) {
    case RecordClass::Header:
      return setType1Field(f, field, name, value);
    case RecordClass::TaggedText:
      return setType2Field(f, idc, field, name, value, exactIdc);
    case RecordClass::Minutiae:
    case RecordClass::TaggedImage:
      return setTaggedRecordField(f, type, idc, field, name, value);
    case RecordClass::BinaryImage:
      return patchBinaryHeader(f, type, idc, field, name, value);
    case RecordClass::ListedOnly:
    case RecordClass::Unknown:
      break;
  }
  f.reportError("Error: record_type_number = " + std::to_string(type) + "is not supported");
  return 0;
}

}  // namespace trelvo::writer
