// The queries of the loaded file: which records it holds and the text of
// their fields. Each works on the file it is given and reports through it;
// the exported functions call them on the module's file.
#pragma once

#include <string>

#include "model/nist_file.h"

namespace trelvo {

// CheckIfRecordTypeExists without the entry check: the type's presence flag
// for the types the library knows, 0 for any other number.
int typePresent(const NistFile& f, int type);

// "Error: Record Type-N was not found in NIST file.\nUnable to Read Record"
void reportTypeNotFound(NistFile& f, int type);

// The entry check, then the presence of the record type (reported when it
// is absent): what every query by record type starts with.
bool entryAndTypeCheck(NistFile& f, int type);

// "Error: Type-N record with supplied IDC ... was not found ..."
void reportIdcNotFound(NistFile& f, int type, int idc);

// The fingerprint record that belongs to a Type-9 record of the given IDC
// number: the first record of that IDC of each finger-image type, a later
// type winning over an earlier one. Null when there is none.
Record* fingerprintRecordFor(const NistFile& f, int idc);

// --- inventory ---
int checkIfRecordTypeExists(NistFile& f, int type);
int numberOfRecords(NistFile& f, int type);
int idcOfRecord(NistFile& f, int type, int index);

// The records stepped over without parsing, in file order: their number, and
// the type, CNT IDC (-1 when empty), offset and length of record `index`
// (from 1); each pointer may be null.
int numberOfUnparsedRecords(NistFile& f);
int unparsedRecordInfo(NistFile& f, int index, int* type, int* idc, int* offset, int* length);

// --- text fields ---
// The table of the record a query names (its type known to be present):
// the Type-1 table, or that of the first record of the IDC (also given in
// *record when not null). Null, with the IDC message reported where it
// applies, when there is none.
const FieldTable* selectTable(NistFile& f, int type, int idc, Record** record);

enum class Column : int { Code = 0, Value = 1, Description = 2 };

// The text of one cell: by field number, or by name when the number is -1
// and names are allowed. Null on failure, with the message reported.
const std::string* findCell(NistFile& f, int type, int idc, int field, const char* name,
                            Column column, bool byName);

// The number of the first field after `field` that holds a value in the
// record (its rows and any field beyond them); 0 when there is none or on
// failure (reported).
int nextFieldNumber(NistFile& f, int type, int idc, int field);

// Every field of a record as "code,value\r\n" lines (every row of its
// dictionary, then the fields beyond them that hold a value), kept in the
// file's export text; null on failure.
const char* exportRecord(NistFile& f, int type, int idc);
int exportRecordSize(NistFile& f, int type, int idc);

}  // namespace trelvo
