// What the sub-commands share: loading a file through the library and
// reporting failures the way a command-line tool should.
#pragma once

#include <string>
#include <vector>

#include "transaction.h"

namespace trelvo_cli {

struct PngPixels;

// The picture of a record as the library hands it out, in `pixels`; false
// when it has none (the library's status then says why, or is "OK. No error"
// for a record without a picture).
bool recordPicture(int type, int idc, PngPixels& pixels);

// Every record type number, in the order the tool lists them.
const std::vector<int>& recordTypes();

// The bytes of a file, or of standard input for "-"; false after one line
// on stderr.
bool readInput(const std::string& path, std::string& bytes);

// Writes bytes to a file through a temporary file beside it (the file is
// replaced only once every byte is written), or to standard output for
// "-"; false after one line on stderr.
bool writeOutput(const std::string& path, const std::string& bytes);

// Writes a transaction file: through the library's WriteNISTToFile (which
// replaces the file only once every byte is written, and refuses special
// files and, without --force, read-only ones), or to standard output for
// "-". The bytes become the library's loaded file. False after one line on
// stderr.
bool writeTransaction(const std::string& path, const std::string& bytes);

// How the library writes tags and IDCs (its Trelvo.ini), found out from a
// new file; replaces the library's file.
tx::WriteSettings librarySettings();

// Loads bytes with the error box switched off; `name` names them in a
// failure's line.
bool loadBytes(const std::string& name, const std::string& bytes, std::string& status);

// Loads the file ("-": standard input) with the error box switched off. Returns false (after one
// line on stderr) when the file could not be loaded at all.
bool loadFile(const std::string& path, std::string& status);

// The name of the compression a binary record (Types 3 to 8) gives by
// number: "WSQ20" for a Type-4 GCA 1, "Group 4" for a Type-8 SRT 1.
std::string binaryCompressionName(int type, const std::string& code);

// The tool's one wording for a record the file does not have: "the file
// has no Type-10 record", "the file has no Type-4 record with IDC 9".
std::string noSuchRecord(int type);
std::string noSuchRecord(int type, long long idc);

// One-line error on stderr and a non-zero exit status.
void fail(const std::string& message);

// The library's last status text on one line: its first line, with what
// follows a first line ending in ':' (a path) kept after a space.
std::string lastError();

// The record's type has a field of this mnemonic.
bool hasField(int type, int idc, const char* name);

// The value of a field by mnemonic, or "" when the record has no such field.
std::string fieldByName(int type, int idc, const char* name);

// Bytes as they may safely reach a terminal: printable UTF-8 as it is;
// control characters (C0, DEL, the C1 range U+0080 to U+009F) and bytes that
// are not UTF-8 as \xNN, one per byte. Every value the tool prints goes
// through here.
std::string terminalText(const std::string& bytes);

// A field value with its separators made visible (<RS>, <US>), the rest as
// terminalText shows it.
std::string visible(const std::string& value);

// Why a path cannot be read as a file, from the system: "" when it can be.
std::string unreadableReason(const std::string& path);

// A field value by number, all its bytes (a value may hold any byte).
std::string fieldValue(int type, int idc, int field);

// One record as the file lists it in its Type-1 CNT field.
struct RecordEntry {
  int type = 0;
  int idc = -1;            // what ReadIDCofRecord gives (-1 for Type-1)
  int query_idc = 0;       // the IDC that reaches the record through the queries
  std::string listed_idc;  // the IDC text of its CNT entry
  std::string idc_text;    // the IDC text of the record itself (a number or not)
  bool decoded = false;    // the library parsed it (Types 11 and 12 are only listed)
  bool reachable = false;  // no earlier record of its type has the same IDC
};

// The IDC by which the queries reach a record that ReadIDCofRecord gives as
// `idc`: the same number, except that -1 (also given for an IDC that is not
// a number) reaches a record of IDC -1 only when there is one, else 1.
int queryIdc(int type, int idc);

// Type-1, then every record the CNT field lists, in file order. Entries past
// the point where the library stopped reading come out as not decoded.
std::vector<RecordEntry> recordsInFileOrder();

// The mnemonic of the field that names the record's compression ("CGA",
// "GCA" or "SRT"), or "" when its table has none.
std::string compressionMnemonic(int type, int idc);

// Why a record has no picture when the library reported nothing: the
// compression its field names and the size it states ("lossless JPEG 2000
// image, 0 × 0 stated, not shown"), or that it holds no image data.
std::string whyNoPicture(int type, int idc);

// The type of the record whose image a Type-9 record's binary field gives
// (the finger record with the same IDC), or 0 when there is none.
int fingerRecordType(int idc);

}  // namespace trelvo_cli
