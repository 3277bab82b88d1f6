// Exported queries: inventory, text fields and binary fields.
#include "api/export.h"
#include "image/binary_field.h"
#include "query/lookup.h"

using namespace trelvo;

namespace {

// A field that findCell does not find comes back as nullptr here. Otherwise the pointer refers to
// the string of the cell it found.
const char* text(const std::string* cell) { return cell ? cell->c_str() : nullptr; }
// A missing cell reads as size 0, which is the same value guarded falls back to.
int size(const std::string* cell) { return cell ? static_cast<int>(cell->size()) : 0; }

}  // namespace

extern "C" {

// All exports in this file work on moduleFile(), so they answer about whatever file was loaded
// last.
int CheckIfRecordTypeExists(int recordType) {
  return guarded<int>(0,
                      [&]() -> int { return checkIfRecordTypeExists(moduleFile(), recordType); });
}

int ReadNumberOfRecords(int recordType) {
  return guarded<int>(0, [&]() -> int { return numberOfRecords(moduleFile(), recordType); });
}

// Forwards index unchanged to idcOfRecord. Any range check on index belongs to that function.
int ReadIDCofRecord(int recordType, int index) {
  return guarded<int>(0, [&]() -> int { return idcOfRecord(moduleFile(), recordType, index); });
}

int ReadNumberOfUnparsedRecords(void) {
  return guarded<int>(0, [&]() -> int { return numberOfUnparsedRecords(moduleFile()); });
}

// The four output pointers are passed through to unparsedRecordInfo as they are.
int ReadUnparsedRecordInfo(int index, int* recordType, int* idc, int* offset, int* length) {
  return guarded<int>(0, [&]() -> int {
    return unparsedRecordInfo(moduleFile(), index, recordType, idc, offset, length);
  });
}

// Reads the Value column of the field given by fieldNumber and name. The last findCell argument
// here is true, and ReadSizeOfRecordTxtField passes the same arguments, so both calls describe one
// cell.
const char* ReadRecordTxtField(int recordType, int idc, int fieldNumber, const char* name) {
  return guarded<const char*>(nullptr, [&]() -> const char* {
    return text(findCell(moduleFile(), recordType, idc, fieldNumber, name, Column::Value, true));
  });
}

int ReadSizeOfRecordTxtField(int recordType, int idc, int fieldNumber, const char* name) {
  return guarded<int>(0, [&]() -> int {
    return size(findCell(moduleFile(), recordType, idc, fieldNumber, name, Column::Value, true));
  });
}

// Returns what nextFieldNumber gives for fieldNumber in that record, and 0 when guarded falls
// back.
int ReadNextRecordTxtFieldNumber(int recordType, int idc, int fieldNumber) {
  return guarded<int>(0, [&]() -> int {
    return nextFieldNumber(moduleFile(), recordType, idc, fieldNumber);
  });
}

// Reads the Code column but passes no name and false to findCell. ReadSizeOfRecordTxtFieldName
// passes name and true, so the two calls can look up different cells.
const char* ReadRecordTxtFieldName(int recordType, int idc, int fieldNumber) {
  return guarded<const char*>(nullptr, [&]() -> const char* {
    return text(findCell(moduleFile(), recordType, idc, fieldNumber, nullptr, Column::Code, false));
  });
}

int ReadSizeOfRecordTxtFieldName(int recordType, int idc, int fieldNumber, const char* name) {
  return guarded<int>(0, [&]() -> int {
    return size(findCell(moduleFile(), recordType, idc, fieldNumber, name, Column::Code, true));
  });
}

// Same lookup as ReadRecordTxtField, but it reads the Description column.
// ReadSizeOfRecordTxtFieldDescription passes the same arguments.
const char* ReadRecordTxtFieldDescription(int recordType, int idc, int fieldNumber,
                                          const char* name) {
  return guarded<const char*>(nullptr, [&]() -> const char* {
    return text(
        findCell(moduleFile(), recordType, idc, fieldNumber, name, Column::Description, true));
  });
}

int ReadSizeOfRecordTxtFieldDescription(int recordType, int idc, int fieldNumber,
                                        const char* name) {
  return guarded<int>(0, [&]() -> int {
    return size(
        findCell(moduleFile(), recordType, idc, fieldNumber, name, Column::Description, true));
  });
}

// Returns exportRecord's text for the record. ReadSizeOfRecordExportedTxtFields gives its size
// from a separate call.
const char* ReadRecordExportedTxtFields(int recordType, int idc) {
  return guarded<const char*>(
      nullptr, [&]() -> const char* { return exportRecord(moduleFile(), recordType, idc); });
}

int ReadSizeOfRecordExportedTxtFields(int recordType, int idc) {
  return guarded<int>(0, [&]() -> int { return exportRecordSize(moduleFile(), recordType, idc); });
}

// The returned pointer carries no length, so callers pair it with ReadSizeOfRecordBinaryField for
// the same recordType and idc.
unsigned char* ReadRecordBinaryField(int recordType, int idc) {
  return guarded<unsigned char*>(
      nullptr, [&]() -> unsigned char* { return binaryField(moduleFile(), recordType, idc); });
}

int ReadSizeOfRecordBinaryField(int recordType, int idc) {
  return guarded<int>(0, [&]() -> int { return binaryFieldSize(moduleFile(), recordType, idc); });
}

}  // extern "C"

TRELVO_ALIAS(int, CheckIfRecordTypeExists, (int))
TRELVO_ALIAS(int, ReadNumberOfRecords, (int))
TRELVO_ALIAS(int, ReadIDCofRecord, (int, int))
TRELVO_ALIAS(int, ReadNumberOfUnparsedRecords, (void))
TRELVO_ALIAS(int, ReadUnparsedRecordInfo, (int, int*, int*, int*, int*))
TRELVO_ALIAS(const char*, ReadRecordTxtField, (int, int, int, const char*))
TRELVO_ALIAS(int, ReadSizeOfRecordTxtField, (int, int, int, const char*))
TRELVO_ALIAS(const char*, ReadRecordTxtFieldName, (int, int, int))
TRELVO_ALIAS(int, ReadSizeOfRecordTxtFieldName, (int, int, int, const char*))
TRELVO_ALIAS(const char*, ReadRecordTxtFieldDescription, (int, int, int, const char*))
TRELVO_ALIAS(int, ReadSizeOfRecordTxtFieldDescription, (int, int, int, const char*))
TRELVO_ALIAS(int, ReadNextRecordTxtFieldNumber, (int, int, int))
TRELVO_ALIAS(const char*, ReadRecordExportedTxtFields, (int, int))
TRELVO_ALIAS(int, ReadSizeOfRecordExportedTxtFields, (int, int))
TRELVO_ALIAS(unsigned char*, ReadRecordBinaryField, (int, int))
TRELVO_ALIAS(int, ReadSizeOfRecordBinaryField, (int, int))
