"""ANSI/NIST-ITL transaction files through libtrelvo.so.

    import trelvo
    t = trelvo.Transaction.open("file.an2")
    finger = t.image(14, 1).array          # numpy array (height, width, 3), RGB

A Transaction holds the bytes of one file. `records` lists its records in
file order, `fields(type, idc)` gives the non-empty text fields of a record
(field number -> value, each value a str that also carries its mnemonic,
description and raw bytes), `binary(type, idc)` the bytes of its image field
and `image(type, idc)` the decoded picture.

The library holds one file at a time, for the whole process. The package
keeps that out of sight: before each call a Transaction makes sure the
library holds its own bytes and loads them again if another Transaction
loaded other bytes since, so two objects never read each other's file (at
the cost of a reload when they take turns). Every result is copied out of
the library before the call returns. Calls are serialised by a lock; the
library's error box is off (report mode 0) and its decoder diagnostics are
switched off, so nothing is ever printed. Every failure raises trelvo.Error
(with the library's own message where the library failed).

A picture is decoded only when it has at most `max_pixels` pixels (given to
`open` or `from_bytes`; by default the library's limit of 2^28 bytes, about
89.5 million pixels); a larger one raises trelvo.Error naming the limit.

Field values are decoded as UTF-8 when they are valid UTF-8 and as Latin-1
otherwise (`value.encoding` tells which); `value.raw` has the bytes.
"""

import ctypes
import threading

from . import _library

__all__ = ["Error", "Transaction", "Record", "FieldValue", "Fields", "Image", "library_path"]

_lib = _library.lib
_lock = threading.RLock()
_current = None  # the Transaction whose bytes the library holds

OK = "OK. No error"
_INT_MAX = 2 ** 31 - 1
_DEFAULT_IMAGE_BYTES = 1 << 28

if _library.has("SetTrelvoDiagnosticsOutput"):
    _lib.SetTrelvoDiagnosticsOutput(0)


class Error(Exception):
    """A failure of the library (or of the package), with the library's message."""

    def __init__(self, message):
        super().__init__(message)
        self.message = message


def library_path():
    """The path of the libtrelvo.so this package uses."""
    return _library.path


def _one_error(method):
    """Every failure of a public call leaves it as trelvo.Error."""
    import functools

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


def _copy(address, size):
    """`size` bytes from `address`, any size (ctypes.string_at takes an int)."""
    if size <= 0:
        return b""
    if not isinstance(address, int):
        address = ctypes.cast(address, ctypes.c_void_p).value
    return bytes((ctypes.c_char * size).from_address(address))


def _type_number(text):
    """A CNT type text as the library reads it: its ASCII digits, other characters passed over."""
    digits = "".join(c for c in text if "0" <= c <= "9")
    return int(digits) if digits and len(digits.lstrip("0")) <= 3 else -1


def _last_message():
    text = _lib.ReadTrelvoLastErrorMessage()
    return text.decode("latin-1") if text else ""


def _text(raw):
    try:
        return raw.decode("utf-8"), "utf-8"
    except UnicodeDecodeError:
        return raw.decode("latin-1"), "latin-1"


class Record:
    """One record as the file's CNT field lists it."""

    __slots__ = ("type", "idc", "length", "listed_idc", "decoded")

    def __init__(self, type, idc, length, listed_idc, decoded):
        self.type = type
        self.idc = idc                # as the queries take it; None for Type-1 and unread records
        self.length = length          # the LEN field, None when the record was not read
        self.listed_idc = listed_idc  # the IDC text of its CNT entry ("" for Type-1)
        self.decoded = decoded        # False for Types 11 and 12, which are only listed

    def __repr__(self):
        return "Record(type=%d, idc=%r, length=%r)" % (self.type, self.idc, self.length)

    def __eq__(self, other):
        return isinstance(other, Record) and all(getattr(self, s) == getattr(other, s) for s in self.__slots__)


class FieldValue(str):
    """A field's value as text, with its number, mnemonic, description and bytes."""

    def __new__(cls, number, mnemonic, description, raw):
        text, encoding = _text(raw)
        value = super().__new__(cls, text)
        value.number = number
        value.mnemonic = mnemonic
        value.description = description
        value.raw = raw
        value.encoding = encoding
        return value

    def subfields(self):
        """The value split at RS into subfields, each split at US into items."""
        return [subfield.split("\x1f") for subfield in str(self).split("\x1e")]


class Fields(dict):
    """Field number -> FieldValue, in field order."""

    def by_mnemonic(self, mnemonic):
        for value in self.values():
            if value.mnemonic == mnemonic:
                return value
        raise KeyError(mnemonic)


class Image:
    """A decoded picture: RGB rows without padding, and its size."""

    def __init__(self, width, height, rgb, bits_per_pixel=24):
        self.width = width
        self.height = height
        self.bytes = rgb  # height rows of width pixels of red, green, blue
        self.bits_per_pixel = bits_per_pixel

    @property
    def size(self):
        return self.width, self.height

    @property
    def array(self):
        """A numpy array of shape (height, width, 3), RGB, uint8 (needs numpy)."""
        try:
            import numpy
        except ImportError:
            raise Error("numpy is not installed: use Image.bytes and Image.size") from None
        return numpy.frombuffer(self.bytes, dtype=numpy.uint8).reshape(self.height, self.width, 3)

    def __array__(self, dtype=None, copy=None):
        array = self.array
        return array.astype(dtype) if dtype is not None else array

    def to_pil(self):
        """A PIL.Image in RGB mode (needs Pillow)."""
        try:
            from PIL import Image as PILImage
        except ImportError:
            raise Error("Pillow is not installed: use Image.bytes and Image.size") from None
        return PILImage.frombytes("RGB", (self.width, self.height), self.bytes)

    def __repr__(self):
        return "Image(%dx%d)" % (self.width, self.height)


def _check_loaded(result):
    status = _last_message()
    if result != 1 or _lib.ReadSizeOfNISTByteArray() <= 0 or not _lib.CheckIfRecordTypeExists(1):
        raise Error(status if status != OK else "not a NIST file")
    return status


class Transaction:
    """One transaction file, its bytes kept by the object."""

    def __init__(self, data, status, max_pixels=None):
        self._data = bytes(data)
        self.status = status  # the library's status after the load
        self.max_pixels = _checked_max_pixels(max_pixels)

    @classmethod
    @_one_error
    def open(cls, path, max_pixels=None):
        """Reads the file at `path` (str, bytes or os.PathLike)."""
        global _current
        import os
        encoded = os.fsencode(path)
        with _lock:
            _current = None
            _lib.SetTrelvoErrorReportMode(0)
            status = _check_loaded(_lib.ReadNISTFromFile(encoded))
            size = _lib.ReadSizeOfNISTByteArray()
            data = _copy(_lib.ReadNISTByteArray(), size)
            transaction = cls(data, status, max_pixels)
            _current = transaction
            return transaction

    @classmethod
    @_one_error
    def from_bytes(cls, data, max_pixels=None):
        """Reads a transaction held in memory (bytes, bytearray, memoryview)."""
        transaction = cls(data, "", max_pixels)
        if len(transaction._data) > _INT_MAX:
            raise Error("the data are %d bytes; the library reads at most %d" % (len(transaction._data), _INT_MAX))
        with _lock:
            transaction._load()
        return transaction

    def _load(self):
        global _current
        _current = None
        _lib.SetTrelvoErrorReportMode(0)
        self.status = _check_loaded(_lib.ReadNISTFromMemory(self._data, len(self._data)))
        _current = self

    def _activate(self):
        if _current is not self:
            self._load()

    @property
    def data(self):
        """The bytes of the file."""
        return self._data

    # Inventory

    @property
    @_one_error
    def records(self):
        """Type-1, then every record the CNT field lists, in file order."""
        with _lock:
            self._activate()
            records = [Record(1, None, self._int_field(1, 0, 1), "", True)]
            seen = {}
            for type_text, idc_text in self._cnt_entries():
                record_type = _type_number(type_text)
                index = seen[record_type] = seen.get(record_type, 0) + 1
                decoded = (record_type > 1 and _lib.CheckIfRecordTypeExists(record_type) == 1
                           and index <= _lib.ReadNumberOfRecords(record_type))
                if decoded:
                    idc = _lib.ReadIDCofRecord(record_type, index)
                    idc = _query_idc(idc, record_type)
                    records.append(Record(record_type, idc, self._int_field(record_type, idc, 1),
                                          idc_text, True))
                else:
                    records.append(Record(record_type, None, None, idc_text, False))
            return records

    def _cnt_entries(self):
        cnt = self._raw_field(1, 0, 3).decode("latin-1")
        return [tuple((sub.split("\x1f") + [""])[:2]) for sub in cnt.split("\x1e")[1:]]

    def _raw_field(self, record_type, idc, number):
        address = _lib.ReadRecordTxtField(record_type, idc, number, None)
        if not address:
            raise Error(_last_message())
        return _copy(address, _lib.ReadSizeOfRecordTxtField(record_type, idc, number, None))

    def _int_field(self, record_type, idc, number):
        text = self._raw_field(record_type, idc, number)
        return int(text) if text.strip().isdigit() else None

    # Text fields

    @_one_error
    def fields(self, record_type, idc=0):
        """The non-empty fields of a record: Fields {number: FieldValue}. The IDC is ignored for Type-1."""
        with _lock:
            self._activate()
            if not _lib.CheckIfRecordTypeExists(record_type):
                _lib.ReadNumberOfRecords(record_type)  # reports the library's message
                raise Error(_last_message())
            if record_type in (11, 12):
                raise Error("Type-%d records are listed in the file but not decoded" % record_type)
            if _lib.ReadRecordTxtFieldName(record_type, idc, 1) is None:
                raise Error(_last_message())
            fields = Fields()
            number = 1
            while True:
                mnemonic = _lib.ReadRecordTxtFieldName(record_type, idc, number)
                if mnemonic is None:  # past the last row of the record's table
                    break
                size = _lib.ReadSizeOfRecordTxtField(record_type, idc, number, None)
                if size > 0:
                    raw = _copy(_lib.ReadRecordTxtField(record_type, idc, number, None), size)
                    description = _lib.ReadRecordTxtFieldDescription(record_type, idc, number, None) or b""
                    fields[number] = FieldValue(number, mnemonic.decode("latin-1"),
                                                description.decode("latin-1"), raw)
                number += 1
            return fields

    @_one_error
    def field(self, record_type, idc, mnemonic):
        """One field by its mnemonic ("" when the record has it empty)."""
        with _lock:
            self._activate()
            name = mnemonic.encode("latin-1")
            address = _lib.ReadRecordTxtField(record_type, idc, -1, name)
            if not address:
                raise Error(_last_message())
            raw = _copy(address, _lib.ReadSizeOfRecordTxtField(record_type, idc, -1, name))
            description = _lib.ReadRecordTxtFieldDescription(record_type, idc, -1, name) or b""
            return FieldValue(-1, mnemonic, description.decode("latin-1"), raw)

    # Binary fields and images

    @_one_error
    def binary(self, record_type, idc):
        """The bytes of a record's image field (for Type-9, its finger record's image)."""
        with _lock:
            self._activate()
            # A lookup of Type-1 clears the library's memo of the last lookup, so
            # that asking again for a missing field reports its message again.
            _lib.ReadSizeOfRecordBinaryField(1, 0)
            size = _lib.ReadSizeOfRecordBinaryField(record_type, idc)
            address = _lib.ReadRecordBinaryField(record_type, idc) if size > 0 else None
            if not address:
                message = _last_message()
                if message == OK:
                    message = "Type-%d record %d has no binary field" % (record_type, idc)
                raise Error(message)
            return _copy(address, size)

    @_one_error
    def image(self, record_type, idc):
        """The record's picture, decoded by the library (for Type-9, the finger with its minutiae)."""
        if not (_library.has("CreateHBITMAPfromRecordBinaryField") and _library.has("ReadTrelvoBitmap")):
            raise Error("this libtrelvo.so cannot decode images (%s)" % _library.path)
        with _lock:
            self._activate()
            if _library.has("SetTrelvoImageMemoryLimit"):
                _lib.SetTrelvoImageMemoryLimit(3 * self.max_pixels if self.max_pixels else _DEFAULT_IMAGE_BYTES)
            handle = _lib.CreateHBITMAPfromRecordBinaryField(record_type, idc)
            width, height, bits_per_pixel, stride = (ctypes.c_int() for _ in range(4))
            bits = ctypes.POINTER(ctypes.c_ubyte)()
            if not handle or _lib.ReadTrelvoBitmap(handle, ctypes.byref(width), ctypes.byref(height),
                                                   ctypes.byref(bits_per_pixel), ctypes.byref(stride),
                                                   ctypes.byref(bits)) != 1:
                message = _last_message()
                if message == OK:
                    message = "Type-%d record %d has no image that the library can decode" % (record_type, idc)
                raise Error(message)
            w, h, row = width.value, height.value, stride.value
            if bits_per_pixel.value != 24 or w <= 0 or h <= 0 or row < 3 * w:
                raise Error("unexpected bitmap layout: %dx%d, %d bits, stride %d" % (w, h, bits_per_pixel.value, row))
            bgr = _copy(bits, row * h)
        rgb = bytearray(3 * w * h)
        line = 3 * w
        for y in range(h):  # rows of blue, green, red with padding -> packed red, green, blue
            source = bgr[y * row:y * row + line]
            target = y * line
            rgb[target:target + line:3] = source[2::3]
            rgb[target + 1:target + line:3] = source[1::3]
            rgb[target + 2:target + line:3] = source[0::3]
        return Image(w, h, bytes(rgb))

    def __repr__(self):
        return "Transaction(%d bytes)" % len(self._data)


def _query_idc(idc, record_type=None):
    # The queries read an IDC that is not a number as 1; -1, which the
    # inventory also gives for such an IDC, reaches a record of IDC -1 when
    # there is one. Other negative IDCs are numbers and reach their record.
    if idc != -1:
        return idc
    if record_type is not None:
        address = _lib.ReadRecordTxtField(record_type, -1, -1, b"IDC")
        if address and _copy(address, _lib.ReadSizeOfRecordTxtField(record_type, -1, -1, b"IDC")) == b"-1":
            return -1
    return 1


def _checked_max_pixels(max_pixels):
    if max_pixels is None:
        return None
    if isinstance(max_pixels, bool) or not isinstance(max_pixels, int) or max_pixels <= 0:
        raise Error("max_pixels must be a positive number of pixels, not %r" % (max_pixels,))
    if 3 * max_pixels > 2 ** 63 - 1:
        raise Error("max_pixels %d is beyond what the library can count" % max_pixels)
    return max_pixels
