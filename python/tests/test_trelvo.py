"""The Python package over the real libtrelvo.so: files built here and the corpus."""

import ctypes
import os
import subprocess
import sys
import unittest

import trelvo
from nist_files import FS, GS, RS, US, cnt, gray_image, small_file, tagged, type1

CORPUS = os.environ.get("TRELVO_CORPUS_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "..",
                                                          "shared", "corpus"))
HAS_IMAGES = trelvo._library.has("ReadTrelvoBitmap")

try:
    import numpy
except ImportError:
    numpy = None
try:
    import PIL.Image
except ImportError:
    PIL = None


def corpus(name):
    path = os.path.join(CORPUS, name)
    if not os.path.exists(path):
        raise unittest.SkipTest("corpus folder %s is absent; the real-file checks are skipped" % CORPUS)
    return path


class BuiltFiles(unittest.TestCase):
    def test_records_fields_and_binary(self):
        pixels = bytes(range(12))
        t = trelvo.Transaction.from_bytes(small_file(pixels=pixels))
        self.assertEqual(t.status, "OK. No error")
        self.assertEqual([(r.type, r.idc, r.listed_idc, r.decoded) for r in t.records],
                         [(1, None, "", True), (2, 0, "00", True), (14, 1, "1", True)])
        self.assertEqual(t.records[2].length, len(gray_image(14, "01", 4, 3, pixels)))
        fields = t.fields(2, 0)
        self.assertEqual(list(fields), [1, 2, 30])
        name = fields[30]
        self.assertEqual(name, "DOE, JOHN")
        self.assertEqual((name.number, name.mnemonic, name.description, name.raw), (30, "NAM", "Name", b"DOE, JOHN"))
        self.assertEqual(fields.by_mnemonic("NAM"), "DOE, JOHN")
        self.assertEqual(t.field(2, 0, "NAM").description, "Name")
        self.assertEqual(t.fields(14, 1)[6], "4")
        self.assertEqual(t.fields(14, 1)[11].mnemonic, "CGA")
        self.assertEqual(t.fields(1)[3].subfields(), [["1", "2"], ["2", "00"], ["14", "1"]])
        self.assertEqual(t.binary(14, 1), pixels)
        self.assertEqual(t.data, small_file(pixels=pixels))

    def test_values_keep_every_byte(self):
        cases = {30: b'say "hi" \\ /', 31: b"tab\there\nnew\x01\x7f\x00nul", 32: b"M\xfcller caf\xe9",
                 33: "Müller €".encode("utf-8"), 34: b"a" + US + b"b" + RS + b"c"}
        data = type1([(2, "00")]) + tagged(2, [(2, b"00")] + sorted(cases.items()))
        fields = trelvo.Transaction.from_bytes(data).fields(2, 0)
        for number, raw in cases.items():
            with self.subTest(number=number):
                self.assertEqual(fields[number].raw, raw)
        self.assertEqual(fields[32], "Müller café")
        self.assertEqual(fields[32].encoding, "latin-1")
        self.assertEqual(fields[33], "Müller €")
        self.assertEqual(fields[33].encoding, "utf-8")
        self.assertEqual(fields[34].subfields(), [["a", "b"], ["c"]])

    def test_listed_but_unread_records(self):
        data = type1([(2, "00"), (11, "3")]) + tagged(2, [(2, b"00")]) + b"\x00\x00\x00\x09\x03xxxx"
        t = trelvo.Transaction.from_bytes(data)
        self.assertEqual(t.records[2], trelvo.Record(11, None, None, "3", False))
        with self.assertRaises(trelvo.Error) as caught:
            t.fields(11, 3)
        self.assertIn("not decoded", caught.exception.message)

    def test_two_transactions_never_read_each_other(self):
        a = trelvo.Transaction.from_bytes(small_file(name=b"ALPHA", pixels=b"A" * 12))
        b = trelvo.Transaction.from_bytes(small_file(name=b"BETA", pixels=b"B" * 20, width=5, height=4))
        for _ in range(2):
            self.assertEqual(a.fields(2, 0)[30], "ALPHA")
            self.assertEqual(b.fields(2, 0)[30], "BETA")
            self.assertEqual(a.binary(14, 1), b"A" * 12)
            self.assertEqual(b.binary(14, 1), b"B" * 20)
            self.assertEqual(a.fields(14, 1)[6], "4")
            self.assertEqual(b.fields(14, 1)[6], "5")
        c = trelvo.Transaction.from_bytes(a.data)
        self.assertEqual(c.fields(2, 0)[30], "ALPHA")
        self.assertEqual(b.records[2].length, len(gray_image(14, "01", 5, 4, b"B" * 20)))


class Failures(unittest.TestCase):
    def setUp(self):
        self.t = trelvo.Transaction.from_bytes(small_file())

    def assertError(self, message, function, *args):
        with self.assertRaises(trelvo.Error) as caught:
            function(*args)
        self.assertEqual(caught.exception.message, message)
        self.assertEqual(str(caught.exception), message)

    def test_messages_are_the_librarys(self):
        idc_message = ("Error: Type-14 record with supplied IDC (Image Designation Character) = 7 was not found"
                       " in NIST file.\nUnable to Read Type-14 Record")
        self.assertError(idc_message, self.t.fields, 14, 7)
        # A repeated failing lookup reports its message each time.
        self.assertError(idc_message, self.t.binary, 14, 7)
        self.assertError(idc_message, self.t.binary, 14, 7)
        self.assertError("Error: Record Type-3 was not found in NIST file.\nUnable to Read Record", self.t.fields, 3, 1)
        self.assertError("Error: Record Type-3 was not found in NIST file.\nUnable to Read Record", self.t.binary, 3, 1)
        self.assertError("Error: Type-2 record with name XYZ was not found in NIST file.\nUnable to Read Type-2 Record",
                         self.t.field, 2, 0, "XYZ")
        self.assertError("Type-2 record 0 has no binary field", self.t.binary, 2, 0)
        self.assertError("Error: file not found. Unable to read file:\n/nonexistent/x.an2",
                         trelvo.Transaction.open, "/nonexistent/x.an2")
        self.assertRaises(trelvo.Error, trelvo.Transaction.from_bytes, b"not a transaction")
        self.assertRaises(trelvo.Error, trelvo.Transaction.from_bytes, b"")
        # The object still reads its own file after the failures.
        self.assertEqual(self.t.fields(2, 0)[30], "DOE, JOHN")

    def test_nothing_is_printed(self):
        script = ("import trelvo\n"
                  "t = trelvo.Transaction.from_bytes(%r)\n"
                  "for call in (lambda: t.fields(14, 7), lambda: t.binary(5, 1), lambda: t.field(2, 0, 'X'),\n"
                  "             lambda: trelvo.Transaction.open('/nonexistent'),\n"
                  "             lambda: trelvo.Transaction.from_bytes(b'junk'), lambda: t.image(14, 7)):\n"
                  "    try:\n"
                  "        call()\n"
                  "    except trelvo.Error:\n"
                  "        pass\n") % small_file()
        done = subprocess.run([sys.executable, "-c", script], capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual((done.stdout, done.stderr), (b"", b""))


class HostileInput(unittest.TestCase):
    """Values that broke the package's promises: every failure is a trelvo.Error, nothing printed."""

    def test_cnt_type_texts_and_idcs_read_as_the_library_reads_them(self):
        # "1\u00b24": a character that str.isdigit() takes for a digit; the library reads "14".
        data = (type1([("1\u00b24", "1"), (2, "-5"), (2, "x")])
                + gray_image(14, "1", 2, 1, b"ab") + tagged(2, [(2, b"-5"), (30, b"MINUS")])
                + tagged(2, [(2, b"x"), (30, b"LETTER")]))
        t = trelvo.Transaction.from_bytes(data)
        records = t.records
        self.assertEqual([(r.type, r.idc) for r in records], [(1, None), (14, 1), (2, -5), (2, 1)])
        self.assertEqual(t.fields(2, -5)[30], "MINUS")
        self.assertEqual(t.fields(2, 1)[30], "LETTER")

    def test_status_is_the_last_loads(self):
        with self.assertRaises(trelvo.Error):
            trelvo.Transaction.from_bytes(b"junk")
        t = trelvo.Transaction.from_bytes(small_file())
        self.assertEqual(t.status, "OK. No error")

    def test_over_range_lengths_are_refused(self):
        saved = trelvo._INT_MAX
        trelvo._INT_MAX = 10
        try:
            with self.assertRaises(trelvo.Error):
                trelvo.Transaction.from_bytes(b"x" * 11)
        finally:
            trelvo._INT_MAX = saved
        for wrong in (0, -1, 2.5, "10"):
            with self.assertRaises(trelvo.Error):
                trelvo.Transaction.from_bytes(small_file(), max_pixels=wrong)
        with self.assertRaises(trelvo.Error):
            trelvo.Transaction.from_bytes(small_file()).fields(2 ** 40, 0)

    @unittest.skipUnless(HAS_IMAGES, "no images in this libtrelvo.so")
    def test_max_pixels(self):
        data = type1([(14, "1")]) + gray_image(14, "1", 60000, 60000, b"x")
        with self.assertRaises(trelvo.Error) as caught:
            trelvo.Transaction.from_bytes(data).image(14, 1)
        self.assertIn("larger than the decoding memory limit of 268435456 bytes", caught.exception.message)
        small = small_file(width=4, height=3)
        self.assertEqual(trelvo.Transaction.from_bytes(small, max_pixels=12).image(14, 1).size, (4, 3))
        with self.assertRaises(trelvo.Error) as caught:
            trelvo.Transaction.from_bytes(small, max_pixels=11).image(14, 1)
        self.assertIn("limit of 33 bytes", caught.exception.message)

    @unittest.skipUnless(HAS_IMAGES, "no images in this libtrelvo.so")
    def test_decoder_diagnostics_are_not_printed(self):
        broken = tagged(14, [(2, b"1"), (3, b"0"), (4, b"SRC"), (6, b"20"), (7, b"20"), (8, b"1"),
                             (9, b"500"), (10, b"500"), (11, b"WSQ20"), (999, b"\xff\xa0\xff\xa8\x00\x03x")])
        script = ("import trelvo\n"
                  "t = trelvo.Transaction.from_bytes(%r)\n"
                  "try:\n"
                  "    t.image(14, 1)\n"
                  "except trelvo.Error:\n"
                  "    pass\n") % (type1([(14, "1")]) + broken)
        done = subprocess.run([sys.executable, "-c", script], capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual((done.stdout, done.stderr), (b"", b""))


class Corpus(unittest.TestCase):
    def test_slaps(self):
        t = trelvo.Transaction.open(corpus("type-4-14-slaps.an2"))
        self.assertEqual([(r.type, r.idc, r.length, r.listed_idc) for r in t.records],
                         [(1, None, 195, ""), (2, 0, 57, "00"), (4, 1, 104277, "01"), (4, 2, 112535, "02"),
                          (14, 3, 50415, "03")])
        hll = t.fields(14, 3)[6]
        self.assertEqual((hll, hll.mnemonic, hll.description), ("804", "HLL", "Horizontal line length"))
        self.assertEqual(t.fields(4, 1)[4], "14,255,255,255,255,255")
        wsq = t.binary(14, 3)
        self.assertEqual((len(wsq), wsq[:2]), (50256, b"\xff\xa0"))
        self.assertEqual(len(t.binary(4, 2)), 112517)

    def test_every_file(self):
        folder = os.path.dirname(corpus("README.md"))
        names = sorted(os.path.relpath(os.path.join(d, f), folder) for d, _, files in os.walk(folder)
                       for f in files if f.endswith(".an2"))
        self.assertTrue(names)
        for name in names:
            with self.subTest(name=name):
                try:
                    t = trelvo.Transaction.open(os.path.join(folder, name))
                except trelvo.Error as error:
                    self.assertTrue(error.message.startswith("Error"), error.message)
                    continue
                with open(os.path.join(folder, name), "rb") as f:
                    self.assertEqual(t.data, f.read())
                for record in t.records:
                    if not record.decoded:
                        continue
                    fields = t.fields(record.type, record.idc or 0)
                    self.assertEqual(fields[1].mnemonic, "LEN")
                    self.assertEqual(int(fields[1]), record.length)


@unittest.skipUnless(HAS_IMAGES, "this libtrelvo.so has no ReadTrelvoBitmap yet; image() is not checked")
class Images(unittest.TestCase):
    def test_gray_pixels(self):
        pixels = bytes((13 * i) % 256 for i in range(5 * 3))
        image = trelvo.Transaction.from_bytes(small_file(pixels=pixels, width=5, height=3)).image(14, 1)
        # A gray image comes as gray: one byte a pixel.
        self.assertEqual(image.size, (5, 3))
        self.assertEqual((image.mode, image.bytes), ("L", pixels))
        if numpy is not None:
            self.assertEqual(image.array.shape, (3, 5))
            self.assertEqual(image.array.dtype, numpy.uint8)
            self.assertEqual(image.array[2, 4], pixels[14])
            self.assertEqual(numpy.asarray(image).shape, (3, 5))
        if PIL is not None:
            picture = image.to_pil()
            self.assertEqual((picture.mode, picture.size), ("L", (5, 3)))
            self.assertEqual(picture.getpixel((4, 2)), pixels[14])

    def test_no_image(self):
        t = trelvo.Transaction.from_bytes(small_file())
        self.assertRaises(trelvo.Error, t.image, 2, 0)
        self.assertRaises(trelvo.Error, t.image, 14, 9)

    def test_corpus_images_have_their_records_size(self):
        t = trelvo.Transaction.open(corpus("type-4-14-slaps.an2"))
        finger = t.image(14, 3).array if numpy is not None else None  # the three lines of the README
        if finger is not None:
            self.assertEqual(finger.shape, (1000, 804))  # WSQ: gray
        for name in ("type-4-14-slaps.an2", "type-10-branded-tattoo-mark.an2", "type-17-iris.an2",
                     "type-5.an2", "type-9-14-std.an2"):
            t = trelvo.Transaction.open(corpus(name))
            for record in t.records[1:]:
                fields = t.fields(record.type, record.idc)
                try:  # image records carry their size in HLL and VLL
                    size = (int(fields.by_mnemonic("HLL")), int(fields.by_mnemonic("VLL")))
                except KeyError:
                    continue
                with self.subTest(name=name, type=record.type, idc=record.idc):
                    self.assertEqual(t.image(record.type, record.idc).size, size)


@unittest.skipUnless(HAS_IMAGES and trelvo._library.has("SetTrelvoDecodeThreads"),
                     "this libtrelvo.so has no SetTrelvoDecodeThreads")
class DecodeThreads(unittest.TestCase):
    """The module-wide calls of the C interface: the pictures of a type are the same with one
    decode thread and with several, and the setting answers as documented."""

    def pictures(self, path, record_type):
        lib = trelvo._library.lib
        self.assertEqual(lib.ReadNISTFromFile(os.fsencode(path)), 1)
        out = []
        for index in range(1, lib.ReadNumberOfRecords(record_type) + 1):
            idc = lib.ReadIDCofRecord(record_type, index)
            bitmap = lib.CreateHBITMAPfromRecordBinaryField(record_type, idc)
            self.assertTrue(bitmap)
            width, height, bits, stride = (ctypes.c_int() for _ in range(4))
            data = trelvo._library._bytes_p()
            self.assertEqual(lib.ReadTrelvoBitmap(bitmap, ctypes.byref(width), ctypes.byref(height),
                                                  ctypes.byref(bits), ctypes.byref(stride),
                                                  ctypes.byref(data)), 1)
            out.append((width.value, height.value, bits.value,
                        ctypes.string_at(data, stride.value * height.value)))
        return out

    def test_one_thread_and_several_give_the_same_pictures(self):
        path = corpus("type-4-14-slaps.an2")
        lib = trelvo._library.lib
        before = lib.SetTrelvoDecodeThreads(-1)
        try:
            self.assertEqual(lib.SetTrelvoDecodeThreads(1), before)
            self.assertEqual(lib.SetTrelvoDecodeThreads(-1), 1)  # below 0 only asks
            one = self.pictures(path, 4)
            lib.SetTrelvoDecodeThreads(3)
            several = self.pictures(path, 4)
        finally:
            lib.SetTrelvoDecodeThreads(before)
        self.assertEqual(len(one), 2)
        self.assertEqual([p[:3] for p in one], [(1608, 1000, 24), (1572, 1000, 24)])
        self.assertEqual(one, several)


if __name__ == "__main__":
    unittest.main()
