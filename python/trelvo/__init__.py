"""ANSI/NIST-ITL transaction files through libtrelvo.so.

    import trelvo
    with trelvo.Transaction.open("file.an2") as t:
        finger = t.image(14, 1).array      # numpy array (height, width), gray
        t.set(2, 0, "NAM", "DOE, JANE")
        t.save("edited.an2")

A Transaction holds one file in a handle of its own (the handle interface of
the library, trelvo/trelvo.h): any number of them may be open at once, and
transactions used from different threads run in parallel (the library's calls
release the GIL; no lock is shared between transactions). One Transaction used
from several threads is serialised by a lock of its own.

`records` (and iteration) lists the records in file order, `fields(type, idc)`
gives the non-empty text fields of a record in one call (field number ->
value, each value a str that also carries its mnemonic, description and raw
bytes), `binary(type, idc)` the bytes of its image field and `image(type, idc)`
the decoded picture: 8-bit gray where the image is gray, else RGB. `set`,
`set_item`, `delete_field`, `delete_record`, `add_image`, `replace_image` edit
the file, `save` writes it (atomically), `Transaction.new()` starts a new one.
`check()` checks the file against the standard's rules and returns its
findings, those `trelvo check` prints; `check_bytes(data)` checks any bytes,
also those that do not load as a transaction.

The library never prints. Every failure raises trelvo.Error (with the
library's own message where the library failed, and its status code).

A picture is decoded only when it has at most `max_pixels` pixels (given to
`open`, `from_bytes` or `new`; by default the library's limit of 2^28 bytes, about
89.5 million pixels); a larger one raises trelvo.Error naming the limit.

Field values are decoded as UTF-8 when they are valid UTF-8 and as Latin-1
otherwise (`value.encoding` tells which); `value.raw` has the bytes.
"""

import ctypes
import functools
import os
import threading
from typing import Dict, Iterator, List, Optional, Tuple, Union

from . import _library

__all__ = ["Error", "Transaction", "Record", "FieldValue", "Fields", "Image", "Finding", "Findings",
           "check_bytes", "library_path", "__version__"]

__version__ = "0.1.0"

_lib = _library.lib

OK = "OK. No error"
_INT_MAX = 2 ** 31 - 1

# Status codes of the handle interface (trelvo_status).
_STATUS_NAMES = {0: "OK", 1: "ARGUMENT", 2: "NO_FILE", 3: "NOT_FOUND", 4: "IO", 5: "MEMORY",
                 6: "LIMIT", 7: "FORMAT", 8: "REFUSED", 9: "BUFFER", 10: "INTERNAL"}

Bytesish = Union[bytes, bytearray, memoryview]
FieldKey = Union[int, str]


class Error(Exception):
    """A failure of the library (or of the package), with the library's message.

    `status` is the library's status name ("NOT_FOUND", "LIMIT", ...) when the
    library failed, else None."""

    def __init__(self, message: str, status: Optional[str] = None):
        super().__init__(message)
        self.message = message
        self.status = status


def library_path() -> str:
    """The path of the libtrelvo.so this package uses."""
    return _library.path


def _one_error(method):
    """Every failure of a public call leaves it as trelvo.Error."""

    @functools.wraps(method)
    def wrapper(*args, **kwargs):
        try:
            return method(*args, **kwargs)
        except Error:
            raise
        except (ValueError, OverflowError, TypeError, MemoryError, OSError, UnicodeError,
                ctypes.ArgumentError) as error:
            raise Error("%s: %s" % (type(error).__name__, error)) from error
    return wrapper


def _copy(address, size: int) -> bytes:
    """`size` bytes from `address`, any size (ctypes.string_at takes an int)."""
    if size <= 0:
        return b""
    if not isinstance(address, int):
        address = ctypes.cast(address, ctypes.c_void_p).value
    return bytes((ctypes.c_char * size).from_address(address))


def _type_number(text: str) -> int:
    """A CNT type text as the library reads it: its ASCII digits, other characters passed over."""
    digits = "".join(c for c in text if "0" <= c <= "9")
    return int(digits) if digits and len(digits.lstrip("0")) <= 3 else -1


def _text(raw: bytes) -> Tuple[str, str]:
    try:
        return raw.decode("utf-8"), "utf-8"
    except UnicodeDecodeError:
        return raw.decode("latin-1"), "latin-1"


def _encode(value: Union[str, Bytesish]) -> bytes:
    if isinstance(value, str):
        return value.encode("utf-8")
    return bytes(value)


def _checked_max_pixels(max_pixels):
    if max_pixels is None:
        return None
    if isinstance(max_pixels, bool) or not isinstance(max_pixels, int) or max_pixels <= 0:
        raise Error("max_pixels must be a positive number of pixels, not %r" % (max_pixels,))
    if 3 * max_pixels > 2 ** 63 - 1:
        raise Error("max_pixels %d is beyond what the library can count" % max_pixels)
    return max_pixels


class Record:
    """One record as the file's CNT field lists it."""

    __slots__ = ("type", "idc", "length", "listed_idc", "decoded", "offset")

    def __init__(self, type: int, idc: Optional[int], length: Optional[int], listed_idc: str,
                 decoded: bool, offset: Optional[int] = None):
        self.type = type
        self.idc = idc                # as the queries take it; None for Type-1 and unread records
        self.length = length          # the LEN field, None when the record was not read
        self.listed_idc = listed_idc  # the IDC text of its CNT entry ("" for Type-1)
        self.decoded = decoded        # False for records the library lists but does not read
        self.offset = offset          # its first byte in the file, None when it was not read

    def __repr__(self):
        return "Record(type=%d, idc=%r, length=%r)" % (self.type, self.idc, self.length)

    def __eq__(self, other):
        return isinstance(other, Record) and all(
            getattr(self, s) == getattr(other, s) for s in ("type", "idc", "length", "listed_idc", "decoded"))

    __hash__ = None


class FieldValue(str):
    """A field's value as text, with its number, mnemonic, description and bytes."""

    number: int
    mnemonic: str
    description: str
    raw: bytes
    encoding: str

    def __new__(cls, number: int, mnemonic: str, description: str, raw: bytes):
        text, encoding = _text(raw)
        value = super().__new__(cls, text)
        value.number = number
        value.mnemonic = mnemonic
        value.description = description
        value.raw = raw
        value.encoding = encoding
        return value

    def subfields(self) -> List[List[str]]:
        """The value split at RS into subfields, each split at US into items."""
        return [subfield.split("\x1f") for subfield in str(self).split("\x1e")]


class Fields(Dict[int, FieldValue]):
    """Field number -> FieldValue, in field order."""

    def by_mnemonic(self, mnemonic: str) -> FieldValue:
        for value in self.values():
            if value.mnemonic == mnemonic:
                return value
        raise KeyError(mnemonic)


class Image:
    """A decoded picture: rows without padding, 1 byte a pixel (gray, mode "L")
    or 3 (red, green, blue, mode "RGB")."""

    def __init__(self, width: int, height: int, pixels: bytes, channels: int = 3):
        self.width = width
        self.height = height
        self.channels = channels
        self.bytes = pixels

    @property
    def mode(self) -> str:
        return "L" if self.channels == 1 else "RGB"

    @property
    def size(self) -> Tuple[int, int]:
        return self.width, self.height

    @property
    def array(self):
        """A numpy uint8 array: (height, width) for gray, (height, width, 3) for RGB (needs numpy)."""
        try:
            import numpy
        except ImportError:
            raise Error("numpy is not installed: use Image.bytes and Image.size") from None
        shape = (self.height, self.width) if self.channels == 1 else (self.height, self.width, 3)
        return numpy.frombuffer(self.bytes, dtype=numpy.uint8).reshape(shape)

    def __array__(self, dtype=None, copy=None):
        array = self.array
        return array.astype(dtype) if dtype is not None else array

    def to_pil(self):
        """A PIL.Image in mode "L" or "RGB" (needs Pillow)."""
        try:
            from PIL import Image as PILImage
        except ImportError:
            raise Error("Pillow is not installed: use Image.bytes and Image.size") from None
        return PILImage.frombytes(self.mode, (self.width, self.height), self.bytes)

    def __repr__(self):
        return "Image(%dx%d %s)" % (self.width, self.height, self.mode)


class Finding:
    """One breach of a rule of the standard, as `trelvo check` reports it.

    `severity` is "error" or "warning"; `level` 1 (a field on its own) or 2
    (fields and records together); `record_type` 0 and `field` 0 for the file
    or a record as a whole; `idc` -1 for Type-1 or an IDC that cannot be read;
    `subfield` and `item` count from 1 (0: the whole); `offset` is the byte
    offset in the file; `value` the value found (at most 80 bytes: `raw`,
    decoded as `encoding` says) and `expected` a sentence saying what was
    expected."""

    __slots__ = ("rule", "severity", "level", "record_type", "idc", "field", "subfield", "item", "offset",
                 "value", "raw", "encoding", "expected")

    def __init__(self, rule: str, severity: str, level: int, record_type: int, idc: int, field: int,
                 subfield: int, item: int, offset: int, raw: bytes, expected: str):
        self.rule = rule
        self.severity = severity
        self.level = level
        self.record_type = record_type
        self.idc = idc
        self.field = field
        self.subfield = subfield
        self.item = item
        self.offset = offset
        self.raw = raw
        self.value, self.encoding = _text(raw)
        self.expected = expected

    def as_dict(self) -> Dict[str, object]:
        """The finding as an object of `trelvo check --json` gives it."""
        out = {name: getattr(self, name) for name in _FINDING_KEYS}
        if self.encoding == "latin-1":
            out["encoding"] = "latin-1"
        return out

    def __eq__(self, other):
        return isinstance(other, Finding) and all(getattr(self, s) == getattr(other, s) for s in self.__slots__)

    __hash__ = None

    def __repr__(self):
        return "Finding(%s %s %s offset %d)" % (self.severity, self.rule, self.where, self.offset)

    @property
    def where(self) -> str:
        """"14.015[2].3 (Type-14 IDC 1)", as the tool names the place."""
        record = "file" if self.record_type == 0 else "Type-%d" % self.record_type + (
            " IDC %d" % self.idc if self.idc >= 0 else "")
        if self.field == 0:
            return "(%s)" % record
        label = "%d.%03d" % (self.record_type, self.field)
        if self.subfield:
            label += "[%d]" % self.subfield
        if self.item:
            label += ".%d" % self.item
        return "%s (%s)" % (label, record)


_FINDING_KEYS = ("rule", "severity", "level", "record_type", "idc", "field", "subfield", "item", "offset",
                 "value", "expected")


class Findings(List[Finding]):
    """The findings of a check in file order, with the edition checked against
    (`edition`, "0500" ...; `edition_stated` False when 1.002 names no known
    edition) and the number of `errors` and `warnings`."""

    def __init__(self, findings, edition: str, edition_stated: bool, errors: int, warnings: int):
        super().__init__(findings)
        self.edition = edition
        self.edition_stated = edition_stated
        self.errors = errors
        self.warnings = warnings


def _findings(result: "_library.CheckResult") -> Findings:
    findings = []
    for i in range(result.count):
        f = result.findings[i]
        findings.append(Finding(f.rule.decode("latin-1"), "error" if f.severity == 0 else "warning", f.level,
                                f.record_type, f.idc, f.field, f.subfield, f.item, f.offset,
                                _copy(f.value, f.value_size), f.expected.decode("utf-8", "replace")))
    return Findings(findings, result.edition.decode("ascii"), bool(result.edition_stated), result.errors,
                    result.warnings)


def _edition_arg(edition) -> Optional[bytes]:
    return None if edition is None else str(edition).encode("ascii")


@_one_error
def check_bytes(data: Bytesish, edition: Union[str, int, None] = None) -> Findings:
    """The findings of any bytes checked as a transaction file (as `trelvo check` checks a file),
    also of bytes that do not load. `edition`: a version ("0500") or year (2011) to check against
    instead of the one the file states."""
    data = bytes(data)
    handle = _lib.trelvo_create(None)
    if not handle:
        raise Error("no memory for a file handle")
    try:
        result = _library.CheckResult()
        status = _lib.trelvo_check_memory(handle, data, len(data), _edition_arg(edition), ctypes.byref(result))
        if status != 0:
            message = _lib.trelvo_last_message(handle)
            raise Error(message.decode("latin-1") if message else "", _STATUS_NAMES.get(status))
        return _findings(result)
    finally:
        _lib.trelvo_free(handle)


class Transaction:
    """One transaction file, held in a library handle of its own."""

    def __init__(self, max_pixels: Optional[int] = None):
        self.max_pixels = _checked_max_pixels(max_pixels)
        self.status = ""  # the library's status after the load
        self._lock = threading.RLock()
        self._handle = _lib.trelvo_create(None)
        if not self._handle:
            raise Error("no memory for a file handle")
        if self.max_pixels:
            limits = _library.Limits(self.max_pixels, 0, 0)
            _lib.trelvo_set_limits(self._handle, ctypes.byref(limits))

    # Making, loading, saving

    @classmethod
    @_one_error
    def open(cls, path: Union[str, bytes, "os.PathLike"], max_pixels: Optional[int] = None) -> "Transaction":
        """Reads the file at `path` (str, bytes or os.PathLike)."""
        transaction = cls(max_pixels)
        encoded = os.fsencode(path)
        transaction._loaded(_lib.trelvo_open(transaction._handle, encoded))
        return transaction

    @classmethod
    @_one_error
    def from_bytes(cls, data: Bytesish, max_pixels: Optional[int] = None) -> "Transaction":
        """Reads a transaction held in memory (bytes, bytearray, memoryview)."""
        data = bytes(data)
        if len(data) > _INT_MAX:
            raise Error("the data are %d bytes; the library reads at most %d" % (len(data), _INT_MAX))
        transaction = cls(max_pixels)
        transaction._loaded(_lib.trelvo_open_memory(transaction._handle, data, len(data)))
        return transaction

    @classmethod
    @_one_error
    def new(cls, max_pixels: Optional[int] = None) -> "Transaction":
        """A new transaction holding a Type-1 record only, dated today."""
        transaction = cls(max_pixels)
        transaction._check(_lib.trelvo_new(transaction._handle))
        transaction.status = transaction._message()
        return transaction

    def _loaded(self, status: int) -> None:
        self.status = self._message()
        if status != 0:
            self.close()
            raise Error(self.status, _STATUS_NAMES.get(status))

    @_one_error
    def save(self, path: Union[str, bytes, "os.PathLike"]) -> None:
        """Writes the file to `path`, replacing it only once every byte is written."""
        with self._lock:
            self._check(_lib.trelvo_write(self._live(), os.fsencode(path)))

    def close(self) -> None:
        """Releases the library's handle; the object cannot be used afterwards."""
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            _lib.trelvo_free(handle)

    def __enter__(self) -> "Transaction":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    def _live(self):
        if not self._handle:
            raise Error("the transaction is closed")
        return self._handle

    def _message(self) -> str:
        text = _lib.trelvo_last_message(self._handle)
        return text.decode("latin-1") if text else ""

    def _check(self, status: int) -> None:
        if status != 0:
            raise Error(self._message(), _STATUS_NAMES.get(status))

    @property
    def data(self) -> bytes:
        """The bytes of the file (after every edit)."""
        with self._lock:
            address, size = ctypes.POINTER(ctypes.c_ubyte)(), ctypes.c_size_t()
            self._check(_lib.trelvo_bytes(self._live(), ctypes.byref(address), ctypes.byref(size)))
            return _copy(address, size.value)

    # Inventory

    def _inventory(self) -> List["_library.RecordInfo"]:
        handle = self._live()
        count = ctypes.c_size_t()
        self._check(_lib.trelvo_record_count(handle, ctypes.byref(count)))
        records = []
        for index in range(count.value):
            info = _library.RecordInfo()
            self._check(_lib.trelvo_record_at(handle, index, ctypes.byref(info)))
            records.append(info)
        return records

    @property
    @_one_error
    def records(self) -> List[Record]:
        """Type-1, then every record the CNT field lists, in file order."""
        with self._lock:
            parsed = {}
            type1 = None
            for info in self._inventory():
                if info.parsed and info.type == 1:
                    type1 = info
                elif info.parsed:
                    parsed.setdefault(info.type, []).append(info)
            records = [Record(1, None, self._int_field(1, 0, 1), "", True, type1.offset if type1 else None)]
            seen = {}
            for type_text, idc_text in self._cnt_entries():
                record_type = _type_number(type_text)
                index = seen[record_type] = seen.get(record_type, 0) + 1
                of_type = parsed.get(record_type, [])
                if record_type > 1 and index <= len(of_type):
                    info = of_type[index - 1]
                    records.append(Record(record_type, info.idc, self._int_field(record_type, info.idc, 1),
                                          idc_text, True, info.offset))
                else:
                    records.append(Record(record_type, None, None, idc_text, False))
            return records

    def __iter__(self) -> Iterator[Record]:
        return iter(self.records)

    def _cnt_entries(self) -> List[Tuple[str, str]]:
        cnt = self._raw_field(1, 0, 3).decode("latin-1")
        return [tuple((sub.split("\x1f") + [""])[:2]) for sub in cnt.split("\x1e")[1:]]

    def _field(self, record_type: int, idc: int, key: FieldKey) -> "_library.Field":
        field = _library.Field()
        number, name = (-1, key.encode("latin-1")) if isinstance(key, str) else (key, None)
        self._check(_lib.trelvo_field_get(self._live(), record_type, idc, number, name, ctypes.byref(field)))
        return field

    def _raw_field(self, record_type: int, idc: int, number: int) -> bytes:
        field = self._field(record_type, idc, number)
        return _copy(field.value, field.size)

    def _int_field(self, record_type: int, idc: int, number: int) -> Optional[int]:
        text = self._raw_field(record_type, idc, number)
        return int(text) if text.strip().isdigit() else None

    # Text fields

    @_one_error
    def fields(self, record_type: int, idc: int = 0) -> Fields:
        """The non-empty fields of a record: Fields {number: FieldValue}. The IDC is ignored for Type-1."""
        with self._lock:
            array, count = ctypes.POINTER(_library.Field)(), ctypes.c_size_t()
            status = _lib.trelvo_fields(self._live(), record_type, idc, ctypes.byref(array), ctypes.byref(count))
            if status != 0:
                message = self._message()
                if "are not parsed" in message:
                    message = "Type-%d records are listed in the file but not decoded" % record_type
                raise Error(message, _STATUS_NAMES.get(status))
            fields = Fields()
            for i in range(count.value):
                f = array[i]
                fields[f.number] = FieldValue(f.number, f.mnemonic.decode("latin-1"),
                                              f.description.decode("latin-1"), _copy(f.value, f.size))
            return fields

    @_one_error
    def field(self, record_type: int, idc: int, mnemonic: str) -> FieldValue:
        """One field by its mnemonic ("" when the record has it empty)."""
        with self._lock:
            f = self._field(record_type, idc, mnemonic)
            return FieldValue(-1, mnemonic, f.description.decode("latin-1"), _copy(f.value, f.size))

    # Binary fields and images

    @_one_error
    def binary(self, record_type: int, idc: int) -> bytes:
        """The bytes of a record's image field (for Type-9, its finger record's image)."""
        with self._lock:
            address, size = ctypes.POINTER(ctypes.c_ubyte)(), ctypes.c_size_t()
            status = _lib.trelvo_image_field(self._live(), record_type, idc, ctypes.byref(address),
                                             ctypes.byref(size))
            if status == 0 and size.value > 0:
                return _copy(address, size.value)
            message = self._message()
            if status == 0 or message == _NO_IMAGE_FIELD:
                message = "Type-%d record %d has no binary field" % (record_type, idc)
            raise Error(message, _STATUS_NAMES.get(status or 3))

    @_one_error
    def image(self, record_type: int, idc: int) -> Image:
        """The record's picture (for Type-9, the finger with its minutiae): gray where the image is gray."""
        with self._lock:
            picture = _library.Picture()
            self._check(_lib.trelvo_picture_get(self._live(), record_type, idc, None, 0, ctypes.byref(picture)))
            data = _copy(picture.pixels, picture.stride * picture.height)
        return Image(picture.width, picture.height, data, picture.channels)

    # Conformance

    @_one_error
    def check(self, edition: Union[str, int, None] = None) -> Findings:
        """The findings of the file's bytes as they stand (after every edit) against the rules of
        the edition 1.002 names, or of `edition` (a version "0500" or a year 2011)."""
        with self._lock:
            result = _library.CheckResult()
            self._check(_lib.trelvo_check(self._live(), _edition_arg(edition), ctypes.byref(result)))
            return _findings(result)

    # Edits

    @_one_error
    def set(self, record_type: int, idc: int, field: FieldKey, value: Union[str, Bytesish]) -> None:
        """Sets a text field (by number or mnemonic) to `value` (str as UTF-8, or bytes).
        The record edited is the one that holds the IDC, whatever IDC its CNT entry says. For
        Type-2, an IDC that no record holds and the CNT does not list creates the record with
        that IDC."""
        raw = _encode(value)
        number, name = (-1, field.encode("latin-1")) if isinstance(field, str) else (field, None)
        with self._lock:
            self._check(_lib.trelvo_set_field(self._live(), record_type, idc, number, name, raw, len(raw)))

    @_one_error
    def set_item(self, record_type: int, idc: int, field: FieldKey, subfield: int, item: int,
                 value: Union[str, Bytesish]) -> None:
        """Sets one subfield (item 0) or one item of a field; subfield and item count from 1."""
        raw = _encode(value)
        number, name = (-1, field.encode("latin-1")) if isinstance(field, str) else (field, None)
        with self._lock:
            self._check(_lib.trelvo_set_item(self._live(), record_type, idc, number, name, subfield, item,
                                             raw, len(raw)))

    @_one_error
    def delete_field(self, record_type: int, idc: int, field: FieldKey) -> None:
        """Removes a field of a tagged record (not LEN, IDC or the image)."""
        number, name = (-1, field.encode("latin-1")) if isinstance(field, str) else (field, None)
        with self._lock:
            self._check(_lib.trelvo_delete_field(self._live(), record_type, idc, number, name))

    @_one_error
    def delete_record(self, record_type: int, idc: int) -> None:
        """Removes one record and its CNT entry."""
        with self._lock:
            self._check(_lib.trelvo_delete_record(self._live(), record_type, idc))

    @_one_error
    def add_image(self, record_type: int, data: Bytesish, compression: str = "NONE",
                  idc: Optional[int] = None, width: int = 0, height: int = 0) -> int:
        """Appends an image record holding `data` as it is; returns its IDC. `idc` None lets the
        library choose; any other IDC is written or refused. Width and height are read from the
        image, or taken from the arguments for "NONE"."""
        raw = bytes(data)
        written = ctypes.c_int(-1)
        with self._lock:
            self._check(_lib.trelvo_add_image(self._live(), record_type, -1 if idc is None else idc, raw,
                                              len(raw), compression.encode("latin-1"), width, height,
                                              ctypes.byref(written)))
        return written.value

    @_one_error
    def replace_image(self, record_type: int, idc: int, data: Bytesish, compression: str = "NONE",
                      width: int = 0, height: int = 0) -> None:
        """Replaces the image of a record and its compression and size fields; its other fields stay."""
        raw = bytes(data)
        with self._lock:
            self._check(_lib.trelvo_replace_image(self._live(), record_type, idc, raw, len(raw),
                                                  compression.encode("latin-1"), width, height))

    def __repr__(self):
        if not self._handle:
            return "Transaction(closed)"
        size = ctypes.c_size_t()
        address = ctypes.POINTER(ctypes.c_ubyte)()
        with self._lock:
            if _lib.trelvo_bytes(self._handle, ctypes.byref(address), ctypes.byref(size)) != 0:
                return "Transaction(empty)"
            count = ctypes.c_size_t()
            _lib.trelvo_record_count(self._handle, ctypes.byref(count))
        return "Transaction(%d bytes, %d records)" % (size.value, count.value)


_NO_IMAGE_FIELD = "Error: the record has no image field"
