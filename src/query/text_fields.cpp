// Text field queries: a field's value, mnemonic and description by number
// or by mnemonic, their lengths, and a whole record as text lines.
#include <algorithm>
#include <string_view>

#include "platform/text.h"
#include "query/lookup.h"

namespace trelvo {

namespace {

std::string readRecord(int type) {
  return "\nUnable to Read " + layout::typeName(type) + " Record";
}

}  // namespace

const FieldTable* selectTable(NistFile& f, int type, int idc, Record** record) {
  if (layout::recordClass(type) == layout::RecordClass::Header) return &f.type1.table;
  RecordList* list = f.list(type);
  // Listed-only types not written as tagged records: present, never decoded.
  if (!list || (list->empty() && layout::recordClass(type) == layout::RecordClass::ListedOnly))
    return nullptr;
  Record* r = findRecordByIdc(f, type, idc);
  if (!r) {
    reportIdcNotFound(f, type, idc);
    return nullptr;
  }
  if (record) *record = r;
  return &r->table;
}

const std::string* findCell(NistFile& f, int type, int idc, int field, const char* name,
                            Column column, bool byName) {
  if (!entryAndTypeCheck(f, type)) return nullptr;
  Record* record = nullptr;
  const FieldTable* table = selectTable(f, type, idc, &record);
  if (!table) return nullptr;
  const std::string prefix = "Error: " + layout::typeName(type) + " record ";
  const int column_number = static_cast<int>(column);
  if (field != -1 || !byName) {
    if (field < 1 || (field >= table->rows() && !table->hasRowBeyond(field))) {
      f.reportError(prefix + "field number " + std::to_string(field) + " is invalid." +
                    readRecord(type));
      return nullptr;
    }
    return &table->cell(column_number, field);
  }
  const std::string_view wanted = name ? std::string_view(name) : std::string_view();
  const int row = table->dictionary().findCode(wanted);
  if (row >= 0) return &table->cell(column_number, row);
  if (column == Column::Value) {
    const int finger = layout::fingerPositionIndex(type, wanted);
    if (finger >= 0)
      return &static_cast<BinaryImageRecord*>(record)->fgp[static_cast<std::size_t>(finger)];
  }
  f.reportError(prefix + "with name " + std::string(wanted) + " was not found in NIST file." +
                readRecord(type));
  return nullptr;
}

namespace {

const std::string* exportText(NistFile& f, int type, int idc) {
  Record* record = nullptr;
  const FieldTable* table = selectTable(f, type, idc, &record);
  if (!table) return nullptr;
  // The fingerprint of a minutiae record carries the same IDC (its IDC as a
  // number, 0 when it is not one), as for its binary field.
  if (layout::recordClass(type) == layout::RecordClass::Minutiae &&
      !fingerprintRecordFor(f, toIntOr(record->idc, 0))) {
    f.reportError("Error: " + layout::typeName(type) +
                  " record with supplied IDC (Image Designation Character) = " +
                  std::to_string(idc) + " number was not found in NIST file." + readRecord(type));
    return nullptr;
  }
  std::string out;
  auto line = [&](int row) {
    out += table->cell(static_cast<int>(Column::Code), row);
    out += ',';
    out += table->cell(static_cast<int>(Column::Value), row);
    out += "\r\n";
  };
  for (int row = 1; row < table->rows(); ++row) line(row);
  // Then the fields beyond the dictionary's rows, by number.
  for (int row = table->nextValueRow(table->rows() - 1); row > 0; row = table->nextValueRow(row))
    line(row);
  // Each record keeps its own text until the next parse; asking again keeps
  // the text handed out before unless the record changed in place since.
  std::string& kept = f.export_texts[static_cast<const void*>(table)];
  if (kept != out) kept = std::move(out);
  return &kept;
}

}  // namespace

const char* exportRecord(NistFile& f, int type, int idc) {
  if (!entryAndTypeCheck(f, type)) return nullptr;
  const std::string* text = exportText(f, type, idc);
  return text ? text->c_str() : nullptr;
}

int nextFieldNumber(NistFile& f, int type, int idc, int field) {
  if (!entryAndTypeCheck(f, type)) return 0;
  const FieldTable* table = selectTable(f, type, idc, nullptr);
  if (!table) return 0;
  const int next = table->nextValueRow(std::max(field, 0));
  return next > 0 ? next : 0;
}

int exportRecordSize(NistFile& f, int type, int idc) {
  if (!entryAndTypeCheck(f, type)) return 0;
  const std::string* text = exportText(f, type, idc);
  return text ? static_cast<int>(text->size()) : 0;
}

}  // namespace trelvo
