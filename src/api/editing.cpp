// Exported editing functions: new files, writing, text fields, image
// records, deletion.
#include "api/export.h"
#include "writer/writer.h"

using namespace trelvo;

extern "C" {

// Every exported function here edits the single file the module holds (`moduleFile()`), not a
// handle. `guarded` turns any exception into an error reported on that file. In that case the
// function returns 0, so the caller sees the same 0 whether the writer refused the edit or threw.
int CreateNewNISTFile(void) {
  return guarded<int>(0, [&]() -> int { return writer::createNewFile(moduleFile()); });
}

int WriteNISTToFile(const char* path) {
  return guarded<int>(0, [&]() -> int { return writer::writeFile(moduleFile(), path); });
}

int InsertRecordTxtField(int recordType, int idc, int fieldNumber, const char* fieldName,
                         const char* value) {
  return guarded<int>(0, [&]() -> int {
    return writer::insertTextField(moduleFile(), recordType, idc, fieldNumber, fieldName, value);
  });
}

// The bytes are passed to the writer reinterpreted as unsigned, with `size` unchanged. The
// compression name, compression code, width and height are forwarded exactly as the caller gave
// them.
int InsertRecordBinaryFieldFromMemory(int recordType, int idc, const char* data, int size,
                                      const char* compressionName, int compressionCode, int width,
                                      int height) {
  return guarded<int>(0, [&]() -> int {
    return writer::insertBinaryField(moduleFile(), recordType, idc,
                                     reinterpret_cast<const unsigned char*>(data), size,
                                     compressionName, compressionCode, width, height);
  });
}

int InsertRecordBinaryFieldFromFile(int recordType, int idc, const char* path) {
  return guarded<int>(0, [&]() -> int {
    return writer::insertBinaryFieldFromFile(moduleFile(), recordType, idc, path);
  });
}

int DeleteRecord(int recordType, int idc) {
  return guarded<int>(0,
                      [&]() -> int { return writer::deleteRecord(moduleFile(), recordType, idc); });
}

}  // extern "C"

// Each alias repeats the return type and parameter types of one exported function above. A change
// to any signature must be made in both places.
TRELVO_ALIAS(int, CreateNewNISTFile, (void))
TRELVO_ALIAS(int, WriteNISTToFile, (const char*))
TRELVO_ALIAS(int, InsertRecordTxtField, (int, int, int, const char*, const char*))
TRELVO_ALIAS(int, InsertRecordBinaryFieldFromMemory,
             (int, int, const char*, int, const char*, int, int, int))
TRELVO_ALIAS(int, InsertRecordBinaryFieldFromFile, (int, int, const char*))
TRELVO_ALIAS(int, DeleteRecord, (int, int))
