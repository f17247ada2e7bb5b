"""principal03-verify and principal03-diff on matching, differing, failing and malformed
input, run end to end. Usage: verify_diff_test.py PROGRAM TOOLS_DIR EXAMPLES_DIR
"""

import os
import resource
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

    def test_tolerances(self):
        last = self.folder("last", "eight_iterations", files={"saida.txt": changed_line(
            changed_line(EIGHT, 9, b"2.238599165746456", b"2.238599165746457"),
            8, b"2.238599165746456", b"2.238599165746459")})
        tenth = self.folder("tenth", "eight_iterations", files={"saida.txt": changed_line(
            EIGHT, 5, b"1.747876191036500E-01", b"1.747876191036600E-01")})
        cases = [
            # (options, folder, status, what standard output says)
            (["--digits", "15"], last, 0, "%s: agrees within --digits 15 (2 of 9 lines of "
             "saida.txt differ in their numbers)" % last),
            (["--digits", "16"], last, 1, "%s: differs" % last),
            (["--rtol", "2e-15"], last, 0, "%s: agrees within --rtol 2e-15" % last),
            (["--rtol", "1e-15"], last, 1, "%s: differs" % last),  # 3 units of 2.2e-1
            # One unit of the 14th digit.
            (["--digits", "14"], tenth, 1, "%s: differs" % tenth),
            (["--digits", "13"], tenth, 0, "%s: agrees within --digits 13" % tenth),
            (["--digits", "1"], os.path.join(EXAMPLES, "poor_start"), 0, "%s: same bytes"
             % os.path.join(EXAMPLES, "poor_start")),
        ]
        for options, folder, status, said in cases:
            with self.subTest(options=options, folder=os.path.basename(folder)):
                result, out, err = tool([VERIFY] + options + [folder])
                self.assertEqual((result, err), (status, ""), out)
                self.assertTrue(out.startswith(said), out)
        for options, message in ((["--digits", "17"], "a whole number from 1 to 16"),
                                 (["--digits", "x"], "a whole number from 1 to 16"),
                                 (["--rtol", "-1"], "a finite number of 0 or more"),
                                 (["--rtol", "nan"], "a finite number of 0 or more"),
                                 (["--digits", "15", "--rtol", "0"], "not both")):
            with self.subTest(options=options):
                for program in (VERIFY, DIFF):
                    result, out, err = tool([program] + options + [last, last])
                    self.assertEqual((result, out), (2, ""))
                    self.assertIn(message, err)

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

    def test_tolerances(self):
        old = self.file("old", EIGHT)
        flicker = self.file("flicker", changed_line(EIGHT, 9, b"2.238599165746456",
                                                    b"2.238599165746457"))
        infinite = self.file("infinite", changed_line(
            EIGHT, 9, b"    2.238599165746456E-01", b"1#INF" + b"." * 20))
        shorter = self.file("shorter", EIGHT[:55 + 5 * 66])
        cases = [
            # (options, NEW, status, what standard output says)
            (["--digits", "15"], flicker, 0, "agree within --digits 15: 1 of 8 common lines "
             "differs, in 1 printed digit; largest relative difference 4.96e-16"),
            (["--digits", "16"], flicker, 1, "1 line beyond --digits 16, the first in "
             "iteration 8"),
            (["--rtol", "5e-16"], flicker, 0, "agree within --rtol 5e-16"),
            (["--rtol", "4e-16"], flicker, 1, "1 line beyond --rtol 4e-16"),
            (["--rtol", "1"], infinite, 1, "1 line beyond --rtol 1"),
            (["--digits", "1"], shorter, 1, "OLD holds 8 iterations, NEW 5"),
            (["--digits", "1"], old, 0, "hold the same 8 lines"),
        ]
        for options, new, status, said in cases:
            with self.subTest(options=options, new=os.path.basename(new)):
                result, out, err = tool([DIFF] + options + [old, new])
                self.assertEqual((result, err), (status, ""), out)
                self.assertIn(said, out)

    def test_long_files_in_bounded_memory(self):
        # Two runs of 1.5 million iterations, 99 MB each, one digit apart near the end,
        # compared under a limit far below what holding either file would take.
        with open(self.file("dados.txt", b"1\n2\n0.125\n0.25\n1500000\n0.001\n"), "rb"):
            pass
        subprocess.run([PROGRAM], cwd=self.dir, check=True, env={"COMSPEC": "/bin/true"})
        old = os.path.join(self.dir, "saida.txt")
        self.assertEqual(os.path.getsize(old), 55 + 1500000 * 66)
        new = self.file("new", b"")
        shutil.copy(old, new)
        with open(new, "r+b") as f:
            f.seek(55 + 1400000 * 66 - 7)  # the last digit of X(2) in iteration 1400000
            self.assertEqual(f.read(1), b"6")
            f.seek(-1, os.SEEK_CUR)
            f.write(b"7")
        # Not where the library is built with AddressSanitizer, whose shadow memory no such
        # limit leaves room for.
        limit = (None if os.environ.get("PRINCIPAL03_SANITIZED") else
                 lambda: resource.setrlimit(resource.RLIMIT_DATA, (100 << 20, 100 << 20)))
        run = subprocess.run([DIFF, old, new], capture_output=True, text=True,
                             preexec_fn=limit)
        self.assertEqual((run.returncode, run.stderr), (1, ""))
        self.assertIn("differ: first difference in iteration 1400000; 1 of 1500000 common "
                      "lines differs, in 1 printed digit", run.stdout)

    def test_files_that_are_not_result_files(self):
        good = self.file("good", EIGHT)
        cases = {
            "utf8": (EIGHT.decode("cp1252").encode("utf-8"), "was re-saved as UTF-8"),
            "bom": (b"\xef\xbb\xbf" + EIGHT, "begins with a byte-order mark"),
            "data": (read(EXAMPLES, "eight_iterations", "dados.txt"),
                     "is not a result file of principal03: line 1 is not the header"),
            # The bytes found are shown as text, never as a byte literal.
            "text": (b"1\xe7\t\r\n", "columns 50-53): '1\u00e7\\t'; it looks like a data file"),
            "empty": (b"", "is not a result file of principal03: the file is empty"),
        }
        for name, (data, message) in cases.items():
            with self.subTest(case=name):
                path = self.file(name, data)
                status, out, err = tool([DIFF, good, path])
                self.assertEqual((status, out), (2, ""))
                self.assertTrue(err.startswith("principal03-diff: %s (NEW) " % path), err)
                self.assertIn(message, err)
                self.assertNotIn("b'", err)
        status, _, err = tool([DIFF, os.path.join(self.dir, "missing"), good])
        self.assertEqual(status, 2)
        self.assertIn("(OLD) cannot be read: No such file or directory", err)


if __name__ == "__main__":
    unittest.main(verbosity=2)
