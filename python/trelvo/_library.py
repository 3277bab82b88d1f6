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
