/*
 * Trelvo: reading, querying and writing ANSI/NIST-ITL transaction files.
 *
 * The library holds one NIST file at a time. Every function returns an
 * integer or a pointer and leaves the text of its outcome in the last error
 * message (ReadTrelvoLastErrorMessage). Status functions return 1 on success
 * and 0 on failure; pointer functions return null on failure and an empty
 * string (never null) for an empty text.
 *
 * Every pointer handed out belongs to the library: text and binary-field
 * pointers stay valid until the next call that loads, creates or edits the
 * file; the last-error text until the next call that sets it. Never free them.
 * Bitmap handles live longer; see CreateHBITMAPfromRecordBinaryField.
 *
 * Each function is also exported under its name with a leading underscore
 * (for example _ReadNISTFromFile), for hosts that look that name up. On
 * Windows the functions use the C calling convention (__cdecl).
 * The library is not thread-safe: call it from one thread at a time.
 */
#ifndef TRELVO_H
#define TRELVO_H

#if defined(_WIN32)
/* On Windows a decoded image is a GDI bitmap: HBITMAP of <windows.h>. The
 * functions are exported by Trelvo.dll and imported by its hosts; a program
 * linking the library's static archive defines TRELVO_STATIC. */
#include <windows.h>
#if defined(TRELVO_BUILDING)
#define TRELVO_API __declspec(dllexport)
#elif defined(TRELVO_STATIC)
#define TRELVO_API
#else
#define TRELVO_API __declspec(dllimport)
#endif
#else
#define TRELVO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if !defined(_WIN32)
/* Opaque handle to the decoded image of a record (see below). */
typedef struct TrelvoBitmap* HBITMAP;
#endif

/* Loading */
TRELVO_API int ReadNISTFromFile(const char* path);
TRELVO_API int ReadNISTFromMemory(const char* data, int size);

/* Status and settings */
TRELVO_API int SetTrelvoErrorReportMode(int mode);
TRELVO_API const char* ReadTrelvoLastErrorMessage(void);
TRELVO_API int SetTrelvoTryToDecodeBinaryField(int value);
TRELVO_API unsigned char* ReadNISTByteArray(void);
TRELVO_API int ReadSizeOfNISTByteArray(void);

/* Inventory */
TRELVO_API int CheckIfRecordTypeExists(int recordType);
TRELVO_API int ReadNumberOfRecords(int recordType);
TRELVO_API int ReadIDCofRecord(int recordType, int index);

/* Records the CNT lists that the library could not read at all (a type it
 * has no layout for that is not written as a tagged record, Types 11 and 12
 * not written as tagged records, and every entry after the point where
 * reading stopped), in file order: their number, and for record `index`
 * (from 1) its type, the IDC its CNT entry gives (-1 when empty), the offset
 * where the reading stood (-1 after it stopped) and its length (0: unknown).
 * Records of types without a layout of their own that are written as tagged
 * records are read as generic tagged records instead (fields by number, LEN
 * and IDC by name, field 999 as their binary field). Any pointer may be null. Returns 1, or 0 for an index out of range ("Error: there is
 * no unparsed record number N in NIST file.") or without a file (the usual
 * message). Offsets hold until the next load or edit. These two functions
 * are this library's own addition to the interface. */
TRELVO_API int ReadNumberOfUnparsedRecords(void);
TRELVO_API int ReadUnparsedRecordInfo(int index, int* recordType, int* idc, int* offset,
                                      int* length);

/* Text fields: fieldNumber -1 selects the field by its mnemonic `name`.
 * Field numbers go up to 999999999; a field beyond the rows of its record
 * type's table is reached by its number (its name is the number). */
TRELVO_API const char* ReadRecordTxtField(int recordType, int idc, int fieldNumber,
                                          const char* name);
TRELVO_API int ReadSizeOfRecordTxtField(int recordType, int idc, int fieldNumber, const char* name);
TRELVO_API const char* ReadRecordTxtFieldName(int recordType, int idc, int fieldNumber);
TRELVO_API int ReadSizeOfRecordTxtFieldName(int recordType, int idc, int fieldNumber,
                                            const char* name);
TRELVO_API const char* ReadRecordTxtFieldDescription(int recordType, int idc, int fieldNumber,
                                                     const char* name);
TRELVO_API int ReadSizeOfRecordTxtFieldDescription(int recordType, int idc, int fieldNumber,
                                                   const char* name);
/* The number of the first field after `fieldNumber` that holds a value in
 * the record, or 0 when there is none (and on failure, with its message):
 * from 0, it walks every field a record holds. This library's own addition
 * to the interface. */
TRELVO_API int ReadNextRecordTxtFieldNumber(int recordType, int idc, int fieldNumber);
TRELVO_API const char* ReadRecordExportedTxtFields(int recordType, int idc);
TRELVO_API int ReadSizeOfRecordExportedTxtFields(int recordType, int idc);

/* Binary fields: the bytes of a record's image field inside the file. */
TRELVO_API unsigned char* ReadRecordBinaryField(int recordType, int idc);
TRELVO_API int ReadSizeOfRecordBinaryField(int recordType, int idc);

/*
 * Decoded images. The first request for a record type decodes the images of
 * every record of that type (WSQ, JPEG, JPEG 2000, PNG, Group 4, raw 8-bit or
 * 1-bit pixels, chosen by the record's compression field) and keeps them;
 * later requests only look the record up. The result is a handle to the
 * record's image, or 0 when the record has no image, its image could not be
 * decoded, or on any error (the last error message tells which).
 *
 * Lifetime: the handle belongs to the record and stays valid, showing the
 * same pixels, until the record's object is freed: by the next load or
 * CreateNewNISTFile, or by an edit that adds, replaces or removes records of
 * that type. Edits of other records keep it valid. When an edit changes what
 * the image is made of (compression, width, height or the image bytes), the
 * next request decodes it again and returns a new handle; the old one is then
 * no longer valid. A request for the same unchanged record returns the same
 * handle. Never free or delete a handle.
 */
TRELVO_API HBITMAP CreateHBITMAPfromRecordBinaryField(int recordType, int idc);

/*
 * The pixels behind a handle: returns 1 and fills every output that is not
 * null for a handle that the library handed out and that is still valid, 0
 * (outputs untouched) for any other value. The image has 24 bits per pixel:
 * `bits` points at the top row; each row is `stride` bytes holding `width`
 * pixels of blue, green, red, then padding up to a multiple of 4 bytes. The
 * pixels belong to the library, are read-only, and stay valid as long as the
 * handle. Does not change the last error message. This library's own
 * addition to the interface. On Windows the handle is a 24-bit top-down DIB
 * section (CreateDIBSection) that a host may also select into a device
 * context or read with GetObject; it is deleted with its record object, so
 * the host never calls DeleteObject on it. Elsewhere HBITMAP is opaque.
 */
TRELVO_API int ReadTrelvoBitmap(HBITMAP bitmap, int* width, int* height, int* bitsPerPixel,
                                int* stride, const unsigned char** bits);
/*
 * The memory a decode may give one picture, in bytes counted as 3 per pixel
 * (width x height x 3, row padding not counted); 2^28 (268,435,456) by
 * default. The size a record or its stream states is checked against it
 * before anything in proportion to it is allocated: a larger picture is not
 * decoded, its record has no picture and the status names it ("Error:
 * Type-14 record IDC 3 image is larger than the decoding memory limit of N
 * bytes"); the other records of the type are still decoded. A `bytes` above
 * 0 sets the limit; the result is the limit now in force (0 only asks).
 * A decode needs its codec's own work memory besides (a WSQ decode up to
 * 8 bytes a pixel). A picture the heap cannot hold leaves "Error: out of
 * memory". Does not change the last error message. This library's own
 * addition to the interface.
 */
TRELVO_API long long SetTrelvoImageMemoryLimit(long long bytes);
/* Decoder diagnostics (the WSQ and Group 4 texts) go to standard error
 * when `on` is 1 (the default) and nowhere when it is 0. Returns the setting
 * before the call. This library's own addition to the interface. */
TRELVO_API int SetTrelvoDiagnosticsOutput(int on);
/* The threads that decode the pictures of a type at its first request:
 * `threads` above 0 sets their number, 0 gives one per processor the machine
 * runs at once (the default), below 0 only asks. A WSQ frame of more than
 * 2,000,000 pixels decoded on its own (the type's only record) rebuilds its
 * image on as many. The pictures, the messages and their order are the same
 * whatever the number. Returns the setting before the call. This library's
 * own addition to the interface. */
TRELVO_API int SetTrelvoDecodeThreads(int threads);
/* WriteNISTToFile refuses to replace an existing file that its mode makes
 * read-only unless `allow` is 1 (0 by default). Returns the setting before
 * the call. This library's own addition to the interface. */
TRELVO_API int SetTrelvoReplaceReadOnlyFiles(int allow);
/* Editing. Every edit rebuilds the file bytes and parses them again, so
 * pointers handed out before it are no longer valid. */
/* A new file holding a Type-1 record only, dated today. */
TRELVO_API int CreateNewNISTFile(void);
/* Writes the file bytes to `path` (which must name a folder; one missing
 * level is created). The file is replaced only once every byte is written.
 * A symbolic link is followed to the file it names; an existing target that
 * is not a regular file (folder, FIFO, device, socket) or a dangling link is
 * refused, as is a read-only one (see SetTrelvoReplaceReadOnlyFiles); the
 * file written keeps the mode of the one it replaces. */
TRELVO_API int WriteNISTToFile(const char* path);
/* Sets one text field; fieldNumber -1 selects it by its mnemonic. For Type-2
 * an IDC the file does not list creates a record; the result is then the IDC
 * the record got (0 can be a success: check the last error message). */
TRELVO_API int InsertRecordTxtField(int recordType, int idc, int fieldNumber, const char* fieldName,
                                    const char* value);
/* Writes one whole image record holding the image bytes as given (they are
 * never compressed or converted). When the CNT lists a record of the type
 * with this IDC, the new record replaces it in place; otherwise it is
 * appended with a new IDC. The compression key is `compressionName` when
 * `compressionCode` is -1, else the code in decimal ("0"/"NONE", "1"/"WSQ20"/
 * "WSQ", "2"/"JPEGB", "4"/"JP2", "6"/"PNG"); width and height are read from
 * the image, or taken from the arguments for uncompressed data. Binary
 * records (Types 3-8) store the code, tagged ones the name. `data` may be
 * null (a record without image). Result: the IDC written (0 can be a
 * success: check the last error message), 0 on failure. */
TRELVO_API int InsertRecordBinaryFieldFromMemory(int recordType, int idc, const char* data,
                                                 int size, const char* compressionName,
                                                 int compressionCode, int width, int height);
/* The same with the bytes of a file; the compression follows its extension
 * (.wsq, .jpg/.jpeg, .jp2, .png in any case; anything else is uncompressed,
 * with width and height 0). A null path writes a record without image for
 * Types 7 and above. */
TRELVO_API int InsertRecordBinaryFieldFromFile(int recordType, int idc, const char* path);
/* Removes one record and its entry in the Type-1 CNT field. */
TRELVO_API int DeleteRecord(int recordType, int idc);

#ifdef __cplusplus
}
#endif

#endif /* TRELVO_H */
