// The module's file, and the exported status and settings functions.
#include "api/export.h"

namespace trelvo {

// Every export reaches this one function-local static. It is constructed on the first call, and
// C++ runs that construction only once even if first calls overlap. It then lives until the
// program exits.
NistFile& moduleFile() {
  static NistFile file;
  return file;
}

}  // namespace trelvo

using namespace trelvo;

extern "C" {

// The file is initialised before the mode is stored. Any mode value is accepted as given, and 1 is
// returned.
int SetTrelvoErrorReportMode(int mode) {
  return guarded<int>(0, [&]() -> int {
    NistFile& f = moduleFile();
    f.ensureInitialized();
    f.error_report_mode = mode;
    return 1;
  });
}

// This export is not wrapped in guarded. The pointer stays valid only until last_error_message is
// next changed.
const char* ReadTrelvoLastErrorMessage(void) { return moduleFile().last_error_message.c_str(); }

// Follows the same order as SetTrelvoErrorReportMode: ensureInitialized first, then the value is
// stored unchanged.
int SetTrelvoTryToDecodeBinaryField(int value) {
  return guarded<int>(0, [&]() -> int {
    NistFile& f = moduleFile();
    f.ensureInitialized();
    f.try_to_decode_binary_field = value;
    return 1;
  });
}

// Gives nullptr when entryCheck fails; otherwise it returns the start of the file's byte buffer.
unsigned char* ReadNISTByteArray(void) {
  return guarded<unsigned char*>(nullptr, [&]() -> unsigned char* {
    NistFile& f = moduleFile();
    if (!f.entryCheck()) return nullptr;
    return f.buffer.get();
  });
}

// Gives 0 when entryCheck fails, the same value returned for an empty buffer.
int ReadSizeOfNISTByteArray(void) {
  return guarded<int>(0, [&]() -> int {
    NistFile& f = moduleFile();
    if (!f.entryCheck()) return 0;
    return f.length;
  });
}

// Only a positive value changes the limit. For example, SetTrelvoImageMemoryLimit(0) returns the
// current limit and leaves it unchanged.
long long SetTrelvoImageMemoryLimit(long long bytes) {
  return guarded<long long>(0, [&]() -> long long {
    NistFile& f = moduleFile();
    if (bytes > 0) f.max_image_bytes = static_cast<std::uint64_t>(bytes);
    return static_cast<long long>(f.max_image_bytes);
  });
}

// Stores 0 or 1 and returns the previous setting. For example, on = 5 stores 1. This flag decides
// where CreateHBITMAPfromRecordBinaryField sends its diagnostics.
int SetTrelvoDiagnosticsOutput(int on) {
  return guarded<int>(0, [&]() -> int {
    NistFile& f = moduleFile();
    const int before = f.diagnostics_to_stderr;
    f.diagnostics_to_stderr = on != 0 ? 1 : 0;
    return before;
  });
}

// Like SetTrelvoDiagnosticsOutput, it stores 0 or 1 and returns the previous value.
int SetTrelvoReplaceReadOnlyFiles(int allow) {
  return guarded<int>(0, [&]() -> int {
    NistFile& f = moduleFile();
    const int before = f.replace_read_only_files;
    f.replace_read_only_files = allow != 0 ? 1 : 0;
    return before;
  });
}

}  // extern "C"

TRELVO_ALIAS(long long, SetTrelvoImageMemoryLimit, (long long))
TRELVO_ALIAS(int, SetTrelvoDiagnosticsOutput, (int))
TRELVO_ALIAS(int, SetTrelvoReplaceReadOnlyFiles, (int))
TRELVO_ALIAS(int, SetTrelvoErrorReportMode, (int))
TRELVO_ALIAS(const char*, ReadTrelvoLastErrorMessage, (void))
TRELVO_ALIAS(int, SetTrelvoTryToDecodeBinaryField, (int))
TRELVO_ALIAS(unsigned char*, ReadNISTByteArray, (void))
TRELVO_ALIAS(int, ReadSizeOfNISTByteArray, (void))
