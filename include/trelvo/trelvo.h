/*
 * Trelvo handle interface: reading, querying, editing and writing
 * ANSI/NIST-ITL transaction files, any number of them at once.
 *
 * Each transaction lives in its own trelvo_file, made by trelvo_create and
 * released by trelvo_free. A trelvo_file holds everything of its
 * transaction: the bytes, the parsed records, the limits, the allocator, the
 * last status code and message, and the texts and pictures it hands out.
 * Nothing is shared between two trelvo_file objects, so distinct files may
 * be used from distinct threads at the same time. One trelvo_file used from
 * two threads at once is the caller's responsibility: serialise those calls
 * (a mutex per file is enough). The library never prints, never shows a
 * message box and never aborts its host.
 *
 * Results: every function that can fail returns a trelvo_status; TRELVO_OK
 * (0) on success. On failure the file's last message
 * (trelvo_last_message) says what went wrong in words, and
 * trelvo_last_status gives the same code again; both belong to the file and
 * change only with the next call on that file that reports a status. After
 * a success the message is "OK. No error", or the warning a load or an edit
 * left about records it cannot read (the texts of Trelvo.h).
 *
 * Ownership and lifetimes: every pointer the library hands out belongs to
 * the trelvo_file. Texts, values, field lists, record exports, image field
 * bytes, the file bytes, pictures in the file's own buffer and findings
 * stay valid until the next call that loads, creates or edits that file
 * (trelvo_open, trelvo_open_memory, trelvo_new, any trelvo_set_* /
 * trelvo_delete_* / trelvo_*_image edit), or until trelvo_free; a picture in
 * the file's buffer, the field list and the findings also until the next
 * trelvo_picture / trelvo_fields / trelvo_check* call on the file. The
 * last message stays valid until the next call on the file. Never free
 * what the library hands out. Values are byte strings: a value
 * pointer comes with its length, may hold any byte (NUL included) and is
 * also followed by a NUL byte that is not counted.
 *
 * Records are named by type and IDC as the queries of Trelvo.h name them:
 * the first record of the type whose IDC, read as a number, equals the IDC
 * given (an IDC that is not a number reads as 1). The Type-1 record takes
 * any IDC.
 */
#ifndef TRELVO_TRELVO_H
#define TRELVO_TRELVO_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
/* Exported by Trelvo.dll, imported by its hosts; a program linking the
 * library's static archive defines TRELVO_STATIC. */
#if defined(TRELVO_BUILDING)
#define TRELVO_HANDLE_API __declspec(dllexport)
#elif defined(TRELVO_STATIC)
#define TRELVO_HANDLE_API
#else
#define TRELVO_HANDLE_API __declspec(dllimport)
#endif
#else
#define TRELVO_HANDLE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct trelvo_file trelvo_file;

typedef enum trelvo_status {
  TRELVO_OK = 0,
  TRELVO_E_ARGUMENT = 1,  /* a null pointer, an index or number out of range */
  TRELVO_E_NO_FILE = 2,   /* nothing loaded or created in this trelvo_file */
  TRELVO_E_NOT_FOUND = 3, /* no such record, field, subfield or item */
  TRELVO_E_IO = 4,        /* a file could not be found, read or written */
  TRELVO_E_MEMORY = 5,    /* the allocator refused */
  TRELVO_E_LIMIT = 6,     /* over a limit of trelvo_set_limits */
  TRELVO_E_FORMAT = 7,    /* damaged or unsupported data (a picture that does not decode) */
  TRELVO_E_REFUSED = 8,   /* an edit the file cannot take (nothing was changed) */
  TRELVO_E_BUFFER = 9,    /* the caller's buffer is too small */
  TRELVO_E_INTERNAL = 10  /* a fault inside the library */
} trelvo_status;

/* A short English text for a status code (never null; static storage). */
TRELVO_HANDLE_API const char* trelvo_strerror(trelvo_status status);

/* The version of the library, as "MAJOR.MINOR.PATCH" (static storage). */
TRELVO_HANDLE_API const char* trelvo_version(void);

/* ---- Making and releasing files ---------------------------------------- */

/* The allocator of a file's large buffers (the file bytes and the copies an
 * edit builds): `allocate` returns at least `size` bytes or null, `release`
 * takes back what `allocate` gave; both receive `context`. Smaller
 * bookkeeping still uses the C++ heap. */
typedef struct trelvo_allocator {
  void* (*allocate)(void* context, size_t size);
  void (*release)(void* context, void* block);
  void* context;
} trelvo_allocator;

/* An empty trelvo_file (no transaction yet) with default limits and, when
 * `allocator` is not null, that allocator (copied; it must work until
 * trelvo_free). Null only when there is no memory. */
TRELVO_HANDLE_API trelvo_file* trelvo_create(const trelvo_allocator* allocator);
/* Releases the file and everything it handed out. Null is ignored. */
TRELVO_HANDLE_API void trelvo_free(trelvo_file* file);

/* Loads the transaction at `path` (or a copy of `size` bytes at `data`) and
 * parses it. A failed load leaves the transaction held before as it was. */
TRELVO_HANDLE_API trelvo_status trelvo_open(trelvo_file* file, const char* path);
TRELVO_HANDLE_API trelvo_status trelvo_open_memory(trelvo_file* file, const void* data,
                                                   size_t size);
/* A new transaction holding a Type-1 record only, dated today. */
TRELVO_HANDLE_API trelvo_status trelvo_new(trelvo_file* file);

/* The transaction's bytes as they stand (after every edit). */
TRELVO_HANDLE_API trelvo_status trelvo_bytes(trelvo_file* file, const uint8_t** data,
                                             size_t* size);
/* Writes the bytes to `path` through a temporary file in the same folder
 * that replaces `path` only once every byte is written. */
TRELVO_HANDLE_API trelvo_status trelvo_write(trelvo_file* file, const char* path);

/* ---- Limits ------------------------------------------------------------ */

/* Per-file limits; 0 in a member means the library's default.
 * max_pixels: width x height of a picture, the decoders' memory budget of
 * the file (3 bytes a pixel; by default 2^28 bytes, about 89.5 million
 * pixels), checked against the size a record or its stream states before
 * the picture is allocated ("... image is larger than the decoding memory
 * limit of N bytes"). max_picture_bytes: the bytes of a picture as
 * delivered (1 or 3 a pixel), checked before the delivered copy is made.
 * max_file_bytes: the bytes of a file trelvo_open or trelvo_open_memory
 * loads, checked before it is read. Each is refused with TRELVO_E_LIMIT. */
typedef struct trelvo_limits {
  uint64_t max_pixels;
  uint64_t max_picture_bytes;
  uint64_t max_file_bytes;
} trelvo_limits;

TRELVO_HANDLE_API trelvo_status trelvo_set_limits(trelvo_file* file, const trelvo_limits* limits);
TRELVO_HANDLE_API trelvo_status trelvo_get_limits(const trelvo_file* file, trelvo_limits* limits);

/* ---- Status ------------------------------------------------------------- */

TRELVO_HANDLE_API trelvo_status trelvo_last_status(const trelvo_file* file);
/* The text of the file's last outcome ("OK. No error" after a success). */
TRELVO_HANDLE_API const char* trelvo_last_message(const trelvo_file* file);

/* ---- Inventory ------------------------------------------------------------ */

typedef struct trelvo_record {
  int type;
  int idc;       /* the IDC as the queries take it; -1 for Type-1, and for an
                    unparsed record whose CNT entry has no number */
  size_t offset; /* first byte of the record in trelvo_bytes */
  size_t length; /* bytes of the record */
  int parsed;    /* 0 for a record the library steps over (not parsed) */
} trelvo_record;

/* Every record in file order, Type-1 first. `index` from 0. */
TRELVO_HANDLE_API trelvo_status trelvo_record_count(trelvo_file* file, size_t* count);
TRELVO_HANDLE_API trelvo_status trelvo_record_at(trelvo_file* file, size_t index,
                                                 trelvo_record* record);

/* ---- Text fields ---------------------------------------------------------- */

typedef struct trelvo_field {
  int number;
  const char* mnemonic;    /* "" when the field has none */
  const char* description; /* "" when the field has none */
  const char* value;       /* `size` bytes, then a NUL byte */
  size_t size;
} trelvo_field;

/* One field by number, or by mnemonic when `number` is -1. An absent field
 * of a known number is found with an empty value. */
TRELVO_HANDLE_API trelvo_status trelvo_field_get(trelvo_file* file, int type, int idc, int number,
                                                 const char* mnemonic, trelvo_field* field);
/* Every non-empty field of a record, by increasing number, in one array
 * that the file owns. */
TRELVO_HANDLE_API trelvo_status trelvo_fields(trelvo_file* file, int type, int idc,
                                              const trelvo_field** fields, size_t* count);
/* The whole record as "mnemonic,value\r\n" lines, as
 * ReadRecordExportedTxtFields of Trelvo.h gives it. */
TRELVO_HANDLE_API trelvo_status trelvo_export(trelvo_file* file, int type, int idc,
                                              const char** text, size_t* size);

/* ---- Images --------------------------------------------------------------- */

/* The bytes of a record's image field as they stand in the file (for a
 * Type-9 record: the image of its fingerprint record). */
TRELVO_HANDLE_API trelvo_status trelvo_image_field(trelvo_file* file, int type, int idc,
                                                   const uint8_t** data, size_t* size);

typedef struct trelvo_picture {
  int width;
  int height;
  int channels;  /* 1: 8-bit gray; 3: red, green, blue */
  size_t stride; /* bytes from one row to the next (width * channels) */
  const uint8_t* pixels; /* top row first */
} trelvo_picture;

/* The decoded picture of one record; only that record is decoded. Gray
 * images (8-bit gray, bilevel) come as 8-bit gray, others as 24-bit RGB;
 * a Type-9 record gives its fingerprint with the minutiae drawn over it
 * (24-bit). With `buffer` null the pixels are in a buffer the file owns;
 * otherwise they are written to `buffer` (of `capacity` bytes) and
 * TRELVO_E_BUFFER is returned, with `picture` filled but for `pixels`,
 * when it is too small. A decode that fails may leave part of a picture in
 * `buffer`. */
TRELVO_HANDLE_API trelvo_status trelvo_picture_get(trelvo_file* file, int type, int idc,
                                                   uint8_t* buffer, size_t capacity,
                                                   trelvo_picture* picture);

/* ---- Edits ---------------------------------------------------------------- */
/* Every edit builds the new bytes whole and parses them; a refused or failed
 * edit leaves the transaction exactly as it was. */

/* Sets a text field (by number, or by mnemonic when `number` is -1) to
 * `size` bytes of `value`. Binary records (Types 3 to 8) take their header
 * fields. The record edited is the one the queries find by `idc`: the IDC it
 * holds itself, also where the CNT lists it under another (the CNT is left
 * as it is). On Type-2 an IDC that neither a record holds nor the CNT lists
 * creates the record with that IDC; one that the CNT lists but no record
 * holds is TRELVO_E_NOT_FOUND. */
TRELVO_HANDLE_API trelvo_status trelvo_set_field(trelvo_file* file, int type, int idc, int number,
                                                 const char* mnemonic, const char* value,
                                                 size_t size);
/* Sets one subfield (`item` 0) or one item of a subfield (subfield and item
 * from 1) of a field to `value`; a subfield or item past the last one is
 * added with empty ones between. */
TRELVO_HANDLE_API trelvo_status trelvo_set_item(trelvo_file* file, int type, int idc, int number,
                                                const char* mnemonic, int subfield, int item,
                                                const char* value, size_t size);
/* Removes a field of a tagged record (not its LEN or IDC, nor an image). */
TRELVO_HANDLE_API trelvo_status trelvo_delete_field(trelvo_file* file, int type, int idc,
                                                    int number, const char* mnemonic);
/* Removes one subfield (`item` 0) or one item of a field. */
TRELVO_HANDLE_API trelvo_status trelvo_delete_item(trelvo_file* file, int type, int idc,
                                                   int number, const char* mnemonic, int subfield,
                                                   int item);

/* Appends an image record of `type` (3 to 8, 10, 13 to 17, 99) holding the
 * image bytes as given. `idc` -1 lets the library choose the IDC (the next
 * free one); any other IDC is the one written, or the edit is refused (IDC
 * already listed in the CNT or held by a record of the type, or out of
 * range for the type). `compression` is the
 * record's compression name ("NONE", "WSQ20", "JPEGB", "JP2", "PNG");
 * width and height are read from the image, or taken from the arguments
 * for "NONE". `*written_idc` (when not null) receives the IDC written. */
TRELVO_HANDLE_API trelvo_status trelvo_add_image(trelvo_file* file, int type, int idc,
                                                 const uint8_t* data, size_t size,
                                                 const char* compression, int width, int height,
                                                 int* written_idc);
/* Replaces the image of an existing image record, with its compression,
 * width and height fields; every other field of the record is kept. */
TRELVO_HANDLE_API trelvo_status trelvo_replace_image(trelvo_file* file, int type, int idc,
                                                     const uint8_t* data, size_t size,
                                                     const char* compression, int width,
                                                     int height);
/* Removes one record and its CNT entry. */
TRELVO_HANDLE_API trelvo_status trelvo_delete_record(trelvo_file* file, int type, int idc);

/* ---- Conformance checks ---------------------------------------------------- */

typedef enum trelvo_severity {
  TRELVO_SEVERITY_ERROR = 0,
  TRELVO_SEVERITY_WARNING = 1
} trelvo_severity;

/* One breach of a rule of the standard. */
typedef struct trelvo_finding {
  const char* rule;     /* the rule's id: "R-IDC-CNT", "R-TAB-VALUE", "W-CTRL-CHAR" ... */
  int severity;         /* a trelvo_severity */
  int level;            /* 1: a field on its own; 2: fields and records together */
  int record_type;      /* 0: the file as a whole */
  int idc;              /* -1 for Type-1, and when the record's IDC cannot be read */
  int field;            /* 0: the record (or the file) as a whole */
  int subfield;         /* from 1; 0: the field as a whole */
  int item;             /* from 1; 0: the subfield as a whole */
  size_t offset;        /* byte offset in trelvo_bytes of what the finding is about */
  const char* value;    /* the value found: `value_size` bytes (at most 80, any
                           byte), then a NUL byte that is not counted */
  size_t value_size;
  const char* expected; /* a sentence saying what was expected */
} trelvo_finding;

typedef struct trelvo_check_result {
  const trelvo_finding* findings; /* `count` findings, by increasing offset */
  size_t count;
  size_t errors;        /* findings of severity TRELVO_SEVERITY_ERROR */
  size_t warnings;
  const char* edition;  /* the edition checked against, as 1.002 writes it:
                           "0300", "0400", "0500", "0501" or "0502" */
  int edition_stated;   /* 1 when 1.002 names one of those editions */
} trelvo_check_result;

/* Checks the transaction's bytes as they stand (after every edit) against
 * the rules of the edition its field 1.002 names, or of `edition` when it is
 * not null: a version ("0500") or a year (2000, 2007, 2011, 2013, 2015);
 * any other text is refused with TRELVO_E_ARGUMENT. A file of no known
 * edition is checked as 0500. The checks read the bytes on their own, so
 * what a load tolerates (a wrong LEN, a CNT that disagrees with the
 * records, bytes after the last record) is found too. Findings are a
 * result, not a failure: the call returns TRELVO_OK whatever it finds.
 * The array and its texts belong to the file (see the lifetimes above). */
TRELVO_HANDLE_API trelvo_status trelvo_check(trelvo_file* file, const char* edition,
                                             trelvo_check_result* result);
/* The same checks of `size` bytes at `data`, without loading them: the
 * file's transaction (if any) is left as it is, and any bytes are checked,
 * also those trelvo_open_memory refuses. The findings belong to `file` as
 * those of trelvo_check do. */
TRELVO_HANDLE_API trelvo_status trelvo_check_memory(trelvo_file* file, const void* data,
                                                    size_t size, const char* edition,
                                                    trelvo_check_result* result);

#ifdef __cplusplus
}
#endif

#endif /* TRELVO_TRELVO_H */
