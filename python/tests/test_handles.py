"""Each Transaction in a handle of its own: editing and saving, new files,
the object protocols, and transactions used from threads at once."""

import os
import subprocess
import tempfile
import threading
import unittest

import trelvo
from nist_files import RS, US, gray_image, small_file, tagged, type1

CORPUS = os.environ.get("TRELVO_CORPUS_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "..",
                                                          "shared", "corpus"))
LAYOUT_CHECK = os.environ.get("TRELVO_LAYOUT_CHECK")


def layout_faults(data):
    """The faults the tests' independent layout reading finds in `data` (None when it is not built)."""
    if not LAYOUT_CHECK:
        return None
    with tempfile.NamedTemporaryFile(suffix=".an2", delete=False) as f:
        f.write(data)
    try:
        done = subprocess.run([LAYOUT_CHECK, f.name], capture_output=True, text=True)
    finally:
        os.unlink(f.name)
    return [] if done.returncode == 0 else done.stdout.splitlines()


class Editing(unittest.TestCase):
    def assertSound(self, data):
        faults = layout_faults(data)
        if faults is None:
            self.skipTest("TRELVO_LAYOUT_CHECK is not set")
        self.assertEqual(faults, [])

    def test_edit_save_and_read_back(self):
        t = trelvo.Transaction.from_bytes(small_file())
        t.set(2, 0, "NAM", "DOE, JANE")
        t.set(2, 0, 31, b"a\x00b")
        t.set_item(2, 0, 32, 2, 1, "x")
        t.delete_field(2, 0, 31)
        pixels = bytes(range(30))
        idc = t.add_image(14, pixels, "NONE", width=6, height=5)
        self.assertNotEqual(idc, 1)
        self.assertEqual(t.add_image(10, pixels, idc=9, width=6, height=5), 9)
        with self.assertRaises(trelvo.Error) as caught:
            t.add_image(10, pixels, idc=9, width=6, height=5)
        self.assertEqual(caught.exception.status, "REFUSED")
        t.replace_image(14, 1, bytes(4), width=2, height=2)
        t.delete_record(10, 9)
        fields = t.fields(2, 0)
        self.assertEqual(fields[30], "DOE, JANE")
        self.assertNotIn(31, fields)
        self.assertEqual(fields[32].subfields(), [[""], ["x"]])
        self.assertEqual(t.fields(14, 1)[4], "SRC")  # kept by the replacement
        self.assertEqual(t.binary(14, idc), pixels)
        self.assertEqual([(r.type, r.idc) for r in t], [(1, None), (2, 0), (14, 1), (14, idc)])
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "edited.an2")
            t.save(path)
            with open(path, "rb") as f:
                saved = f.read()
        self.assertEqual(saved, t.data)
        self.assertSound(saved)
        again = trelvo.Transaction.from_bytes(saved)
        self.assertEqual(again.fields(2, 0)[30], "DOE, JANE")
        self.assertEqual(again.image(14, idc).size, (6, 5))

    def test_new_transaction(self):
        with trelvo.Transaction.new() as t:
            t.set(2, 5, "NAM", "NEW, PERSON")
            self.assertEqual(t.fields(2, 5)[2], "5")  # the IDC asked for
            self.assertEqual([r.type for r in t.records], [1, 2])
            self.assertSound(t.data)
        self.assertEqual(repr(t), "Transaction(closed)")
        with self.assertRaises(trelvo.Error):
            t.fields(2, 5)

    def test_refused_edits_change_nothing(self):
        t = trelvo.Transaction.from_bytes(small_file())
        before = t.data
        for edit in (lambda: t.delete_field(2, 0, 2), lambda: t.delete_record(14, 7),
                     lambda: t.set(2, 0, "XYZ", "v"), lambda: t.add_image(2, b"x"),
                     lambda: t.replace_image(14, 7, b"x")):
            with self.assertRaises(trelvo.Error):
                edit()
        self.assertEqual(t.data, before)


class Protocols(unittest.TestCase):
    def test_version_repr_iteration(self):
        self.assertRegex(trelvo.__version__, r"^\d+\.\d+\.\d+$")
        t = trelvo.Transaction.from_bytes(small_file())
        self.assertEqual(repr(t), "Transaction(%d bytes, 3 records)" % len(small_file()))
        self.assertEqual([r.type for r in t], [1, 2, 14])
        self.assertEqual(repr(t.image(14, 1)), "Image(4x3 L)")

    def test_gray_and_colour_pictures(self):
        pixels = bytes((13 * i) % 256 for i in range(5 * 3))
        image = trelvo.Transaction.from_bytes(small_file(pixels=pixels, width=5, height=3)).image(14, 1)
        self.assertEqual((image.mode, image.channels, image.bytes), ("L", 1, pixels))
        path = os.path.join(CORPUS, "type-10-branded-tattoo-mark.an2")
        if not os.path.exists(path):
            self.skipTest("corpus folder is absent")
        t = trelvo.Transaction.open(path)
        modes = {t.image(r.type, r.idc).mode for r in t if r.type == 10}
        self.assertIn("RGB", modes)


def _describe(t):
    """What a transaction gives: every record's fields and picture."""
    out = []
    for record in t:
        if not record.decoded:
            continue
        idc = record.idc or 0
        out.append((record.type, idc, tuple(sorted((n, v.raw) for n, v in t.fields(record.type, idc).items()))))
        try:
            image = t.image(record.type, idc)
            out.append((image.size, image.mode, hash(image.bytes)))
        except trelvo.Error as error:
            out.append(error.message)
    return out


class Threads(unittest.TestCase):
    def test_two_threads_on_two_files_give_the_serial_results(self):
        names = ["type-4-14-slaps.an2", "type-9-14-std.an2"]
        paths = [os.path.join(CORPUS, n) for n in names]
        if not all(os.path.exists(p) for p in paths):
            datas = [small_file(name=b"ALPHA"), small_file(name=b"BETA", pixels=b"B" * 20, width=5, height=4)]
        else:
            datas = []
            for p in paths:
                with open(p, "rb") as f:
                    datas.append(f.read())
        serial = [_describe(trelvo.Transaction.from_bytes(d)) for d in datas]
        results = [None, None]
        errors = []

        def work(i):
            try:
                for _ in range(3):
                    t = trelvo.Transaction.from_bytes(datas[i])
                    results[i] = _describe(t)
                    if results[i] != serial[i]:
                        return
            except Exception as error:  # reported below
                errors.append(error)

        threads = [threading.Thread(target=work, args=(i,)) for i in range(2)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(errors, [])
        self.assertEqual(results, serial)


if __name__ == "__main__":
    unittest.main()
