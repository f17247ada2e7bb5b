"""principal03-verify and principal03-diff on matching, differing, failing and malformed
input, run end to end. Usage: verify_diff_test.py PROGRAM TOOLS_DIR EXAMPLES_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PROGRAM, TOOLS, EXAMPLES = (os.path.abspath(p) for p in sys.argv[1:4])
del sys.argv[1:4]
VERIFY = os.path.join(TOOLS, "principal03-verify")
DIFF = os.path.join(TOOLS, "principal03-diff")


def tool(args):
    run = subprocess.run(args, capture_output=True, text=True,
                         env=dict(os.environ, PRINCIPAL03=PROGRAM))
    return run.returncode, run.stdout, run.stderr


def read(*path):
    with open(os.path.join(*path), "rb") as f:
        return f.read()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


EIGHT = read(EXAMPLES, "eight_iterations", "saida.txt")


def changed_line(saida, line, old, new):
    lines = saida.split(b"\r\n")
    assert old in lines[line - 1]
    lines[line - 1] = lines[line - 1].replace(old, new)
    return b"\r\n".join(lines)


class Verify(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="principal03-verify-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def folder(self, name, example=None, files=None):
        """A run's folder: an example's files, then `files` (name: bytes) over them."""
        path = os.path.join(self.dir, name)
        if example:
            shutil.copytree(os.path.join(EXAMPLES, example), path)
        for file, data in (files or {}).items():
            write(os.path.join(path, file), data)
        return path

    def test_every_shipped_example_and_the_whole_folder(self):
        status, out, err = tool([VERIFY, EXAMPLES])
        self.assertEqual((status, err), (0, ""))
        names = sorted(n for n in os.listdir(EXAMPLES)
                       if os.path.isdir(os.path.join(EXAMPLES, n)))
        self.assertEqual(out.splitlines(),
                         ["%s: same bytes" % os.path.join(EXAMPLES, n) for n in names])
        self.assertEqual(len(names), 5)

    def test_differences_are_shown_and_marked(self):
        cases = {
            # A last digit: the stored and today's line, the digit marked, the processor
            # named.
            "last_digit": (
                self.folder("last_digit", "eight_iterations",
                            files={"saida.txt": changed_line(EIGHT, 9, b"2.238599165746456",
                                                          b"2.238599165746457")}),
                ["saida.txt differs from line 9 on: 1 of 9 lines differs",
                 "  stored:     8        1.747845412011440E-01         2.238599165746457E-01",
                 "  today:      8        1.747845412011440E-01         2.238599165746456E-01",
                 "          " + " " * 59 + "^",
                 "  only the last printed digits differ: the last bits of the power term"]),
            # A wrong exponent is no processor's doing.
            "exponent": (
                self.folder("exponent", "eight_iterations",
                            files={"saida.txt": changed_line(EIGHT, 3, b"E-01 ", b"E-02 ")}),
                ["saida.txt differs from line 3 on: 1 of 9 lines differs",
                 "          " + " " * 33 + "^"]),
            # Fewer lines today.
            "shorter": (
                self.folder("shorter", "eight_iterations",
                            files={"dados.txt": read(EXAMPLES, "eight_iterations",
                                                     "dados.txt").replace(b"\n8", b"\n6")}),
                ["saida.txt differs from line 8 on: 2 of 9 lines differ",
                 "  today:  (no such line)", "  stored 583 bytes, today 451"]),
            # A failing run whose stored report and status are not today's.
            "failing": (
                self.folder("failing", "singular_start", files={
                    "status": b"0\n",
                    "stderr": b"\r\nrun-time error M6101: MATH\r\n- floating-point error:"
                              b" invalid\r\n"}),
                ["the report on standard error differs from line 2 on: 2 of 3 lines differ",
                 "  stored: run-time error M6101: MATH",
                 "  today:  run-time error M6103: MATH",
                 "exit status 1 where the stored run gave 0"]),
            # A run that writes saida.txt where the folder says none was written.
            "written": (
                self.folder("written", "eight_iterations", files={"saida.absent": b""}),
                []),
        }
        os.remove(os.path.join(cases["written"][0], "saida.txt"))
        for name, (folder, expected) in cases.items():
            with self.subTest(case=name):
                status, out, err = tool([VERIFY, folder])
                self.assertEqual((status, err), (1, ""), out)
                lines = out.splitlines()
                self.assertEqual(lines[0], "%s: differs" % folder)
                for line in expected:
                    self.assertTrue(any(l[2:].startswith(line) for l in lines), (line, out))
                if name != "last_digit":
                    self.assertNotIn("power term", out)
        status, out, _ = tool([VERIFY, cases["written"][0]])
        self.assertIn("saida.txt written (583 bytes) where the stored run wrote none", out)

    def test_malformed_folders_are_trouble_and_the_rest_still_checked(self):
        good = self.folder("good", "eight_iterations")
        cases = {
            "no_result": (self.folder("no_result", files={"dados.txt": b"1\n"}),
                          "holds neither saida.txt nor saida.absent"),
            "bad_status": (self.folder("bad_status", "singular_start", files={"status": b"one\n"}),
                           "status holds 'one', not an exit status"),
            "empty": (self.folder("empty", files={"note": b""}), "holds no dados.txt, nor does any"),
            "missing": (os.path.join(self.dir, "missing"), "no such folder"),
        }
        for name, (folder, message) in cases.items():
            with self.subTest(case=name):
                status, out, err = tool([VERIFY, folder, good])
                self.assertEqual(status, 2)
                self.assertIn("principal03-verify: %s: %s" % (folder, message), err)
                self.assertEqual(out, "%s: same bytes\n" % good)
                self.assertNotIn("Traceback", err)


class Diff(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="principal03-diff-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def file(self, name, data):
        path = os.path.join(self.dir, name)
        write(path, data)
        return path

    def test_files_compared_as_numbers(self):
        old = self.file("old", EIGHT)
        cases = {
            "same": (EIGHT, 0, "hold the same 8 lines"),
            "digits": (changed_line(changed_line(EIGHT, 9, b"2.238599165746456",
                                                 b"2.238599165746457"),
                                    5, b"1.747876191036500E-01", b"1.747876191036511E-01"),
                       1, "first difference in iteration 4; 2 of 8 common lines differ, in 3"
                       " printed digits; largest relative difference 6.19e-15 (iteration 4,"
                       " X(1))"),
            "shorter": (EIGHT[:55 + 5 * 66], 1,
                        "first difference in iteration 6; OLD holds 8 iterations, NEW 5"),
            "cut": (EIGHT[:55 + 5 * 66 + 30], 1, "NEW ends inside the line of iteration 6"),
            "line_ends": (EIGHT.replace(b"\r\n", b"\n"), 1,
                          "the line ends differ: OLD CR LF, NEW LF"),
        }
        for name, (data, expected_status, message) in cases.items():
            with self.subTest(case=name):
                status, out, err = tool([DIFF, old, self.file(name, data)])
                self.assertEqual((status, err), (expected_status, ""))
                self.assertIn(message, out)

    def test_files_that_are_not_result_files(self):
        good = self.file("good", EIGHT)
        cases = {
            "utf8": (EIGHT.decode("cp1252").encode("utf-8"), "was re-saved as UTF-8"),
            "bom": (b"\xef\xbb\xbf" + EIGHT, "begins with a byte-order mark"),
            "data": (read(EXAMPLES, "eight_iterations", "dados.txt"),
                     "is not a result file of principal03: line 1 is not the header"),
            "empty": (b"", "is not a result file of principal03: the file is empty"),
        }
        for name, (data, message) in cases.items():
            with self.subTest(case=name):
                path = self.file(name, data)
                status, out, err = tool([DIFF, good, path])
                self.assertEqual((status, out), (2, ""))
                self.assertTrue(err.startswith("principal03-diff: %s (NEW) " % path), err)
                self.assertIn(message, err)
        status, _, err = tool([DIFF, os.path.join(self.dir, "missing"), good])
        self.assertEqual(status, 2)
        self.assertIn("(OLD) cannot be read: No such file or directory", err)


if __name__ == "__main__":
    unittest.main(verbosity=2)
