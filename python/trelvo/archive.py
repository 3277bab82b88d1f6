"""Folders of transaction files, one file at a time (no Dask needed).

The per-file work that `trelvo batch` does and that `trelvo.dask` spreads over
a cluster, written on the package's public interface:

- `find_files(paths_or_glob)`: the transaction files of folders, files or a glob;
- `index_rows(path)`: one dict per record of a file (the columns of
  `INDEX_COLUMNS`), or one row with `error` for a file that cannot be read;
- `export_file_images(path, outdir, rel)`: every picture of a file written
  under `outdir`, 8-bit gray where gray.

Rows and picture names are those of `trelvo batch index` and `trelvo batch images`.
"""

import glob
import os

from . import Error, Transaction

__all__ = ["INDEX_COLUMNS", "find_files", "index_rows", "export_file_images", "picture_name"]

INDEX_COLUMNS = ["file", "type", "idc", "offset", "length", "compression", "width", "height",
                 "FGP", "IMP", "TOT", "DAT", "TCN", "error"]

_EXTENSIONS = {".an2", ".an", ".nst", ".nist", ".eft", ".ebts", ".int", ".itl", ".xft"}

# Types whose records can have a picture (Type-9: its finger with the minutiae).
_PICTURE_TYPES = (3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16, 17, 99)

OK = "OK. No error"


def _looks_like_transaction(path):
    """The file starts like a tagged Type-1 record: "1.", zeros, "1:"."""
    try:
        with open(path, "rb") as f:
            head = f.read(16)
    except OSError:
        return False
    if not head.startswith(b"1."):
        return False
    rest = head[2:].lstrip(b"0")
    return rest.startswith(b"1:")


def _take(path):
    return os.path.splitext(path)[1].lower() in _EXTENSIONS or _looks_like_transaction(path)


def _safe_relative(path):
    if os.path.isabs(path):
        return os.path.basename(path)
    normal = os.path.normpath(path)
    if normal.split(os.sep)[0] == "..":
        return os.path.basename(path)
    return normal


def find_files(paths_or_glob):
    """[(path, rel)]: files as `trelvo batch` finds them. A folder is walked
    recursively (hidden names skipped; files with a known extension or that
    start like a Type-1 record), sorted; `rel` is the path under the folder. A
    str with a wildcard is a glob (``**`` recursive); a file is taken as it is."""
    if isinstance(paths_or_glob, (str, bytes, os.PathLike)):
        paths_or_glob = [paths_or_glob]
    found = []
    for item in paths_or_glob:
        item = os.fsdecode(item)
        if any(c in item for c in "*?["):
            found.extend((p, _safe_relative(p)) for p in sorted(glob.glob(item, recursive=True))
                         if os.path.isfile(p))
        elif os.path.isdir(item):
            files = []
            for folder, dirs, names in os.walk(item):
                dirs[:] = [d for d in dirs if not d.startswith(".")]
                for name in names:
                    path = os.path.join(folder, name)
                    if not name.startswith(".") and os.path.isfile(path) and _take(path):
                        files.append(path)
            found.extend((p, os.path.relpath(p, item)) for p in sorted(files))
        else:
            found.append((item, _safe_relative(item)))
    return found


def _number(value):
    if value is None or not value or len(value) > 12 or not all("0" <= c <= "9" for c in value):
        return None
    return int(value)


def _text(value):
    return str(value) if value else None


def _length_at(data, offset, record_type):
    """The length of the record at `offset` read from the bytes: the number after
    its first tag ("14.001:1234"), or the first four bytes of a binary record."""
    if offset is None or offset < 0 or offset >= len(data):
        return None
    p = data[offset:offset + 40]
    i = 0
    while i < len(p) and i < 4 and 48 <= p[i] <= 57:
        i += 1
    if 0 < i < len(p) and p[i] == 46:  # "."
        i += 1
        digits = i
        while i < len(p) and 48 <= p[i] <= 57:
            i += 1
        if i > digits and i < len(p) and p[i] == 58:  # ":"
            i += 1
            start = i
            while i < len(p) and i - start < 12 and 48 <= p[i] <= 57:
                i += 1
            if i > start:
                return int(p[start:i])
    if 3 <= record_type <= 8 and len(data) - offset >= 4:
        return int.from_bytes(data[offset:offset + 4], "big")
    return None


def _one_line(message):
    """The message on one line: its first line, with what follows a first line
    ending in ':' (a path) kept after a space."""
    first, newline, rest = message.partition("\n")
    if not newline:
        return message
    return first + " " + rest if first.endswith(":") else first


def _row(path):
    row = dict.fromkeys(INDEX_COLUMNS)
    row["file"] = path
    return row


def index_rows(path):
    """One dict per record of the file at `path`, in file order; one row whose
    `error` holds the library's message when the file cannot be read."""
    path = os.fsdecode(path)
    try:
        t = Transaction.open(path)
    except Error as e:
        row = _row(path)
        row["error"] = _one_line(e.message)
        return [row]
    data = t.data
    header = t.fields(1)
    tot, dat, tcn = (_text(header.get(n)) for n in (4, 5, 9))
    rows = []
    offset = 0
    reached = set()
    for r in t.records:
        row = _row(path)
        row["type"] = r.type
        row["offset"] = offset
        length = None
        query_idc = 0 if r.type == 1 else (1 if r.decoded and r.idc < 0 else r.idc)
        reachable = r.decoded and (r.type == 1 or (r.type, query_idc) not in reached)
        if r.decoded and r.type != 1:
            reached.add((r.type, query_idc))
            row["idc"] = r.idc
        if reachable:
            fields = t.fields(r.type, query_idc)
            by_name = {}
            for value in fields.values():
                by_name.setdefault(value.mnemonic, value)
            length = row["length"] = _number(fields.get(1))
            for name in ("CGA", "GCA", "SRT"):
                if name in by_name:
                    row["compression"] = _text(by_name[name])
                    break
            row["width"] = _number(by_name.get("HLL"))
            row["height"] = _number(by_name.get("VLL"))
            if r.type != 1:
                row["FGP"] = _text(by_name.get("FGP"))
                row["IMP"] = _text(by_name.get("IMP"))
        else:
            length = row["length"] = _length_at(data, offset, r.type)
        row["TOT"], row["DAT"], row["TCN"] = tot, dat, tcn
        offset = offset + length if offset is not None and length else None
        rows.append(row)
    return rows


def picture_name(file_name, record_type, idc, extension=".png"):
    return "%s.type-%d-idc-%d%s" % (file_name, record_type, idc, extension)


def _write_whole(target, data):
    folder, name = os.path.split(target)
    temp = os.path.join(folder, ".%s.tmp%d" % (name, os.getpid()))
    try:
        with open(temp, "wb") as f:
            f.write(data)
        os.replace(temp, target)
    except BaseException:
        try:
            os.remove(temp)
        except OSError:
            pass
        raise


def _encode(image, fmt):
    """(bytes, extension) of the picture: 8-bit gray when every pixel is gray."""
    if getattr(image, "channels", 3) == 1:
        gray, pixels = True, image.bytes
    else:
        rgb = image.bytes
        gray = rgb[0::3] == rgb[1::3] == rgb[2::3]
        pixels = rgb[0::3] if gray else rgb
    if fmt == "pgm":
        header = b"P5" if gray else b"P6"
        return header + b"\n%d %d\n255\n" % (image.width, image.height) + pixels, \
            ".pgm" if gray else ".ppm"
    import io
    from PIL import Image as PilImage
    out = io.BytesIO()
    # zlib level 1, as `trelvo batch images` writes them: an archive's pictures, fast.
    PilImage.frombytes("L" if gray else "RGB", (image.width, image.height), pixels).save(
        out, "PNG", compress_level=1)
    return out.getvalue(), ".png"


def export_file_images(path, outdir, rel=None, fmt="png", types=None):
    """Writes every picture of the file under `outdir`/dirname(rel) as
    FILE.type-T-idc-I.png; returns [{file, type, idc, image, error}] (image the
    path written, error the library's message)."""
    path = os.fsdecode(path)
    rel = rel if rel is not None else _safe_relative(path)
    folder = os.path.join(outdir, os.path.dirname(rel))
    name = os.path.basename(rel)
    try:
        t = Transaction.open(path)
    except Error as e:
        return [{"file": path, "type": None, "idc": None, "image": None, "error": e.message}]
    results = []
    seen = set()
    for r in t.records:
        if not r.decoded or r.type not in _PICTURE_TYPES or (types and r.type not in types):
            continue
        if (r.type, r.idc) in seen:
            continue
        seen.add((r.type, r.idc))
        result = {"file": path, "type": r.type, "idc": r.idc, "image": None, "error": None}
        try:
            image = t.image(r.type, r.idc)
        except Error as e:
            if e.message == OK or "has no image" in e.message:
                continue
            result["error"] = e.message
            results.append(result)
            continue
        data, extension = _encode(image, fmt)
        os.makedirs(folder, exist_ok=True)
        target = os.path.join(folder, picture_name(name, r.type, r.idc, extension))
        _write_whole(target, data)
        result["image"] = target
        results.append(result)
    return results
