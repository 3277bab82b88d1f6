"""Transaction.check() and check_bytes() give the findings `trelvo check --json`
prints for the same file."""

import json
import os
import subprocess
import tempfile
import unittest

import trelvo
from nist_files import gray_image, small_file, tagged, type1

CLI = os.environ.get("TRELVO_CLI")
CORPUS = os.environ.get("TRELVO_CORPUS_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "..",
                                                          "shared", "corpus"))


def faulty():
    """An IDC that disagrees with the CNT, a Type-2 value with a byte that is not UTF-8 and a
    control byte, and bytes after the last record."""
    return (type1([(2, "00"), (14, "1")]) + tagged(2, [(2, b"03"), (30, b"Z\xe9\x1b")])
            + gray_image(14, "01", 4, 3, bytes(range(12))) + b"tail")


@unittest.skipUnless(CLI, "TRELVO_CLI is not set")
class CheckLikeTheTool(unittest.TestCase):
    def tool(self, path):
        done = subprocess.run([CLI, "check", "--json", path], capture_output=True)
        self.assertIn(done.returncode, (0, 1), done.stderr)
        return json.loads(done.stdout)["files"][0]

    def assertSameAsTool(self, path):
        tool = self.tool(path)
        with trelvo.Transaction.open(path) as t:
            findings = t.check()
        with open(path, "rb") as f:
            from_bytes = trelvo.check_bytes(f.read())
        for result in (findings, from_bytes):
            self.assertEqual([f.as_dict() for f in result], tool["findings"])
            self.assertEqual((result.edition, result.edition_stated, result.errors, result.warnings),
                             (tool["edition"], tool["edition_stated"], tool["errors"], tool["warnings"]))
        return findings

    def test_built_file(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "bad.an2")
            with open(path, "wb") as f:
                f.write(faulty())
            findings = self.assertSameAsTool(path)
        self.assertGreater(findings.errors, 0)
        self.assertIn("R-IDC-CNT", {f.rule for f in findings})
        latin = [f for f in findings if f.encoding == "latin-1"]
        self.assertTrue(latin)
        self.assertEqual(latin[0].raw, latin[0].value.encode("latin-1"))

    def test_conformance_samples(self):
        folder = os.path.join(CORPUS, "conformance")
        if not os.path.isdir(folder):
            self.skipTest("the corpus is absent: %s" % folder)
        for name in ("fail-type-1-L1.an2", "fail-type-14-L2.an2", "pass-type-14.an2"):
            with self.subTest(name):
                self.assertSameAsTool(os.path.join(folder, name))


class CheckArguments(unittest.TestCase):
    def test_edition_and_edits(self):
        t = trelvo.Transaction.from_bytes(faulty())
        self.assertEqual(t.check().edition, "0400")
        self.assertEqual(t.check(2011).edition, "0500")
        self.assertEqual(t.check("0502").edition, "0502")
        with self.assertRaises(trelvo.Error) as caught:
            t.check("1999")
        self.assertEqual(caught.exception.status, "ARGUMENT")
        # The bytes as they stand after an edit.
        t = trelvo.Transaction.from_bytes(small_file(name=b"DOE\x1b"))
        self.assertIn("W-CTRL-CHAR", {f.rule for f in t.check()})
        t.set(2, 0, 30, "DOE, JOHN")
        self.assertNotIn("W-CTRL-CHAR", {f.rule for f in t.check()})

    def test_bytes_that_do_not_load(self):
        with self.assertRaises(trelvo.Error):
            trelvo.Transaction.from_bytes(b"no transaction")
        findings = trelvo.check_bytes(b"no transaction")
        self.assertGreater(findings.errors, 0)
        self.assertEqual(trelvo.check_bytes(small_file()).errors, 0)


if __name__ == "__main__":
    unittest.main()
