"""Folders of transaction files on a Dask cluster (needs dask and distributed).

    import distributed, trelvo.dask
    client = distributed.Client(distributed.LocalCluster(n_workers=2))
    index = trelvo.dask.read_index("archive/").compute()   # a pandas DataFrame

- `read_index(paths_or_glob)`: a dask.dataframe of the records of every file,
  the rows of `trelvo batch index` (columns `trelvo.archive.INDEX_COLUMNS`);
- `map_transactions(paths, func)`: a dask.bag of `func(Transaction)`, one item
  per file (a `FileError` for a file that cannot be read, unless `errors`
  says otherwise);
- `export_images(paths, outdir)`: every picture written as `trelvo batch
  images` writes it; returns one dict per picture (path written, or the error);
- `check(paths)`: the conformance findings of every file, when the installed
  package can check files.

Work is cut into partitions of whole files, balanced by size and in the
files' order; each task opens its own transactions in the worker that runs
it, so only paths, bytes and results travel between processes.
"""

import os

import dask
import dask.bag
import dask.dataframe
import pandas

from . import Error, Transaction
from . import archive

__all__ = ["read_index", "map_transactions", "export_images", "check", "partitions", "FileError"]

_TARGET_BYTES = 64 << 20  # a partition holds about this many bytes of files
_MAX_FILES = 512          # and at most this many files


class FileError:
    """The place of a result for a file that could not be read: its path and the library's message."""

    def __init__(self, path, message):
        self.path = path
        self.message = message

    def __eq__(self, other):
        return isinstance(other, FileError) and (self.path, self.message) == (other.path, other.message)

    def __repr__(self):
        return "FileError(%r, %r)" % (self.path, self.message)


def _sized(files):
    out = []
    for path, rel in files:
        try:
            size = os.path.getsize(path)
        except OSError:
            size = 0
        out.append((path, rel, size))
    return out


def partitions(paths_or_glob, npartitions=None):
    """The files as consecutive groups [(path, rel)], each about the same number of bytes.
    Without `npartitions`, groups of about 64 MiB and at most 512 files."""
    files = _sized(archive.find_files(paths_or_glob))
    if not files:
        return []
    total = sum(size for _, _, size in files) or 1
    if npartitions is None:
        npartitions = max(-(-total // _TARGET_BYTES), -(-len(files) // _MAX_FILES))
    npartitions = max(1, min(int(npartitions), len(files)))
    groups, current, filled = [], [], 0
    for i, (path, rel, size) in enumerate(files):
        current.append((path, rel))
        filled += size
        left_files = len(files) - i - 1
        left_groups = npartitions - len(groups) - 1
        # Close the group at its share of the bytes, keeping a file for every group still to come.
        if left_groups > 0 and (filled * npartitions >= total * (len(groups) + 1) or left_files == left_groups):
            groups.append(current)
            current = []
    if current:
        groups.append(current)
    return groups


_META_TYPES = {"file": "object", "type": "Int64", "idc": "Int64", "offset": "Int64", "length": "Int64",
               "compression": "object", "width": "Int64", "height": "Int64", "FGP": "object",
               "IMP": "object", "TOT": "object", "DAT": "object", "TCN": "object", "error": "object"}


def _frame(rows):
    frame = pandas.DataFrame(rows, columns=archive.INDEX_COLUMNS)
    return frame.astype(_META_TYPES)


def _index_partition(group):
    rows = []
    for path, _ in group:
        rows.extend(archive.index_rows(path))
    return _frame(rows)


def read_index(paths_or_glob, npartitions=None):
    """A dask.dataframe with one row per record of every file (and one per unreadable file)."""
    groups = partitions(paths_or_glob, npartitions)
    meta = _frame([])
    if not groups:
        return dask.dataframe.from_pandas(meta, npartitions=1)
    parts = [dask.delayed(_index_partition)(group) for group in groups]
    return dask.dataframe.from_delayed(parts, meta=meta, verify_meta=False)


def _map_partition(group, func, errors):
    results = []
    for path, _ in group:
        try:
            transaction = Transaction.open(path)
        except Error as e:
            if errors == "raise":
                raise
            if errors == "return":
                results.append(FileError(path, e.message))
            continue
        results.append(func(transaction))
    return results


def map_transactions(paths, func, npartitions=None, errors="return"):
    """A dask.bag of func(Transaction), one item per file in the files' order. A file
    that cannot be read gives a FileError (errors="return"), is left out ("skip"),
    or fails the computation ("raise")."""
    if errors not in ("return", "skip", "raise"):
        raise ValueError("errors must be 'return', 'skip' or 'raise'")
    groups = partitions(paths, npartitions)
    if not groups:
        return dask.bag.from_sequence([], npartitions=1)
    return dask.bag.from_delayed([dask.delayed(_map_partition)(g, func, errors) for g in groups])


def _images_partition(group, outdir, fmt, types):
    results = []
    for path, rel in group:
        results.extend(archive.export_file_images(path, outdir, rel, fmt, types))
    return results


def export_images(paths, outdir, fmt="png", types=None, npartitions=None, compute=True):
    """Writes every picture of every file under `outdir` (folders mirrored,
    FILE.type-T-idc-I.png, 8-bit gray where gray; fmt "pgm" for PGM/PPM), and
    returns one dict per picture: file, type, idc, image (the path written) or
    error. With compute=False, the dask.bag that does it."""
    os.makedirs(outdir, exist_ok=True)
    groups = partitions(paths, npartitions)
    types = set(types) if types else None
    bag = dask.bag.from_delayed([dask.delayed(_images_partition)(g, outdir, fmt, types) for g in groups]) \
        if groups else dask.bag.from_sequence([], npartitions=1)
    return bag.compute() if compute else bag


def check(paths, npartitions=None):
    """A dask.bag of (path, findings) for every file, when this package can check files."""
    if not hasattr(Transaction, "check"):
        raise Error("this trelvo package has no conformance checks")
    return map_transactions(paths, lambda t: t.check(), npartitions, errors="return")
