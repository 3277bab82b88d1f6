"""trelvo batch, trelvo.archive and trelvo.dask over one folder of a few hundred
files built here (and the corpus folder when present): the three give the
same index rows, the same pixels and the same findings, and a bad file never
stops a run."""

import csv
import io
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "python", "tests"))

import trelvo  # noqa: E402
import trelvo.archive  # noqa: E402
from nist_files import RS, US, gray_image, tagged  # noqa: E402

CLI = os.environ["TRELVO_CLI"]
CORPUS = os.environ.get("TRELVO_CORPUS_DIR", "")

try:
    import PIL.Image
except ImportError:
    PIL = None

try:
    import distributed
    import trelvo.dask
except ImportError:
    distributed = None


def type1(entries, tcn):
    cnt = b"1" + US + str(len(entries)).encode()
    for record_type, idc in entries:
        cnt += RS + str(record_type).encode() + US + idc.encode()
    return tagged(1, [(2, b"0400"), (3, cnt), (4, b"CAR"), (5, b"20240101"), (7, b"DAI000000"),
                      (8, b"ORI000000"), (9, tcn), (11, b"19.69"), (12, b"19.69")])


def type4(idc, fgp, width, height, pixels):
    """A binary Type-4 record with uncompressed 8-bit pixels."""
    header = bytes([idc, 1]) + bytes([fgp, 255, 255, 255, 255, 255]) + bytes([0]) \
        + width.to_bytes(2, "big") + height.to_bytes(2, "big") + bytes([0])
    return (4 + len(header) + len(pixels)).to_bytes(4, "big") + header + pixels


def build_file(rng, number):
    """A transaction of 1 to 3 image records of random sizes and pixels."""
    entries, records = [(2, "00")], [tagged(2, [(2, b"00"), (30, b"DOE, JOHN %d" % number)])]
    for k in range(rng.randint(1, 3)):
        width, height = rng.randint(4, 40), rng.randint(4, 40)
        pixels = rng.randbytes(width * height)
        if rng.random() < 0.3:
            entries.append((4, "%d" % (k + 1)))
            records.append(type4(k + 1, rng.randint(1, 10), width, height, pixels))
        else:
            entries.append((14, "%d" % (k + 1)))
            records.append(gray_image(14, "%02d" % (k + 1), width, height, pixels))
    # TCNs that are not UTF-8, or that a spreadsheet would read as a formula.
    tcn = [b"TCN-%d" % number, b"=SUM(A1)-%d" % number, b"Z\xe9-%d" % number][number % 3]
    return type1(entries, tcn) + b"".join(records)


def run(args, **kw):
    return subprocess.run([CLI] + args, capture_output=True, **kw)


def jsonl(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f]


class Folder(unittest.TestCase):
    FILES = 300

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="trelvo-batch-")
        cls.root = os.path.join(cls.tmp, "in")
        rng = random.Random(28)
        for n in range(cls.FILES):
            folder = os.path.join(cls.root, "box-%d" % (n % 4), "card-%d" % (n % 3))
            os.makedirs(folder, exist_ok=True)
            name = "t%03d.an2" % n if n % 10 else "t%03d" % n  # every tenth found by its content
            with open(os.path.join(folder, name), "wb") as f:
                f.write(build_file(rng, n))
        with open(os.path.join(cls.root, "box-1", "bad.an2"), "wb") as f:
            f.write(b"this is no transaction")
        with open(os.path.join(cls.root, "box-2", "notes.txt"), "wb") as f:
            f.write(b"not taken: neither its name nor its content")
        with open(os.path.join(cls.root, "box-2", ".hidden.an2"), "wb") as f:
            f.write(build_file(rng, 999))
        cls.inputs = [cls.root]
        if CORPUS and os.path.isdir(CORPUS):
            cls.inputs.append(CORPUS)
        cls.files = trelvo.archive.find_files(cls.inputs)
        cls.serial = [row for path, _ in cls.files for row in trelvo.archive.index_rows(path)]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def out(self, name):
        return os.path.join(self.tmp, name)

    def test_folder_walk(self):
        names = [os.path.basename(p) for p, _ in self.files]
        self.assertEqual(len([p for p, _ in self.files if p.startswith(self.root)]), self.FILES + 1)
        self.assertIn("t010", names)      # no extension, taken by its content
        self.assertIn("bad.an2", names)   # taken by its extension, reported when read
        self.assertNotIn("notes.txt", names)
        self.assertNotIn(".hidden.an2", names)

    def test_index_equals_the_single_file_loop(self):
        result = run(["batch", "index", "-j", "2", "-o", self.out("index.jsonl")] + self.inputs)
        self.assertEqual(result.returncode, 1, result.stderr)  # bad.an2
        rows = jsonl(self.out("index.jsonl"))
        self.assertEqual(rows, self.serial)
        # Records of every kind are there, and the unreadable file has its own row.
        self.assertGreater(len(rows), 3 * self.FILES)
        self.assertTrue({4, 14} <= {r["type"] for r in rows})
        bad = [r for r in rows if r["error"]]
        self.assertEqual([os.path.basename(r["file"]) for r in bad], ["bad.an2"])
        self.assertIn(b"bad.an2", result.stderr)
        self.assertFalse(any(r["type"] is None for r in rows if not r["error"]))
        # One worker gives the same bytes as two.
        one = run(["batch", "index", "-j", "1", "-o", self.out("index1.jsonl")] + self.inputs)
        self.assertEqual(one.returncode, 1)
        with open(self.out("index.jsonl"), "rb") as a, open(self.out("index1.jsonl"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_offsets_and_lengths_cut_the_file(self):
        by_file = {}
        for row in self.serial:
            by_file.setdefault(row["file"], []).append(row)
        for path, rows in by_file.items():
            if rows[0]["error"] or not path.startswith(self.root):
                continue
            self.assertEqual(sum(r["length"] for r in rows), os.path.getsize(path), path)
            self.assertEqual([r["offset"] for r in rows],
                             [sum(r["length"] for r in rows[:i]) for i in range(len(rows))])

    def test_list_on_standard_input_and_csv(self):
        listing = "".join(p + "\n" for p, _ in self.files)
        result = run(["batch", "index", "-o", self.out("index.csv")], input=listing.encode())
        self.assertEqual(result.returncode, 1)
        with open(self.out("index.csv"), encoding="utf-8", newline="") as f:
            table = list(csv.DictReader(f))
        self.assertEqual(len(table), len(self.serial))
        for row, expected in zip(table, self.serial):
            for column, value in expected.items():
                if value is None:
                    self.assertEqual(row[column], "")
                elif isinstance(value, str) and value[:1] in "=+-@":
                    self.assertEqual(row[column], "'" + value)  # no formula for a spreadsheet
                else:
                    self.assertEqual(row[column], str(value))
        self.assertTrue(any(r["TCN"].startswith("'=") for r in table))

    def test_names_reach_the_terminal_escaped(self):
        folder = self.out("escapes")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "bad\x1b]0;title\x07.an2"), "wb") as f:
            f.write(b"1.001:junk")
        result = run(["batch", "index", "-o", self.out("escapes.jsonl"), folder])
        self.assertEqual(result.returncode, 1)
        self.assertNotIn(b"\x1b", result.stderr)
        self.assertIn(b"bad\\x1B]0;title\\x07.an2", result.stderr)
        self.assertEqual(jsonl(self.out("escapes.jsonl"))[0]["file"],
                         os.path.join(folder, "bad\x1b]0;title\x07.an2"))

    def test_missing_output_folder_leaves_nothing(self):
        result = run(["batch", "index", "-o", self.out("no/such/folder/index.jsonl"), self.root])
        self.assertNotEqual(result.returncode, 0)
        self.assertIn(b"cannot write", result.stderr)

    def test_check_equals_the_single_file_loop(self):
        missing = os.path.join(self.tmp, "missing.an2")
        paths = [p for p, _ in self.files] + [missing]
        result = run(["batch", "check", "-j", "2"] + self.inputs + [missing])
        self.assertEqual(result.returncode, 2, result.stderr)  # the missing file
        loop, errors, warnings, with_errors = b"", 0, 0, 0
        for path in paths:
            single = run(["check", path])
            loop += single.stdout
            if single.returncode == 2:
                self.assertIn(single.stderr, result.stderr)
                continue
            summary = single.stdout.splitlines()[-1].decode("utf-8", "replace")
            e, w = [int(x.split()[0]) for x in summary.rsplit(": ", 1)[1].split(", ")[:2]]
            errors, warnings, with_errors = errors + e, warnings + w, with_errors + (e > 0)
        self.assertTrue(result.stdout.startswith(loop))
        summary = result.stdout[len(loop):].decode().splitlines()
        self.assertEqual(summary[0], "summary by rule:")
        def count(n, word):
            return "%d %s%s" % (n, word, "" if n == 1 else "s")
        self.assertEqual(summary[-1], "%s: %s, %s, %s with errors, 1 unreadable"
                         % (count(len(paths), "file"), count(errors, "error"),
                            count(warnings, "warning"), count(with_errors, "file")))
        by_rule = {}
        for line in loop.decode("utf-8", "replace").splitlines():
            parts = line.split(": ", 2)
            if len(parts) == 3 and parts[1].split(" ")[0] in ("error", "warning"):
                severity, rule = parts[1].split(" ")[:2]
                by_rule[(rule, severity)] = by_rule.get((rule, severity), 0) + 1
        self.assertEqual(sum(by_rule.values()), errors + warnings)
        for (rule, severity), count in by_rule.items():
            self.assertTrue(any(line.startswith("%s: %d %s" % (rule, count, severity)) for line in summary),
                            (rule, severity, count))
        self.assertIn(("R-TYPE1-FIRST", "error"), by_rule)  # bad.an2 holds no Type-1 record
        # Without the missing file: 1, as errors were found.
        self.assertEqual(run(["batch", "check", "-q", self.root]).returncode, 1)

    def test_check_lines_equal_the_package(self):
        out = self.out("check.jsonl")
        result = run(["batch", "check", "-o", out] + self.inputs)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertTrue(result.stdout.decode().startswith("summary by rule:"))
        self.assertEqual(jsonl(out), [row for path, _ in self.files for row in trelvo.archive.check_rows(path)])

    @unittest.skipIf(PIL is None, "Pillow is not installed")
    def test_images_equal_the_single_file_loop(self):
        batch_out, loop_out = self.out("images-batch"), self.out("images-loop")
        result = run(["batch", "images", "-j", "2", "-o", batch_out] + self.inputs)
        self.assertEqual(result.returncode, 1, result.stderr)
        loop = []
        for path, rel in self.files:
            loop.extend(trelvo.archive.export_file_images(path, loop_out, rel))
        # The corrupt file fails whole; the corpus sample has records whose
        # pictures cannot be shown (a vendor compression, a size that
        # disagrees with its image).
        failed = {os.path.basename(r["file"]) for r in loop if r["error"]}
        self.assertIn("bad.an2", failed)
        self.assertLessEqual(failed, {"bad.an2", "all-types.an2"})
        batch = pictures(batch_out)
        self.assertEqual(batch, pictures(loop_out))
        # One picture per image record of the built files, folders mirrored,
        # 8-bit gray with the record's own pixels.
        built = [r for r in self.serial if r["type"] in (4, 14) and r["file"].startswith(self.root)]
        self.assertGreater(len(built), self.FILES)
        for r in built:
            rel = os.path.relpath(r["file"], self.root)
            mode, size, pixels = batch["%s.type-%d-idc-%d.png" % (rel, r["type"], r["idc"])]
            self.assertEqual((mode, size), ("L", (r["width"], r["height"])))
            self.assertEqual(pixels, trelvo.Transaction.open(r["file"]).binary(r["type"], r["idc"]))

    @unittest.skipIf(PIL is None, "Pillow is not installed")
    def test_images_pgm_and_types(self):
        out = self.out("images-pgm")
        result = run(["batch", "images", "--format", "pgm", "--types", "4", "-o", out, self.root])
        self.assertEqual(result.returncode, 1)
        names = pictures(out)
        self.assertTrue(names)
        self.assertTrue(all(".type-4-" in n and n.endswith(".pgm") for n in names))
        png = pictures(self.out("images-batch")) if os.path.isdir(self.out("images-batch")) else None
        if png:
            for name, pixels in names.items():
                self.assertEqual(pixels, png[name[:-4] + ".png"])

    def test_worker_killed_costs_one_file(self):
        proc = subprocess.Popen([CLI, "batch", "index", "-j", "1", "-o", self.out("killed.jsonl"),
                                 self.root], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        victim = None
        for _ in range(400):
            children = child_pids(proc.pid)
            if children:
                victim = children[0]
                break
            time.sleep(0.005)
        if victim is None or proc.poll() is not None:
            proc.communicate()
            self.skipTest("the run ended before its worker could be stopped")
        os.kill(victim, signal.SIGKILL)
        _, err = proc.communicate(timeout=120)
        self.assertEqual(proc.returncode, 1, err)
        rows = jsonl(self.out("killed.jsonl"))
        failed = [r for r in rows if r["error"]]
        self.assertLessEqual(len(failed), 2)  # the file in hand, and bad.an2
        self.assertEqual({r["file"] for r in rows}, {p for p, _ in self.files if p.startswith(self.root)})
        if not any("signal 9" in r["error"] for r in failed):
            self.skipTest("the worker had answered for all its files when it was stopped")

    @unittest.skipIf(PIL is None, "Pillow is not installed")
    def test_interrupt_leaves_only_complete_outputs(self):
        out = self.out("images-interrupted")
        index = self.out("interrupted.jsonl")
        proc = subprocess.Popen([CLI, "batch", "images", "-j", "1", "-o", out, self.root],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        for _ in range(2000):
            if os.path.isdir(out) and any(files for _, _, files in os.walk(out)):
                break
            time.sleep(0.002)
        proc.send_signal(signal.SIGINT)
        proc.communicate(timeout=120)
        if proc.returncode != 130:
            self.skipTest("the run ended before the interrupt came")
        for folder, _, files in os.walk(out):
            for name in files:
                self.assertFalse(name.startswith("."), name)  # no temporary file left
                with PIL.Image.open(os.path.join(folder, name)) as im:
                    im.load()  # every picture whole
        proc = subprocess.Popen([CLI, "batch", "index", "-j", "1", "-o", index, self.root],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(0.05)
        proc.send_signal(signal.SIGINT)
        proc.communicate(timeout=120)
        if proc.returncode == 130:
            self.assertFalse(os.path.exists(index))
            self.assertEqual([n for n in os.listdir(self.tmp) if n.startswith(".")], [])

    @unittest.skipIf(distributed is None, "dask and distributed are not installed")
    def test_dask_local_cluster(self):
        import logging
        logging.getLogger("distributed").setLevel(logging.ERROR)
        with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                      dashboard_address=None, silence_logs=logging.ERROR) as cluster, \
                distributed.Client(cluster):
            frame = trelvo.dask.read_index(self.inputs, npartitions=6)
            self.assertEqual(frame.npartitions, 6)
            rows = frame.compute()
            counts = trelvo.dask.map_transactions(self.inputs, lambda t: len(t.records)).compute()
            findings = trelvo.dask.check(self.inputs, npartitions=3).compute()
        self.assertEqual(records(rows), self.serial)
        out = self.out("check-for-dask.jsonl")
        self.assertEqual(run(["batch", "check", "-q", "-o", out] + self.inputs).returncode, 1)
        self.assertEqual(records(findings), jsonl(out))
        bad = [c for c in counts if isinstance(c, trelvo.dask.FileError)]
        self.assertEqual([os.path.basename(c.path) for c in bad], ["bad.an2"])
        self.assertEqual(sum(c for c in counts if isinstance(c, int)),
                         len([r for r in self.serial if not r["error"]]))

    @unittest.skipIf(distributed is None, "dask and distributed are not installed")
    def test_partitions_follow_sizes(self):
        groups = trelvo.dask.partitions(self.inputs, 5)
        self.assertEqual(len(groups), 5)
        self.assertEqual([f for g in groups for f in g], self.files)
        sizes = [sum(os.path.getsize(p) for p, _ in g) for g in groups]
        self.assertLess(max(sizes), 2 * sum(sizes) / len(sizes) + max(os.path.getsize(p) for p, _ in self.files))


def pictures(folder):
    """{relative name: (mode, size, pixels)} of every picture under the folder."""
    found = {}
    for path, _, names in os.walk(folder):
        for name in names:
            full = os.path.join(path, name)
            with PIL.Image.open(full) as im:
                found[os.path.relpath(full, folder)] = (im.mode, im.size, im.tobytes())
    return found


def records(frame):
    """The rows of a data frame as dicts, missing values as None and numbers as int."""
    import pandas
    return [{k: None if pandas.isna(v) else int(v) if frame[k].dtype != object else v
             for k, v in row.items()} for row in frame.astype(object).to_dict("records")]


def child_pids(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(x) for x in f.read().split()]
    except OSError:
        return []


if __name__ == "__main__":
    unittest.main()
