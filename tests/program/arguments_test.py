"""The arguments the program answers (--help, --version, --check), run end to end.

Each run happens in a fresh directory with COMSPEC naming a recording interpreter, so a
started editor leaves a log. Usage: arguments_test.py PROGRAM VERSION EXAMPLES_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PROGRAM, VERSION, EXAMPLES = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
del sys.argv[1:4]



def example_file(*path):
    with open(os.path.join(EXAMPLES, *path), "rb") as f:
        return f.read()


EIGHT = example_file("eight_iterations", "dados.txt")
EIGHT_SAIDA = example_file("eight_iterations", "saida.txt")
HEADING = b"dados.txt as a run reads it (value, line, text taken, value as read):\n"


# Passed as a child's standard output: closed in the child.
CLOSED = -3


class Run:
    def __init__(self, files, args, stdout=subprocess.PIPE):
        root = tempfile.mkdtemp(prefix="principal03-args-")
        self.dir = os.path.join(root, "run")
        os.mkdir(self.dir)
        for name, data in files.items():
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(data)
        interpreter = os.path.join(root, "interpreter.sh")
        self.log = os.path.join(root, "editor.log")
        with open(interpreter, "w") as f:
            f.write('#!/bin/sh\necho "$*" >>"%s"\n' % self.log)
        os.chmod(interpreter, 0o755)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "COMSPEC": interpreter}
        close_stdout = stdout == CLOSED
        run = subprocess.run([PROGRAM] + args, cwd=self.dir, env=env,
                             stdout=None if close_stdout else stdout, stderr=subprocess.PIPE,
                             stdin=subprocess.DEVNULL,
                             preexec_fn=(lambda: os.close(1)) if close_stdout else None)
        self.status, self.stdout, self.stderr = run.returncode, run.stdout, run.stderr
        self.files = {}
        for name in os.listdir(self.dir):
            with open(os.path.join(self.dir, name), "rb") as f:
                self.files[name] = f.read()
        self.editor_calls = ""
        if os.path.exists(self.log):
            with open(self.log) as f:
                self.editor_calls = f.read()
        shutil.rmtree(root)


class HelpAndVersion(unittest.TestCase):
    def test_answered_without_touching_a_file(self):
        old_saida = b"results of an earlier run\r\n"
        for files in ({}, {"dados.txt": EIGHT, "saida.txt": old_saida}):
            for arg in ("--help", "--version"):
                with self.subTest(arg=arg, files=sorted(files)):
                    run = Run(files, [arg])
                    self.assertEqual(run.status, 0)
                    self.assertEqual(run.stderr, b"")
                    self.assertEqual(run.files, files, "files created or changed")
                    self.assertEqual(run.editor_calls, "", "an editor was started")
                    if arg == "--version":
                        self.assertTrue(run.stdout.startswith(
                            b"principal03 " + VERSION.encode() + b"\nArithmetic: "))
                    else:
                        text = run.stdout.decode()
                        self.assertTrue(text.startswith("Usage: principal03 "))
                        for needed in ("dados.txt", "saida.txt", "COMSPEC", "--check",
                                       "Exit status:\n  0 ", "man principal03"):
                            self.assertIn(needed, text)

    def test_an_answer_that_cannot_be_written_fails(self):
        # Standard output closed by the parent, or a full disk: the answer is lost, which
        # is status 1 with the reason, whatever the answer would have said (warnings too).
        warned = b"1e-400\n2\n0.125\n0.25\n8\n0.001\n"
        with open("/dev/full", "wb") as full:
            for args, files, out, reason in (
                    (["--help"], {}, None, b"Bad file descriptor"),
                    (["--version"], {}, None, b"Bad file descriptor"),
                    (["--check"], {"dados.txt": EIGHT}, None, b"Bad file descriptor"),
                    (["--check"], {"dados.txt": warned}, full, b"No space left on device"),
                    (["--version"], {}, full, b"No space left on device")):
                with self.subTest(args=args, out="closed" if out is None else "full"):
                    run = Run(files, args, stdout=CLOSED if out is None else out)
                    self.assertEqual(run.status, 1)
                    self.assertEqual(run.stderr, b"principal03: write error: " + reason + b"\n")

    def test_version_names_the_arithmetic(self):
        lines = Run({}, ["--version"]).stdout.decode().splitlines()
        self.assertRegex(lines[1], r"^Arithmetic: (x87|software) \(")

    def test_every_other_command_line_still_runs(self):
        # No argument begins with '-': ignored, as old scripts expect.
        for args in (["x"], ["x", "y z"], ["help"], ["check", "x-y"]):
            with self.subTest(args=args):
                run = Run({"dados.txt": EIGHT}, args)
                self.assertEqual((run.status, run.stdout, run.stderr), (0, b"", b""))
                self.assertEqual(run.files["saida.txt"], EIGHT_SAIDA)
                self.assertEqual(run.editor_calls, "/c notepad dados.txt\n/c notepad saida.txt\n")


class Options(unittest.TestCase):
    FILES = {"dados.txt": EIGHT, "saida.txt": b"results of an earlier run\r\n"}

    def test_help_and_version_answer_anywhere(self):
        help_text = Run({}, ["--help"]).stdout
        version_text = Run({}, ["--version"]).stdout
        cases = [(["-h"], help_text), (["-V"], version_text),
                 (["--help", "--version"], help_text), (["--version", "--help"], version_text),
                 (["--bogus", "-h"], help_text), (["x", "--check", "-V"], version_text),
                 (["--chec", "--help"], help_text)]
        for args, expected in cases:
            with self.subTest(args=args):
                run = Run(self.FILES, args)
                self.assertEqual((run.status, run.stdout, run.stderr), (0, expected, b""))
                self.assertEqual(run.files, self.FILES)
                self.assertEqual(run.editor_calls, "")

    def test_every_wrong_spelling_is_refused_touching_nothing(self):
        cases = [["--bogus"], ["--chec"], ["--HELP"], ["-help"], ["-x"], ["-"], ["--"],
                 ["-hV"], ["--help=1"], ["--check=1"], ["--check", "--bogus"],
                 ["--check", "x"], ["x", "--check"], ["-c"], ["--versio"], ["\xe7-", "-\xe7"]]
        for args in cases:
            for files in (self.FILES, {}):
                with self.subTest(args=args, files=sorted(files)):
                    run = Run(files, args)
                    self.assertEqual(run.status, 2)
                    self.assertEqual(run.stdout, b"")
                    self.assertEqual(run.files, files, "files created or changed")
                    self.assertEqual(run.editor_calls, "", "an editor was started")
                    # The first argument that is not --check is the one named.
                    wrong = next(a for a in args if a != "--check")
                    reason = ("unrecognized option '%s'" % wrong if wrong.startswith("-")
                              else "unexpected argument '%s': the program takes none" % wrong)
                    self.assertEqual(run.stderr.decode(),
                                     "principal03: %s\nTry 'principal03 --help' for more "
                                     "information.\n" % reason)

    def test_help_lists_every_option_and_status_in_80_columns(self):
        text = Run({}, ["-h"]).stdout.decode()
        self.assertLessEqual(max(len(line) for line in text.splitlines()), 80)
        for needed in ("-h, --help", "-V, --version", "--check"):
            self.assertIn(needed, text)
        for status in ("0", "1", "2", "3", "130", "255"):
            self.assertRegex(text, r"\n  %s +\S" % status)
        version = Run({}, ["-V"]).stdout.decode().splitlines()
        self.assertEqual(version[0], "principal03 " + VERSION)
        self.assertTrue(any(l.startswith("Copyright") for l in version))
        self.assertTrue(any("License MIT" in l for l in version))
        self.assertTrue(any("NO WARRANTY" in l for l in version))


PREDICTION = "What a run would do (made in memory: no file written, no editor run):"


def rows(*lines):
    return HEADING + "".join(line + "\n" for line in lines).encode()


# Each case: data bytes, expected standard output, expected standard error, status.
CHECK_CASES = {
    "comma_as_decimal_mark": (
        b"1,5   first constant\r\n2\r\n0,125\r\n0.25\r\n8\r\n0.001\r\n",
        rows('c1     line 1    "1"              = 1.0000000000000000E+00',
             '       passed over: "5   first constant"',
             '       warning: "1,5" is read as 1: a comma ends a value and is never a decimal'
             ' mark; did you mean 1.5?',
             'c2     line 2    "2"              = 2.0000000000000000E+00',
             'x(1)   line 3    "0"              = 0.0000000000000000E+00',
             '       passed over: "125"',
             '       warning: "0,125" is read as 0: a comma ends a value and is never a decimal'
             ' mark; did you mean 0.125?',
             'x(2)   line 4    "0.25"           = 2.5000000000000000E-01',
             'niter  line 5    "8"              = 8',
             'delta  line 6    "0.001"          = 1.0000000000000000E-03',
             PREDICTION,
             '  The run would stop in iteration 1, computing the Jacobian, with the report',
             '    run-time error M6101: MATH - floating-point error: invalid',
             "  Cause: x(1) of the start (0, 0.25) is 0, so the Jacobian's step delta * x(1)"
             ' is zero.',
             '  saida.txt would get 1 line, 55 bytes: the header only; exit status 1.',
             '       warning: a run would end with run-time error M6101: MATH in iteration 1',
             'Six values read; lines after line 6 are never looked at. 3 warnings.'),
        b"", 3),
    # Blank lines do not count as value lines, but the lines shown are the file's own.
    "exact_values_and_blank_lines": (
        b"0.1\n\n \t \n-0  \n1e-310,x\n 2*1e-3 / remark\n\n16#FF\n2.5E-1\nnot read\n",
        rows('c1     line 1    "0.1"            = 1.0000000000000001E-01',
             'c2     line 4    "-0"             = -0.0000000000000000E+00',
             'x(1)   line 5    "1e-310"         = 9.9999999999999694E-311',
             '       passed over: "x"',
             '       warning: "1e-310" is read as a subnormal number, below 2.2e-308, which'
             ' keeps fewer than 16 significant digits',
             'x(2)   line 6    "2*1e-3"         = 1.0000000000000000E-03',
             '       passed over: "/ remark"',
             'niter  line 8    "16#FF"          = 255',
             'delta  line 9    "2.5E-1"         = 2.5000000000000000E-01',
             PREDICTION,
             '  The run would stop in iteration 1, solving for the correction, with the'
             ' report',
             '    run-time error M6103: MATH - floating-point error: divide by zero',
             '  Cause: a zero on the diagonal of the Jacobian at the start (1e-310, 0.001).',
             '  saida.txt would get 1 line, 55 bytes: the header only; exit status 1.',
             '       warning: a run would end with run-time error M6103: MATH in iteration 1',
             'Six values read; lines after line 9 are never looked at. 2 warnings.'),
        b"", 3),
    # A null value closed by its line end ("3*", "''") takes its own line and only that.
    "null_values_at_line_ends": (
        b"3*\n2\n''\n0.25\n,5\n0.001\n",
        rows('c1     line 1    null value       keeps 0.0000000000000000E+00',
             '       warning: a null value: c1 keeps the value it had, 0.0000000000000000E+00',
             'c2     line 2    "2"              = 2.0000000000000000E+00',
             'x(1)   line 3    null value       keeps 0.0000000000000000E+00',
             '       warning: a null value: x(1) keeps the value it had, 0.0000000000000000E+00',
             'x(2)   line 4    "0.25"           = 2.5000000000000000E-01',
             'niter  line 5    null value       keeps 0',
             '       passed over: "5"',
             '       warning: ",5" is a null value: a comma ends a value and is never a decimal'
             ' mark; did you mean .5?',
             '       warning: a null value: niter keeps the value it had, 0',
             'delta  line 6    "0.001"          = 1.0000000000000000E-03',
             PREDICTION,
             '  saida.txt would get 1 line, 55 bytes: the header only; exit status 0.',
             '       warning: niter is 0: a run performs no iteration and saida.txt gets its'
             ' header only',
             'Six values read; lines after line 6 are never looked at. 5 warnings.'),
        b"", 3),
    "repeat_count_alone_on_a_line": (
        b"1*\n2.5\n2\n0.125\n0.25\n8\n0.001\n",
        rows('c1     line 2    "1*\\n2.5"        = 2.5000000000000000E+00',
             '       warning: line 1 is passed over: c1 begins there with "1*" and is taken'
             ' from line 2, so the values after it shift',
             'c2     line 3    "2"              = 2.0000000000000000E+00',
             'x(1)   line 4    "0.125"          = 1.2500000000000000E-01',
             'x(2)   line 5    "0.25"           = 2.5000000000000000E-01',
             'niter  line 6    "8"              = 8',
             'delta  line 7    "0.001"          = 1.0000000000000000E-03',
             PREDICTION,
             '  saida.txt would get 9 lines, 583 bytes: the header and 8 result lines; exit'
             ' status 0.',
             '  The lines neither settle nor run through a cycle of at most 1024.',
             '  The last line: X(1) = 2.385391875521872E-01, X(2) = 1.765934555932855E-01.',
             '  Verdict: running: the largest residual at the last iterate is 4.45232e-06,'
             ' the last step 5.65493e-05.',
             'Six values read; lines after line 7 are never looked at. 1 warning.'),
        b"", 3),
    # Readings legal but likely not meant; a clean file gives status 0.
    "values_likely_not_meant": (
        b"1e-400\n2\n0.125 000\n0.25\n8\n1.5 E3\n",
        rows('c1     line 1    "1e-400"         = 0.0000000000000000E+00',
             '       warning: "1e-400" is read as 0: it is below the smallest double (about'
             ' 4.9e-324)',
             'c2     line 2    "2"              = 2.0000000000000000E+00',
             'x(1)   line 3    "0.125"          = 1.2500000000000000E-01',
             '       passed over: "000"',
             '       warning: the remark begins with a digit: a blank ends a value, so'
             ' "0.125 000" is read as 0.125',
             'x(2)   line 4    "0.25"           = 2.5000000000000000E-01',
             'niter  line 5    "8"              = 8',
             'delta  line 6    "1.5"            = 1.5000000000000000E+00',
             '       passed over: "E3"',
             '       warning: the remark begins like an exponent: a blank ends a value, so'
             ' "1.5 E3" is read as 1.5; did you mean 1.5E3?',
             PREDICTION,
             '  saida.txt would get 9 lines, 583 bytes: the header and 8 result lines; exit'
             ' status 0.',
             '  The lines neither settle nor run through a cycle of at most 1024.',
             '  The last line: X(1) = 1.650437143858323E+22, X(2) = 8.333814774886277E+24.',
             '  Verdict: running: the largest residual at the last iterate is 1.00198, the'
             ' last step 8.33355e+24.',
             'Six values read; lines after line 6 are never looked at. 3 warnings.'),
        b"", 3),
    "clean": (
        EIGHT,
        rows('c1     line 1    "1"              = 1.0000000000000000E+00',
             'c2     line 2    "2"              = 2.0000000000000000E+00',
             'x(1)   line 3    "0.125"          = 1.2500000000000000E-01',
             'x(2)   line 4    "0.25"           = 2.5000000000000000E-01',
             'niter  line 5    "8"              = 8',
             'delta  line 6    "0.001"          = 1.0000000000000000E-03',
             PREDICTION,
             '  saida.txt would get 9 lines, 583 bytes: the header and 8 result lines; exit'
             ' status 0.',
             '  The lines settle from iteration 7 on: the same digits to the end.',
             '  The last line: X(1) = 1.747845412011440E-01, X(2) = 2.238599165746456E-01.',
             '  Verdict: root.',
             'Six values read; lines after line 6 are never looked at. 0 warnings.'),
        b"", 0),
    "label_instead_of_value": (
        example_file("label_instead_of_value", "dados.txt"),
        HEADING,
        example_file("label_instead_of_value", "stderr") +
        b'principal03 --check: the read of c1 failed on line 1, having taken "c1 "\n', 1),
    "bad_integer_on_a_later_line": (
        b"1\n\n2\n0.125\n0.25\n\n10.0\n",
        rows('c1     line 1    "1"              = 1.0000000000000000E+00',
             'c2     line 3    "2"              = 2.0000000000000000E+00',
             'x(1)   line 4    "0.125"          = 1.2500000000000000E-01',
             'x(2)   line 5    "0.25"           = 2.5000000000000000E-01'),
        b"\r\nrun-time error F6101: READ(dados.txt)\r\n- invalid character in integer value\r\n"
        b'principal03 --check: the read of niter failed on line 7, having taken "10.0\\n"\n', 1),
    "cr_only_line_ends": (
        b"1\r2\r0.125\r0.25\r8\r0.001\r",
        rows('c1     line 1    "1"              = 1.0000000000000000E+00',
             '       warning: a CR without its LF on line 1 hides "2\\r0.125\\r0.25\\r8\\r0.001\\r"'
             ' up to the next line end'),
        b"\r\nrun-time error F6501: READ(dados.txt)\r\n- end of file encountered\r\n"
        b"principal03 --check: the read of c2 found no further byte after line 1\n", 1),
    "too_few_lines": (
        b"1\n2\n",
        rows('c1     line 1    "1"              = 1.0000000000000000E+00',
             'c2     line 2    "2"              = 2.0000000000000000E+00'),
        b"\r\nrun-time error F6501: READ(dados.txt)\r\n- end of file encountered\r\n"
        b"principal03 --check: the read of x(1) found no further byte after line 2\n", 1),
    "empty_file": (
        b"", HEADING,
        b"\r\nrun-time error F6501: READ(dados.txt)\r\n- end of file encountered\r\n"
        b"principal03 --check: the read of c1 found no byte at all: the file is empty\n", 1),
}


class DataCheck(unittest.TestCase):
    def test_cases(self):
        for name, (data, stdout, stderr, status) in CHECK_CASES.items():
            with self.subTest(case=name):
                old_saida = b"results of an earlier run\r\n"
                run = Run({"dados.txt": data, "saida.txt": old_saida}, ["--check"])
                self.assertEqual(run.stdout.decode("latin-1"), stdout.decode("latin-1"))
                self.assertEqual(run.stderr, stderr)
                self.assertEqual(run.status, status)
                self.assertEqual(run.files, {"dados.txt": data, "saida.txt": old_saida})
                self.assertEqual(run.editor_calls, "")

    def test_the_values_shown_are_the_values_a_run_uses(self):
        # The 17 digits written back as a data file give the same result file.
        data = b"0.7\n1.3e0\n0.1\n2*0.3\n+5\n1D-4\n"
        check = Run({"dados.txt": data}, ["--check"])
        values = [line.split()[-1] for line in check.stdout.decode().splitlines()[1:]
                  if line.startswith(("c1 ", "c2 ", "x(1) ", "x(2) ", "niter ", "delta "))]
        self.assertEqual(len(values), 6)
        direct = Run({"dados.txt": data}, [])
        again = Run({"dados.txt": "\n".join(values).encode() + b"\n"}, [])
        self.assertEqual(direct.status, 0)
        self.assertEqual(len(direct.files["saida.txt"]), 55 + 5 * 66)
        self.assertEqual(direct.files["saida.txt"], again.files["saida.txt"])

    def test_rows_come_before_the_report_in_one_stream(self):
        with tempfile.TemporaryDirectory() as scratch:
            with open(os.path.join(scratch, "dados.txt"), "wb") as f:
                f.write(b"x\n")  # the first read fails: no row flushes the heading
            run = subprocess.run([PROGRAM, "--check"], cwd=scratch, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, env={"COMSPEC": "/bin/true"})
        self.assertEqual(run.returncode, 1)
        out = run.stdout
        self.assertLess(out.index(HEADING), out.index(b"run-time error F6103"))
        self.assertLess(out.index(b"run-time error F6103"), out.index(b"the read of c1 failed"))

    def test_predictions_before_the_first_read(self):
        # A dangling link: a run's exclusive create meets the name and fails with F6415.
        with tempfile.TemporaryDirectory() as scratch:
            os.symlink("nowhere", os.path.join(scratch, "dados.txt"))
            check = subprocess.run([PROGRAM, "--check"], cwd=scratch, capture_output=True)
            run = subprocess.run([PROGRAM], cwd=scratch, capture_output=True,
                                 env={"COMSPEC": "/nonexistent"})
            self.assertEqual(os.readlink(os.path.join(scratch, "dados.txt")), "nowhere")
        self.assertEqual(check.returncode, 1)
        self.assertIn(b"F6415", check.stdout)
        self.assertEqual(run.returncode, 1)
        self.assertIn(b"F6415: OPEN(dados.txt)", run.stderr)

    def test_a_file_that_may_be_written_but_not_read_is_not_empty(self):
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "dados.txt")
            with open(path, "wb") as f:
                f.write(EIGHT)
            prefix, program = [], PROGRAM
            if os.geteuid() == 0:
                # The modes bind only an unprivileged user, who runs a copy of the program
                # beside the data: the build tree may lie where that user cannot reach.
                os.chown(path, 65534, 65534)
                os.chmod(scratch, 0o777)
                program = os.path.join(scratch, "principal03")
                shutil.copy(PROGRAM, program)
                os.chmod(program, 0o755)
                prefix = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
            os.chmod(path, 0o200)
            check = subprocess.run(prefix + [program, "--check"], cwd=scratch,
                                   capture_output=True)
            run = subprocess.run(prefix + ["env", "COMSPEC=/nonexistent", program],
                                 cwd=scratch, capture_output=True)
            os.chmod(path, 0o600)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), EIGHT)
        self.assertEqual(check.returncode, 1)
        self.assertIn(b"F6500", check.stdout)
        self.assertNotIn(b"empty", check.stdout + check.stderr)
        self.assertEqual(run.returncode, 1)
        self.assertIn(b"F6500: READ(dados.txt)", run.stderr)

    def test_output_errors_are_told(self):
        for args in (["--help"], ["--version"], ["--check"]):
            with self.subTest(args=args), tempfile.TemporaryDirectory() as scratch:
                with open(os.path.join(scratch, "dados.txt"), "wb") as f:
                    f.write(EIGHT)
                with open("/dev/full", "wb") as full:
                    run = subprocess.run([PROGRAM] + args, cwd=scratch, stdout=full,
                                         stderr=subprocess.PIPE)
                self.assertEqual(run.returncode, 1)
                self.assertEqual(run.stderr,
                                 b"principal03: write error: No space left on device\n")

    def test_a_missing_data_file_is_not_created(self):
        run = Run({}, ["--check"])
        self.assertEqual(run.status, 1)
        self.assertIn(b"dados.txt does not exist", run.stdout)
        self.assertEqual(run.files, {})


if __name__ == "__main__":
    unittest.main(verbosity=2)
