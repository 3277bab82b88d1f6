/*
 * Implements the life of one loaded file and its status. ensureInitialized runs once: it reads two
 * settings from the INI file and resets the file to empty. reportError, setOk and entryCheck keep
 * the last status text. clearRecords resets the state a parse starts from and advances
 * parse_count. findRecordByIdc answers IDC lookups from a per-slot index. That index is rebuilt
 * lazily whenever the parse count, the list size or the first record differ from when it was
 * built.
 */
#include "model/nist_file.h"

#include "platform/platform.h"
#include "platform/text.h"

namespace trelvo {

namespace {

constexpr const char* kOk = "OK. No error";
constexpr const char* kNoFile =
    "Error: NIST file is not yet created or read.\nPlease create or read NIST file at first.";

}  // namespace

RecordList* NistFile::list(int type) {
  const int slot = layout::listSlot(type);
  return slot < 0 ? nullptr : &lists[static_cast<std::size_t>(slot)];
}

// Shares the non-const lookup; the result is handed back as const.
const RecordList* NistFile::list(int type) const { return const_cast<NistFile*>(this)->list(type); }

HeapBytes NistFile::allocateBytes(std::size_t size) const {
  // A host allocator counts only when its allocate function is set. The deleter gets the same
  // host, so the block goes back to the allocator that gave it.
  const platform::HostAllocator* host = host_allocator.allocate ? &host_allocator : nullptr;
  return HeapBytes(platform::allocateBuffer(size, host), FreeDeleter{host});
}

void NistFile::setAllRebuildFlags(std::int32_t value) { rebuild.fill(value); }

void NistFile::ensureInitialized() {
  if (initialized) return;
  const std::string ini = platform::folderOf(platform::moduleFileName()) + "Trelvo.ini";
  setting_type1_two_digit = 0;
  setting_idc_two_digit = 0;
  // Without the INI file both settings stay 0.
  if (platform::fileExists(ini)) {
    platform::IniFile file(ini);
    setting_type1_two_digit = file.readInteger("Trelvo", "type1_record_1_01", 0);
    setting_idc_two_digit = file.readInteger("Trelvo", "type1_record_1_01_IDC_double_digit", 0);
  }
  error_report_mode = 1;
  last_error_message = kOk;
  buffer.reset();
  length = 0;
  type1.table = FieldTable(layout::dictionaryFor(1));
  for (auto& l : lists) l.clear();
  setAllRebuildFlags(1);
  initialized = true;
}

void NistFile::reportError(const std::string& text) {
  if (error_report_mode == 1) platform::showMessageBox("Trelvo Error", text);
  last_error_message = text;
}

void NistFile::setOk() { last_error_message = kOk; }

bool NistFile::entryCheck() {
  if (!hasFile()) {
    reportError(kNoFile);
    return false;
  }
  setOk();
  return true;
}

void NistFile::clearRecords() {
  for (std::size_t slot = 0; slot < lists.size(); ++slot) {
    const int type = layout::kListTypes[slot];
    // Only the types flagged for rebuild lose their records and decoded-image flags. The other
    // lists keep them across the parse.
    if (rebuild[static_cast<std::size_t>(type)] == 1) {
      lists[slot].clear();
      images_decoded[static_cast<std::size_t>(type)] = 0;
    }
  }
  // A new parse_count makes every IdcIndex built before it stale.
  ++parse_count;
  type_present.fill(0);
  refill_index.fill(0);
  type1.table.clearValues(/*keepHeader=*/false);
  type1.offsets.clear();
  type1.len = 0;
  type1.record_start = type1.record_end = 0;
  last_record_idc.clear();
  unparsed_records.clear();
  export_texts.clear();
  forgetIdcIndex();
  last_binary_field = BinaryFieldMemo{};
  try_to_decode_binary_field = 1;
}

void NistFile::forgetIdcIndex() {
  for (IdcIndex& index : idc_index) index = IdcIndex{};
}

int idcNumber(const std::string& idcText) { return toIntOr(idcText, 1); }

Record* findRecordByIdc(const NistFile& f, int type, int idc) {
  const int slot = layout::listSlot(type);
  if (slot < 0) return nullptr;
  const RecordList& list = f.lists[static_cast<std::size_t>(slot)];
  NistFile::IdcIndex& index = f.idc_index[static_cast<std::size_t>(slot)];
  const void* first = list.empty() ? nullptr : list.front().get();
  // Any change rebuilds the index: a new parse, records added or removed (the size differs), or a
  // replaced front record.
  if (index.parse != f.parse_count || index.size != list.size() || index.first != first) {
    index.by_idc.clear();
    for (const auto& record : list) {
      ++f.idc_reads;
      // emplace never overwrites, so if two records both have IDC 3, the earlier one in the list
      // answers.
      index.by_idc.emplace(idcNumber(record->idc), record.get());  // the first one stays
    }
    index.parse = f.parse_count;
    index.size = list.size();
    index.first = first;
  }
  const auto found = index.by_idc.find(idc);
  return found == index.by_idc.end() ? nullptr : found->second;
}

}  // namespace trelvo
