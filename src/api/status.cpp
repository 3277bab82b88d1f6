// The module's file, and the exported status and settings functions.
#include "api/export.h"

namespace trelvo {

NistFile& moduleFile() {
  static NistFile file;
  return file;
}

}  // namespace trelvo

using namespace trelvo;

extern "C" {

int SetTrelvoErrorReportMode(int mode) {
  return guarded<int>(0, [&]() -> int {
    NistFile& f = moduleFile();
    f.ensureInitialized();
    f.error_report_mode = mode;
    return 1;
  });
}

const char* ReadTrelvoLastErrorMessage(void) { return moduleFile().last_error_message.c_str(); }

int SetTrelvoTryToDecodeBinaryField(int value) {
  return guarded<int>(0, [&]() -> int {
    NistFile& f = moduleFile();
    f.ensureInitialized();
    f.try_to_decode_binary_field = value;
    return 1;
  });
}

unsigned char* ReadNISTByteArray(void) {
  return guarded<unsigned char*>(nullptr, [&]() -> unsigned char* {
    NistFile& f = moduleFile();
    if (!f.entryCheck()) return nullptr;
    return f.buffer.get();
  });
}

int ReadSizeOfNISTByteArray(void) {
  return guarded<int>(0, [&]() -> int {
    NistFile& f = moduleFile();
    if (!f.entryCheck()) return 0;
    return f.length;
  });
}

}  // extern "C"

TRELVO_ALIAS(int, SetTrelvoErrorReportMode, (int))
TRELVO_ALIAS(const char*, ReadTrelvoLastErrorMessage, (void))
TRELVO_ALIAS(int, SetTrelvoTryToDecodeBinaryField, (int))
TRELVO_ALIAS(unsigned char*, ReadNISTByteArray, (void))
TRELVO_ALIAS(int, ReadSizeOfNISTByteArray, (void))
