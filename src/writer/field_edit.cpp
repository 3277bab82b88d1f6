// Removing a field, and setting or removing one subfield or item of a
// field: the finer edits of the handle interface, built on the same splice
// as every other field edit.
#include <string_view>
#include <vector>

#include "query/lookup.h"
#include "writer/writer.h"

namespace trelvo::writer {

namespace {

std::string cannot(int type, const std::string& what) {
  return "Error: " + layout::typeName(type) + " record " + what;
}

// The tagged record an edit names (the Type-1 record for type 1), with the
// type and IDC checks of the queries; null with the message reported.
const TaggedView* taggedRecord(NistFile& f, int type, int idc, TaggedView& view) {
  if (!entryAndTypeCheck(f, type)) return nullptr;
  const layout::RecordClass kind = layout::recordClass(type);
  if (kind == layout::RecordClass::Header) {
    view = viewOf(f.type1);
    return &view;
  }
  if (kind != layout::RecordClass::TaggedText && kind != layout::RecordClass::Minutiae &&
      kind != layout::RecordClass::TaggedImage) {
    f.reportError(cannot(type, "has no tagged fields to edit this way"));
    return nullptr;
  }
  Record* record = findRecordByIdc(f, type, idc);
  if (!record) {
    reportIdcNotFound(f, type, idc);
    return nullptr;
  }
  view = viewOf(static_cast<const TaggedRecord&>(*record));
  return &view;
}

const FieldTable& tableOf(NistFile& f, int type, int idc) {
  if (layout::recordClass(type) == layout::RecordClass::Header) return f.type1.table;
  return findRecordByIdc(f, type, idc)->table;
}

// The field number an edit names, by number or by mnemonic; -1 with the
// message reported when there is none.
int fieldNumber(NistFile& f, const FieldTable& table, int type, int field, std::string_view name) {
  if (field == -1) {
    const int row = table.dictionary().findCode(name);
    if (row < 1) {
      f.reportError(cannot(type, "with name " + std::string(name) + " was not found."));
      return -1;
    }
    return row;
  }
  if (field < 1 || field >= table.rows()) {
    f.reportError(cannot(type, "field number " + std::to_string(field) + " is invalid."));
    return -1;
  }
  return field;
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(separator, from);
    parts.emplace_back(text.substr(from, at == std::string_view::npos ? text.npos : at - from));
    if (at == std::string_view::npos) return parts;
    from = at + 1;
  }
}

std::string join(const std::vector<std::string>& parts, char separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace

int deleteField(NistFile& f, int type, int idc, int field, std::string_view name) {
  TaggedView view{};
  const TaggedView* record = taggedRecord(f, type, idc, view);
  if (!record) return 0;
  const int n = fieldNumber(f, tableOf(f, type, idc), type, field, name);
  if (n < 0) return 0;
  const layout::TypeLayout* layout = layout::typeLayout(type);
  if (n <= layout::kIdcRow || (layout && n == layout->image_field) ||
      (type == 1 && n == layout::type1::kCntRow)) {
    f.reportError(cannot(type, "field " + std::to_string(n) + " cannot be deleted."));
    return 0;
  }
  if (!record->offsets->has(n)) {
    f.reportError(cannot(type, "has no field " + std::to_string(n) + "."));
    return 0;
  }
  Splice splice(f);
  if (!spliceFieldRemoval(f, splice, *record, n)) {
    f.reportError(cannot(type, "field " + std::to_string(n) + " cannot be deleted."));
    return 0;
  }
  if (!splice.commit()) return 0;
  reparse(f);
  return 1;
}

int setFieldPart(NistFile& f, int type, int idc, int field, std::string_view name, int subfield,
                 int item, std::string_view value, bool remove) {
  TaggedView view{};
  if (!taggedRecord(f, type, idc, view)) return 0;
  const FieldTable& table = tableOf(f, type, idc);
  const int n = fieldNumber(f, table, type, field, name);
  if (n < 0) return 0;
  if (subfield < 1 || item < 0) {
    f.reportError(cannot(type, "subfield " + std::to_string(subfield) + " item " +
                                   std::to_string(item) + " is invalid."));
    return 0;
  }
  const std::string current = table.value(n);
  std::vector<std::string> subfields =
      current.empty() ? std::vector<std::string>{} : split(current, RS);
  const auto s = static_cast<std::size_t>(subfield - 1);
  if (remove && s >= subfields.size()) {
    f.reportError(cannot(type, "field " + std::to_string(n) + " has no subfield " +
                                   std::to_string(subfield) + "."));
    return 0;
  }
  if (item == 0) {
    if (remove) {
      subfields.erase(subfields.begin() + static_cast<std::ptrdiff_t>(s));
    } else {
      if (subfields.size() <= s) subfields.resize(s + 1);
      subfields[s] = std::string(value);
    }
  } else {
    if (subfields.size() <= s) subfields.resize(s + 1);
    std::vector<std::string> items = split(subfields[s], US);
    const auto i = static_cast<std::size_t>(item - 1);
    if (remove) {
      if (i >= items.size() || (items.size() == 1 && items[0].empty())) {
        f.reportError(cannot(type, "field " + std::to_string(n) + " subfield " +
                                       std::to_string(subfield) + " has no item " +
                                       std::to_string(item) + "."));
        return 0;
      }
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      if (items.size() <= i) items.resize(i + 1);
      items[i] = std::string(value);
    }
    subfields[s] = join(items, US);
  }
  // The record found above by its IDC is the one written (a Type-2 IDC the
  // CNT does not list is not taken for a new record).
  return insertTextField(f, type, idc, n, std::string_view(), join(subfields, RS),
                         /*exactIdc=*/true);
}

}  // namespace trelvo::writer
