"""Finding and loading libtrelvo.so, and the prototypes of its C interface."""

import ctypes
import ctypes.util
import os

_NAMES = ("libtrelvo.so.0", "libtrelvo.so")


def _candidates():
    env = os.environ.get("TRELVO_LIBRARY")
    if env:
        yield env
    here = os.path.dirname(os.path.abspath(__file__))
    try:  # written by `cmake --install`: the library folder relative to the package
        from . import _install_paths
        for name in _NAMES:
            yield os.path.normpath(os.path.join(here, _install_paths.LIBRARY_DIR, name))
    except ImportError:
        pass
    # Run from the source tree next to a build folder (python/trelvo -> build/).
    for build in ("build", "build-cli"):
        for name in _NAMES:
            yield os.path.normpath(os.path.join(here, "..", "..", build, name))
    found = ctypes.util.find_library("trelvo")
    if found:
        yield found
    yield from _NAMES


def _load():
    tried = []
    for candidate in _candidates():
        if os.path.sep in candidate and not os.path.exists(candidate):
            tried.append(candidate)
            continue
        try:
            return ctypes.CDLL(candidate), candidate
        except OSError as error:
            tried.append("%s (%s)" % (candidate, error))
    raise ImportError("libtrelvo.so not found; set TRELVO_LIBRARY to its path. Tried: " + "; ".join(tried))


lib, path = _load()

_c_int = ctypes.c_int
_c_char_p = ctypes.c_char_p
_c_void_p = ctypes.c_void_p
_bytes_p = ctypes.POINTER(ctypes.c_ubyte)

_PROTOTYPES = {
    "ReadNISTFromFile": (_c_int, [_c_char_p]),
    "ReadNISTFromMemory": (_c_int, [_c_char_p, _c_int]),
    "SetTrelvoErrorReportMode": (_c_int, [_c_int]),
    "ReadTrelvoLastErrorMessage": (_c_char_p, []),
    "ReadNISTByteArray": (_bytes_p, []),
    "ReadSizeOfNISTByteArray": (_c_int, []),
    "CheckIfRecordTypeExists": (_c_int, [_c_int]),
    "ReadNumberOfRecords": (_c_int, [_c_int]),
    "ReadIDCofRecord": (_c_int, [_c_int, _c_int]),
    # Text results come back as addresses: a value may hold any byte, NUL included,
    # so it is copied with the length of its size twin.
    "ReadRecordTxtField": (_c_void_p, [_c_int, _c_int, _c_int, _c_char_p]),
    "ReadSizeOfRecordTxtField": (_c_int, [_c_int, _c_int, _c_int, _c_char_p]),
    "ReadRecordTxtFieldName": (_c_char_p, [_c_int, _c_int, _c_int]),
    "ReadNextRecordTxtFieldNumber": (_c_int, [_c_int, _c_int, _c_int]),
    "ReadRecordTxtFieldDescription": (_c_char_p, [_c_int, _c_int, _c_int, _c_char_p]),
    "ReadRecordBinaryField": (_bytes_p, [_c_int, _c_int]),
    "ReadSizeOfRecordBinaryField": (_c_int, [_c_int, _c_int]),
    "CreateHBITMAPfromRecordBinaryField": (_c_void_p, [_c_int, _c_int]),
    "ReadTrelvoBitmap": (_c_int, [_c_void_p, ctypes.POINTER(_c_int), ctypes.POINTER(_c_int),
                                  ctypes.POINTER(_c_int), ctypes.POINTER(_c_int),
                                  ctypes.POINTER(_bytes_p)]),
    "SetTrelvoImageMemoryLimit": (ctypes.c_longlong, [ctypes.c_longlong]),
    "SetTrelvoDiagnosticsOutput": (_c_int, [_c_int]),
}

# Functions this build of the library lacks stay absent (has() tells).
for _name, (_restype, _argtypes) in _PROTOTYPES.items():
    try:
        _function = getattr(lib, _name)
    except AttributeError:
        continue
    _function.restype = _restype
    _function.argtypes = _argtypes


def has(name):
    return hasattr(lib, name)


# The handle interface (trelvo/trelvo.h): one handle per transaction.
class Limits(ctypes.Structure):
    _fields_ = [("max_pixels", ctypes.c_uint64), ("max_picture_bytes", ctypes.c_uint64),
                ("max_file_bytes", ctypes.c_uint64)]


class RecordInfo(ctypes.Structure):
    _fields_ = [("type", _c_int), ("idc", _c_int), ("offset", ctypes.c_size_t), ("length", ctypes.c_size_t),
                ("parsed", _c_int)]


class Field(ctypes.Structure):
    _fields_ = [("number", _c_int), ("mnemonic", _c_char_p), ("description", _c_char_p),
                ("value", _c_void_p), ("size", ctypes.c_size_t)]


class Picture(ctypes.Structure):
    _fields_ = [("width", _c_int), ("height", _c_int), ("channels", _c_int), ("stride", ctypes.c_size_t),
                ("pixels", _c_void_p)]


_size_p = ctypes.POINTER(ctypes.c_size_t)
_HANDLE_PROTOTYPES = {
    "trelvo_create": (_c_void_p, [_c_void_p]),
    "trelvo_free": (None, [_c_void_p]),
    "trelvo_open": (_c_int, [_c_void_p, _c_char_p]),
    "trelvo_open_memory": (_c_int, [_c_void_p, _c_char_p, ctypes.c_size_t]),
    "trelvo_new": (_c_int, [_c_void_p]),
    "trelvo_bytes": (_c_int, [_c_void_p, ctypes.POINTER(_bytes_p), _size_p]),
    "trelvo_write": (_c_int, [_c_void_p, _c_char_p]),
    "trelvo_set_limits": (_c_int, [_c_void_p, ctypes.POINTER(Limits)]),
    "trelvo_last_status": (_c_int, [_c_void_p]),
    "trelvo_last_message": (_c_char_p, [_c_void_p]),
    "trelvo_version": (_c_char_p, []),
    "trelvo_record_count": (_c_int, [_c_void_p, _size_p]),
    "trelvo_record_at": (_c_int, [_c_void_p, ctypes.c_size_t, ctypes.POINTER(RecordInfo)]),
    "trelvo_field_get": (_c_int, [_c_void_p, _c_int, _c_int, _c_int, _c_char_p, ctypes.POINTER(Field)]),
    "trelvo_fields": (_c_int, [_c_void_p, _c_int, _c_int, ctypes.POINTER(ctypes.POINTER(Field)), _size_p]),
    "trelvo_image_field": (_c_int, [_c_void_p, _c_int, _c_int, ctypes.POINTER(_bytes_p), _size_p]),
    "trelvo_picture_get": (_c_int, [_c_void_p, _c_int, _c_int, _c_void_p, ctypes.c_size_t,
                                    ctypes.POINTER(Picture)]),
    "trelvo_set_field": (_c_int, [_c_void_p, _c_int, _c_int, _c_int, _c_char_p, _c_char_p, ctypes.c_size_t]),
    "trelvo_set_item": (_c_int, [_c_void_p, _c_int, _c_int, _c_int, _c_char_p, _c_int, _c_int, _c_char_p,
                                 ctypes.c_size_t]),
    "trelvo_delete_field": (_c_int, [_c_void_p, _c_int, _c_int, _c_int, _c_char_p]),
    "trelvo_delete_record": (_c_int, [_c_void_p, _c_int, _c_int]),
    "trelvo_add_image": (_c_int, [_c_void_p, _c_int, _c_int, _c_char_p, ctypes.c_size_t, _c_char_p, _c_int,
                                  _c_int, ctypes.POINTER(_c_int)]),
    "trelvo_replace_image": (_c_int, [_c_void_p, _c_int, _c_int, _c_char_p, ctypes.c_size_t, _c_char_p,
                                      _c_int, _c_int]),
}

_missing = [name for name in _HANDLE_PROTOTYPES if not hasattr(lib, name)]
if _missing:
    raise ImportError("%s has no handle interface (missing %s); this package needs libtrelvo.so 0.1 with "
                      "trelvo/trelvo.h" % (path, ", ".join(_missing)))
for _name, (_restype, _argtypes) in _HANDLE_PROTOTYPES.items():
    _function = getattr(lib, _name)
    _function.restype = _restype
    _function.argtypes = _argtypes
