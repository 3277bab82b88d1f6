// NistFile: one loaded transaction file with everything that goes with it:
// its bytes, the record model parsed from them, the settings and the status
// of the last call. The reader, the queries and the binary-field access get
// the file they work on as a parameter and report their messages through
// it; only the exported-function layer knows the one module-wide instance.
#pragma once

#include <array>
#include <map>
#include <unordered_map>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "model/records.h"
#include "platform/allocator.h"
#include "platform/host_bitmap.h"

namespace trelvo {

// Releases a file buffer to the allocator it came from (the C heap unless
// the file has a host allocator).
struct FreeDeleter {
  const platform::HostAllocator* host = nullptr;
  void operator()(unsigned char* p) const { platform::releaseBuffer(p, host); }
};
using HeapBytes = std::unique_ptr<unsigned char[], FreeDeleter>;

struct Type1Record {
  FieldTable table;
  std::int32_t len = 0;
  std::int64_t record_start = 0;
  std::int64_t record_end = 0;
  FieldOffsets offsets;
};

// Memo of the last binary-field lookup. A failed lookup keeps its message,
// reported again whenever the memo answers.
struct BinaryFieldMemo {
  int type = -1;
  int idc = -1;
  const unsigned char* address = nullptr;
  std::int32_t length = 0;
  std::string failure;  // empty when the lookup reported nothing
};

using RecordList = std::vector<std::unique_ptr<Record>>;

// A record listed in the CNT that the walk stepped over without parsing it
// (a type the library does not read, or a listed-only type written as a
// tagged record). Its bytes stay in the buffer where it lies: rebuilds of
// the file copy them as they are and keep its CNT entry.
struct UnparsedRecord {
  int type;
  std::string idc;        // the IDC text of its CNT entry
  std::size_t cnt_entry;  // its CNT entry: 1 for the first record after Type-1
  std::int64_t offset;    // first byte in the buffer
  std::int64_t length;    // LEN: the record's bytes from `offset`
};

// Per-type flags and counters, indexed by record type (1 ... 99).
using TypeFlags = std::array<std::int32_t, 100>;

class NistFile {
 public:
  // The handles of the pictures handed to the host; declared first, so that
  // it outlives the records whose pictures it maps.
  BitmapHandleTable bitmap_handles;
  // The host's allocator of file buffers; unset: the C heap.
  platform::HostAllocator host_allocator;

  // A file buffer of `size` bytes from the file's allocator; null when it
  // refuses.
  HeapBytes allocateBytes(std::size_t size) const;

  HeapBytes buffer;
  std::int32_t length = 0;  // <= 0: no file

  Type1Record type1;
  std::array<RecordList, layout::kListTypes.size()> lists;
  TypeFlags type_present{};
  TypeFlags rebuild{};
  TypeFlags refill_index{};
  std::string last_record_idc;
  // Records stepped over, in file order.
  std::vector<UnparsedRecord> unparsed_records;

  // The text each record was last exported as (ReadRecordExportedTxtFields),
  // by record: a pointer handed out for one record stays valid while others
  // are exported, until the next parse (every load, new file and edit).
  std::map<const void*, std::string> export_texts;
  BinaryFieldMemo last_binary_field;

  // Per image record type: 1 once its images have been decoded
  // (ImagesDecoded). parse_count grows with every parse.
  TypeFlags images_decoded{};
  std::uint64_t parse_count = 0;

  // Largest picture a decode may build, in bytes of 24-bit pixels (3 per
  // pixel, padding not counted); the stated size is checked against it
  // before anything is allocated.
  static constexpr std::uint64_t kDefaultMaxImageBytes = std::uint64_t{1} << 28;
  std::uint64_t max_image_bytes = kDefaultMaxImageBytes;

  // Per list slot: the first record of each IDC number, built from the list
  // at the first lookup after it changed. `idc_reads` counts IDC texts read
  // as numbers (a measure of lookup work).
  struct IdcIndex {
    std::uint64_t parse = ~std::uint64_t{0};
    std::size_t size = 0;
    const void* first = nullptr;
    std::unordered_map<int, Record*> by_idc;
  };
  mutable std::array<IdcIndex, layout::kListTypes.size()> idc_index;
  mutable std::uint64_t idc_reads = 0;

  // Decoder diagnostics go to standard error (1) or nowhere (0).
  std::int32_t diagnostics_to_stderr = 1;
  // WriteNISTToFile replaces a target that its mode makes read-only (1) or
  // refuses it (0).
  std::int32_t replace_read_only_files = 0;

  std::int32_t setting_type1_two_digit = 0;
  std::int32_t setting_idc_two_digit = 0;
  std::int32_t try_to_decode_binary_field = 1;
  std::int32_t error_report_mode = 0;
  std::string last_error_message;
  bool initialized = false;

  bool hasFile() const { return length > 0; }
  const unsigned char* data() const { return buffer.get(); }

  // The record list of a type with a list; null for any other type.
  RecordList* list(int type);
  const RecordList* list(int type) const;
  void setAllRebuildFlags(std::int32_t value);

  // Runs the one-time initialisation (settings from the INI file next to
  // the module) if it has not run yet.
  void ensureInitialized();

  // The only error path: shows the message box in report mode 1 and stores
  // the text as the last status in every mode.
  void reportError(const std::string& text);
  void setOk();

  // Entry check of the query and edit functions: reports the "no file"
  // message and returns false when no file is present, else sets the status
  // to "OK. No error" and returns true.
  bool entryCheck();

  // Drops the IDC indexes: the next lookup of each type builds its own again.
  void forgetIdcIndex();

  // Frees the records of the types marked for rebuild and resets the state a
  // parse starts from.
  void clearRecords();
};

// First record of a type's list whose IDC as a number (1 when it is not a
// number) equals `idc`; null when there is none or the type has no list.
// Answered from the list's index, built once per parse.
Record* findRecordByIdc(const NistFile& f, int type, int idc);

// The IDC text of a record as a number for the record lookup.
int idcNumber(const std::string& idcText);

}  // namespace trelvo
