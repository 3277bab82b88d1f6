// A transaction file as a list of records cut from its bytes, each record as
// it is written: the tagged fields in file order with their tags, or a binary
// header and its image bytes. This is the form `dump`, `build` and `edit`
// work on; it is read from the layout of the bytes alone (the library's
// record model skips empty fields and normalises what it reads), and
// written back with every LEN and the CNT computed. Nothing here touches the
// library's loaded file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trelvo_cli::tx {

inline constexpr char FS = 0x1C;
inline constexpr char GS = 0x1D;
inline constexpr char RS = 0x1E;
inline constexpr char US = 0x1F;

inline constexpr std::int64_t kImageField = 999;

struct Field {
  std::int64_t number = 0;
  // The tag as written, without its ':', when it is not the form `build`
  // writes by itself ("1.01" in a file with two-digit Type-1 tags); "" else.
  std::string tag;
  std::string value;  // the bytes between the ':' and the separator
};

struct Record {
  int type = 0;
  // The IDC text of the record's CNT entry ("" for Type-1).
  std::string listed_idc;
  enum class Form { Tagged, Binary, Raw } form = Form::Tagged;
  std::vector<Field> fields;  // Tagged: in file order, the image field included
  std::string header;         // Binary: the header bytes, LEN included
  std::string data;           // Binary: the image bytes; Raw: the record's bytes as they are
};

struct Transaction {
  std::vector<Record> records;  // records[0] is the Type-1 record
  std::string trailing;         // bytes after the last record the CNT lists
};

// How `build` writes what the document leaves open: the library's settings.
struct WriteSettings {
  bool two_digit_type1_tags = false;
  bool two_digit_idc = false;
};

// The record class by type: Types 3 to 8 are binary.
bool isBinaryType(int type);

// The number a text of digits stands for (nullopt for an empty text, any
// other byte, or a value past 2^62).
std::optional<std::int64_t> digitsValue(const std::string& text);

// Cuts `bytes` into records: the Type-1 record up to its FS, then one record
// per CNT entry (binary ones by their LEN, tagged ones field by field; a
// tagged image field runs to the end its LEN gives). A record that cannot be
// cut is kept whole as Raw with everything after it; false with `why` only
// when there is no Type-1 record.
bool parse(const std::string& bytes, Transaction& t, std::string& why);

// The IDC of a record as a number (field 2 or the header's IDC byte), when
// it has one.
std::optional<std::int64_t> recordIdc(const Record& r);

// The bytes of a transaction. Every LEN is computed, and the CNT too, from
// the records: a CNT value that already says the same (same count, same
// entries by number) is kept as it is written. A Type-1 record without a
// CNT field gets one. Tags that are not given are written as `settings`
// say. `notes` receives one line per value that had to be corrected.
// Throws std::runtime_error (with a message for the user) for a record that
// cannot be written.
std::string serialize(const Transaction& t, const WriteSettings& settings,
                      std::vector<std::string>* notes = nullptr);

// "T.NNN" as `build` writes a tag that is not given (without the ':').
std::string defaultTag(int type, std::int64_t field, const WriteSettings& settings);

// The IDC text a record gets where the document gives none.
std::string idcText(std::int64_t idc, const WriteSettings& settings);

// --- binary headers by name ---

struct HeaderField {
  std::string name;  // the mnemonic of its row ("LEN", "IDC", "FGP", ...)
  int offset;
  int size;
  bool bytes;  // each byte a number of its own (FGP); else one big-endian number
};

// The header fields of a binary type, in header order; empty for other types.
std::vector<HeaderField> headerFields(int type);
// Size of the header of a binary type.
int headerSize(int type);
// A header field's number (Number form), or its bytes (Bytes form).
std::uint64_t headerNumber(const std::string& header, const HeaderField& f);
std::vector<int> headerBytes(const std::string& header, const HeaderField& f);
// Sets a header field; throws std::runtime_error with the user's message
// when the value does not fit (a number above what its bytes hold, more
// bytes than the field has). A Bytes field given fewer bytes is filled with
// 255 (unused finger positions).
void setHeaderNumber(std::string& header, const HeaderField& f, std::uint64_t value, int type);
void setHeaderBytes(std::string& header, const HeaderField& f, const std::vector<std::int64_t>& values,
                    int type);

}  // namespace trelvo_cli::tx
