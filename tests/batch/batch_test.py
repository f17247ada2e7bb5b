"""principal03-batch end to end: its command line, its reading of the input lines, the
result files it writes and the memory it needs. (Its outcome lines and result files
against the program's on random cases: batch_differential_test.py.)

Usage: batch_test.py BATCH EXAMPLES_DIR plain|sanitized
"""

import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

BATCH, EXAMPLES = (os.path.abspath(p) for p in sys.argv[1:3])
# Under AddressSanitizer freed memory waits in a quarantine, so the peak grows with the work.
SANITIZED = sys.argv[3] == "sanitized"
del sys.argv[1:4]

EIGHT = "1\tsettled\t8\t7\t1\t1.747845412011440E-01\t2.238599165746456E-01"


def batch(*args, input_text=""):
    return subprocess.run([BATCH] + list(args), input=input_text.encode(), capture_output=True)


def example(name, file):
    with open(os.path.join(EXAMPLES, name, file), "rb") as f:
        return f.read()


class CommandLine(unittest.TestCase):
    def test_help_and_version(self):
        # The short forms too, as every other tool takes them.
        self.assertEqual(batch("-h").stdout, batch("--help").stdout)
        self.assertEqual(batch("-V").stdout, batch("--version").stdout)
        run = batch("--help")
        self.assertEqual(run.returncode, 0)
        text = run.stdout.decode()
        for word in ("--jobs N", "--saida DIR", "--help", "--version", "Exit status: 0",
                     "1 when a line was malformed", "2 for a wrong command line"):
            self.assertIn(word, text)
        self.assertLessEqual(max(len(line) for line in text.splitlines()), 80)
        run = batch("--version")
        self.assertEqual(run.returncode, 0)
        lines = run.stdout.decode().splitlines()
        self.assertRegex(lines[0], r"^principal03-batch \(principal03\) \d+\.\d+\.\d+$")
        self.assertRegex(lines[1], r"^Arithmetic: (x87|software) \(")
        self.assertTrue(lines[2].startswith("Copyright"))
        self.assertIn("License", lines[3])
        self.assertIn("NO WARRANTY", run.stdout.decode())

    def test_wrong_command_lines(self):
        cases = [
            (["--bogus"], "unrecognized option '--bogus'"),
            (["-x"], "unrecognized option '-x'"),
            (["--jobs"], "option '--jobs' requires an argument"),
            (["--jobs", "0"], "invalid number of jobs '0'"),
            (["--jobs=two"], "invalid number of jobs 'two'"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                run = batch(*args)
                self.assertEqual(run.returncode, 2)
                self.assertEqual(run.stdout, b"")
                told = run.stderr.decode().split("\n")
                self.assertTrue(told[0].startswith("principal03-batch: " + message), told)
                self.assertEqual(told[1:], ["Try 'principal03-batch --help' for more "
                                            "information.", ""])


class InputLines(unittest.TestCase):
    def test_malformed_lines_are_told_and_answered_bad(self):
        cases = [  # line, column, message
            ("1 2 0.125 0.25 8", 17, "the line ends after 5 values"),
            ("1 2 0.125 0.25 8 0.001 9", 24, "text after the six values"),
            ("1 2 abc 0.25 8 0.001", 5, "x1: invalid real value"),
            ("1 2 0.125 0.25 8.5 0.001", 16, "niter: invalid character in integer value"),
            ("1 2 0.125 0.25 99999999999 0.001", 16, "niter: integer value out of range"),
            ("1 2 0.125 1e999 8 0.001", 11, "x2: real value out of range"),
            ("1,,2 0.125 0.25 8 0.001", 3, "two commas with no value between them"),
            (",1 2 0.125 0.25 8 0.001", 1, "a comma before the first value"),
            ("1 2 0.125 0.25 8 3*", 18, "delta: a null value"),
            ("1 2 0.125 0.25/ 8 0.001", 15, "x2: text after the value"),
            ("1 2 '0.125' 0.25 8 0.001", 5, "x1: value in parentheses or quotes"),
            ("1 2 0.125 0.25 8 0*1", 19, "delta: zero or empty repeat count"),
        ]
        good = "1 2 0.125 0.25 8 0.001"
        text = "\n".join([good] + [c[0] for c in cases] + [good]) + "\n"
        run = batch("--jobs", "3", input_text=text)
        self.assertEqual(run.returncode, 1)
        messages = run.stderr.decode().splitlines()
        self.assertEqual(len(messages), len(cases))
        for n, ((_, column, message), told) in enumerate(zip(cases, messages), 2):
            with self.subTest(line=n):
                self.assertTrue(told.startswith("principal03-batch: line %d, column %d: %s"
                                                % (n, column, message)), told)
        lines = run.stdout.decode().splitlines()
        self.assertEqual(lines[0], EIGHT)
        self.assertEqual(lines[1:-1], ["%d\tbad\t-\t-\t-\t-\t-" % n
                                       for n in range(2, len(cases) + 2)])
        self.assertEqual(lines[-1], EIGHT.replace("1", str(len(cases) + 2), 1))

    def test_lines_numbered_through_blocks_done_out_of_order(self):
        # Thousands of lines, so that they go to the workers in many blocks, behind a case
        # slow enough that the blocks after it are done first: every message and answer
        # still has its own line's number, in line order, with the header's order kept in
        # every block of its input and not in the next input.
        slow = "%r %r %r %r 20000 %r" % (1.268012792439718, -0.6882442957597092,
                                         -2.927464721213495, -1.4681552809745662,
                                         0.025323482900326728)
        lines = ["# remark", "", "x2 x1 c1 c2 niter delta", slow]
        expected, told = {}, []
        for n in range(5, 3005):
            if n % 97 == 0:
                lines.append("0.25 0.125 1 2 8")
                told.append((n, 17, "the line ends after 5 values; six are needed "
                                    "(c1 c2 x1 x2 niter delta)"))
            elif n == 1500:
                lines.append("0.25 0.125 1 2 8 0.001" + " " * 70000)
                told.append((n, 65537, "a line longer than 65536 bytes"))
            else:
                lines.append("0.25 0.125 1 2 8 0.001" + ("\r" if n % 101 == 0 else ""))
                expected[n] = EIGHT.replace("1", str(n), 1)
        alone = batch("--jobs", "1", input_text="\n".join(lines[2:4]) + "\n")
        expected[4] = alone.stdout.decode().rstrip("\n").replace("2", "4", 1)
        self.assertTrue(expected[4].startswith("4\trunning\t20000\t"), expected[4])
        # Standard input after the file: numbered on, read in the usual order.
        expected[3005] = EIGHT.replace("1", "3005", 1)
        told.append((3006, 17, "the line ends after 5 values; six are needed "
                            "(c1 c2 x1 x2 niter delta)"))
        scratch = tempfile.mkdtemp()
        try:
            path = os.path.join(scratch, "cases.txt")
            with open(path, "w", newline="") as f:
                f.write("\n".join(lines) + "\n")
            for shard, takes in (([], lambda n: True), (["--shard", "1/3"], lambda n: n % 3 == 1)):
                with self.subTest(shard=shard):
                    run = batch("--jobs", "8", *shard, path, "-",
                                input_text="1 2 0.125 0.25 8 0.001\n1 2 0.125 0.25 8\n")
                    self.assertEqual(run.returncode, 1)
                    self.assertEqual(run.stderr.decode().splitlines(),
                                     ["principal03-batch: line %d, column %d: %s" % t
                                      for t in told if takes(t[0])])
                    answers = {**expected, **{t[0]: "%d\tbad\t-\t-\t-\t-\t-" % t[0] for t in told}}
                    self.assertEqual(run.stdout.decode().splitlines(),
                                     [answers[n] for n in sorted(answers) if takes(n)])
        finally:
            shutil.rmtree(scratch)

    def test_any_number_of_workers_answers_every_line_and_ends(self):
        # One worker starts the others and, once the cases are done, they wait for the
        # process to end: with fewer lines than workers, a few workers, and far more
        # workers than cores, every line is answered in order and the batch ends by itself
        # (a worker never started, or not waited for, hangs it or breaks it).
        for jobs, count in ((1, 400), (2, 1), (6, 400), (31, 3), (300, 2000)):
            with self.subTest(jobs=jobs, lines=count):
                run = subprocess.run([BATCH, "--jobs", str(jobs)], capture_output=True,
                                     input=b"1 2 0.125 0.25 8 0.001\n" * count, timeout=120)
                self.assertEqual((run.returncode, run.stderr), (0, b""))
                self.assertEqual(run.stdout.decode().splitlines(),
                                 [EIGHT.replace("1", str(n), 1) for n in range(1, count + 1)])

    def test_a_process_limit_on_threads(self):
        # Under a limit on the user's threads: where some workers cannot be started the
        # others answer every line; where not one can, one line says so and nothing is run.
        if os.geteuid() != 0:
            self.skipTest("needs root to become a user with a process limit")
        lines = b"1 2 0.125 0.25 8 0.001\n" * 50
        alone = subprocess.run([BATCH, "--jobs", "1"], capture_output=True, input=lines,
                               timeout=60).stdout
        # A copy that the other user may reach (the build may lie in a private folder);
        # the leak check's own thread at exit would count against the limit too.
        scratch = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, scratch)
        os.chmod(scratch, 0o755)
        program = shutil.copy(BATCH, scratch)
        env = dict(os.environ)
        if SANITIZED:
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        for limit, status, stdout, stderr in (
                (3, 0, alone, b""),
                (1, 1, b"", b"principal03-batch: cannot start a thread: "
                            b"Resource temporarily unavailable\n")):
            def limited(limit=limit):
                os.setgid(65534)
                os.setuid(65534)
                resource.setrlimit(resource.RLIMIT_NPROC, (limit, limit))
            with self.subTest(limit=limit):
                run = subprocess.run([program, "--jobs", "8"], capture_output=True,
                                     input=lines, preexec_fn=limited, env=env, timeout=60)
                self.assertEqual((run.returncode, run.stderr, run.stdout),
                                 (status, stderr, stdout))

    def test_forms_that_read_as_in_dados(self):
        # Separators, remarks, empty lines, CR LF, a repeat count, a last line without its
        # line end; files and standard input numbered through as one text.
        scratch = tempfile.mkdtemp()
        try:
            first = os.path.join(scratch, "first.txt")
            with open(first, "wb") as f:
                f.write(b"# c1 c2 x1 x2 niter delta\r\n\r\n  \t\r\n"
                        b"1.0,2\t0.125 , 0.25\t 8,1E-3\r\n2*1 2 .125 0.25 +8 0.001")
            run = batch(first, "-", input_text="1 2 0.125 0.25 16#8 0.001\n")
        finally:
            shutil.rmtree(scratch)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stderr, b"")
        self.assertEqual(run.stdout.decode().splitlines(),
                         [EIGHT.replace("1", n, 1) for n in ("4", "5", "6")])


class ResultFiles(unittest.TestCase):
    def test_saida_files_of_a_complete_and_a_failed_case(self):
        scratch = tempfile.mkdtemp()
        try:
            out = os.path.join(scratch, "runs", "deeper")
            run = batch("--saida", out, input_text="1 2 0.125 0.25 8 0.001\n"
                        "1 2 0.25 0.25 8 0.001\nbad line\n")
            self.assertEqual(run.stdout.decode().splitlines(),
                             [EIGHT, "2\tM6103\t0\t-\t-\t-\t-", "3\tbad\t-\t-\t-\t-\t-"])
            self.assertEqual(sorted(os.listdir(out)), ["1.txt", "2.txt"])
            for name, folder in (("1.txt", "eight_iterations"), ("2.txt", "singular_start")):
                with open(os.path.join(out, name), "rb") as f:
                    self.assertEqual(f.read(), example(folder, "saida.txt"), name)
            # A folder that cannot be made.
            run = batch("--saida", os.path.join(out, "1.txt", "x"), input_text="")
            self.assertEqual(run.returncode, 1)
            self.assertIn(b"cannot make the folder", run.stderr)
        finally:
            shutil.rmtree(scratch)


    def test_a_failed_write_leaves_no_cut_off_file(self):
        # The file-size limit makes the write fail part of the way through (with SIGXFSZ
        # ignored, as a shell can leave it); the old file of that name stays as it was.
        def small_files():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
        scratch = tempfile.mkdtemp()
        try:
            with open(os.path.join(scratch, "1.txt"), "wb") as f:
                f.write(b"an old result\r\n")
            run = subprocess.run([BATCH, "--saida", scratch], input=b"1 2 0.125 0.25 100 0.001\n",
                                 capture_output=True, preexec_fn=small_files)
            self.assertEqual(run.returncode, 1, run.stderr)
            self.assertIn(b"cannot write", run.stderr)
            self.assertEqual(os.listdir(scratch), ["1.txt"])
            with open(os.path.join(scratch, "1.txt"), "rb") as f:
                self.assertEqual(f.read(), b"an old result\r\n")
        finally:
            shutil.rmtree(scratch)


class Memory(unittest.TestCase):
    def peak_kib(self, cases):
        """The batch's own peak resident size for `cases` copies of a short case."""
        with tempfile.TemporaryFile() as f:
            block = b"1 2 0.125 0.25 3 0.001\n" * 1000
            for _ in range(cases // 1000):
                f.write(block)
            f.seek(0)
            child = subprocess.Popen([BATCH, "--jobs", "4"], stdin=f,
                                     stdout=subprocess.DEVNULL)
            _, status, usage = os.wait4(child.pid, 0)
            child.returncode = os.waitstatus_to_exitcode(status)
        self.assertEqual(child.returncode, 0)
        return usage.ru_maxrss

    def test_memory_stays_flat_with_cases_and_with_niter(self):
        if SANITIZED:
            self.skipTest("the sanitizer's quarantine keeps freed memory")
        small, large = self.peak_kib(20000), self.peak_kib(1000000)
        self.assertLess(large - small, 4096, "KiB more for 50 times the cases")
        # 2^31 - 1 passes: the settled tail is replayed, and its start found by a second
        # run, without a pass of work each.
        run = batch("--jobs", "1", input_text="1 2 0.125 0.25 2147483647 0.001\n")
        self.assertEqual(run.stdout.decode(), "1\tcycle\t2147483647\t7\t3\t"
                         "1.747845412011440E-01\t2.238599165746456E-01\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
