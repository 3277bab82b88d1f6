// Loads arbitrary bytes as a transaction and then asks every question a
// host can ask about what was parsed.
#include <Trelvo.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace {

// Types 0 to 18 and 99 are tried; a type is queried only when CheckIfRecordTypeExists reports it,
// so types absent from the input add no work.
const int kTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 99};
// Each of these names is passed, with every field number, to the readers that take a name, so
// number and name reach the library in pairings that do and do not match.
const char* const kNames[] = {"LEN", "IDC", "FGP", "FGP1", "FGP6", "CGA", "HLL", "Code", "", "NAM"};

// strlen reads every byte up to the terminator, and the volatile store keeps the call from being
// optimised away; the size argument is taken but never compared with the length.
void touch(const char* text, int size) {
  if (!text) return;
  volatile std::size_t n = std::strlen(text);
  (void)n;
  (void)size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The static is initialised only once per process, so error reports are switched off before the
  // first load and the call is not repeated; the comparison result is kept only to give the static
  // a value.
  static bool quiet = SetTrelvoErrorReportMode(0) == 1;
  (void)quiet;
  // The result of the load is ignored: the queries below run whether or not parsing succeeded.
  ReadNISTFromMemory(reinterpret_cast<const char*>(data), static_cast<int>(size));
  for (int type : kTypes) {
    if (!CheckIfRecordTypeExists(type)) continue;
    const int count = ReadNumberOfRecords(type);
    // Indexes run from 0 to count + 1, so two indexes past the reported count are asked as well;
    // for a count of 2, i takes 0, 1, 2 and 3.
    for (int i = 0; i <= count + 1; ++i) {
      // Type-1 records are addressed with IDC 0; every other type looks its IDC up from the index.
      const int idc = type == 1 ? 0 : ReadIDCofRecord(type, i);
      // Field numbers include negatives, zero, common low fields and values on both sides of 999
      // and 16384.
      for (int field : {-1, 0, 1, 2, 3, 4, 6, 7, 8, 11, 12, 13, 998, 999, 16383, 16384}) {
        for (const char* name : kNames) {
          touch(ReadRecordTxtField(type, idc, field, name),
                ReadSizeOfRecordTxtField(type, idc, field, name));
          touch(ReadRecordTxtFieldDescription(type, idc, field, name),
                ReadSizeOfRecordTxtFieldDescription(type, idc, field, name));
          ReadSizeOfRecordTxtFieldName(type, idc, field, name);
        }
        touch(ReadRecordTxtFieldName(type, idc, field), 0);
      }
      touch(ReadRecordExportedTxtFields(type, idc), ReadSizeOfRecordExportedTxtFields(type, idc));
      const unsigned char* bytes = ReadRecordBinaryField(type, idc);
      const int length = ReadSizeOfRecordBinaryField(type, idc);
      if (bytes && length > 0) {
        volatile unsigned char sum = 0;
        // Every byte of the binary field is read into a volatile sum, so the whole reported length
        // is touched.
        for (int k = 0; k < length; ++k) sum = static_cast<unsigned char>(sum + bytes[k]);
      }
    }
  }
  // Reloading from the library's own buffer must work too.
  if (unsigned char* own = ReadNISTByteArray())
    ReadNISTFromMemory(reinterpret_cast<const char*>(own), ReadSizeOfNISTByteArray());
  return 0;
}
