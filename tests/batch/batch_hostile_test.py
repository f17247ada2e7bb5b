"""principal03-batch where others can write, under limits, closed descriptors, stop signals
and input that is not a file at rest.

Each class is one kind of fault, with a table of the ways in:
- the result folder: names planted under every name the batch gives a result, and several
  batches at once on one folder;
- limits and descriptors: a file-size limit on the output and on the result files, each of
  descriptors 0, 1 and 2 closed;
- stop signals (INT, TERM, HUP) at random moments of a long batch;
- input on a pipe or a terminal, a seekable standard input a caller has read from, and the
  progress line on a terminal.

Usage: batch_hostile_test.py BATCH EXAMPLES_DIR plain|sanitized [SIGNAL_MOMENTS]
"""

import os
import pty
import random
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

BATCH, EXAMPLES = (os.path.abspath(p) for p in sys.argv[1:3])
SANITIZED = sys.argv[3] == "sanitized"
MOMENTS = int(sys.argv[4]) if len(sys.argv) > 4 else 20
del sys.argv[1:5]

CASE = b"1 2 0.125 0.25 %d 0.001\n"
# A case that never repeats and never fails: each pass costs its full work.
SLOW = b"-2.927464721213495 -1.4681552809745662 -0.6882442957597092 1.268012792439718 %d " \
       b"0.025323482900326728\n"


def example(name):
    with open(os.path.join(EXAMPLES, name, "saida.txt"), "rb") as f:
        return f.read()


def cases(count, niter=8):
    return CASE % niter * count


def temporaries(folder):
    return [n for n in os.listdir(folder) if n.endswith(".part")]


class Scratch(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="principal03-batch-hostile-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)


class ResultFolder(Scratch):
    def test_planted_names_are_left_alone_and_reported(self):
        # Every kind of name another user can plant where a result file goes. The batch
        # must not follow, open or replace it, must not hang on it, and must say so.
        outside = self.path("outside.txt")
        plants = [
            ("link to a file", lambda p: (self.write("outside.txt", b"keep\n"),
                                          os.symlink(outside, p))),
            ("dangling link", lambda p: os.symlink(self.path("made-outside.txt"), p)),
            ("FIFO", os.mkfifo),
            ("folder", os.mkdir),
        ]
        for what, plant in plants:
            with self.subTest(plant=what):
                out = self.path("runs-" + what.replace(" ", "-"))
                os.mkdir(out)
                plant(os.path.join(out, "2.txt"))
                run = subprocess.run([BATCH, "--jobs", "2", "--saida", out],
                                     input=cases(3), capture_output=True, timeout=60)
                self.assertEqual(run.returncode, 1)
                self.assertIn(b"2.txt is not a regular file", run.stderr)
                self.assertEqual(len(run.stdout.splitlines()), 3)
                self.assertFalse(os.path.exists(self.path("made-outside.txt")))
                if os.path.exists(outside):
                    with open(outside, "rb") as f:
                        self.assertEqual(f.read(), b"keep\n")
                self.assertEqual(sorted(os.listdir(out)), ["1.txt", "2.txt", "3.txt"])
                for name in ("1.txt", "3.txt"):
                    with open(os.path.join(out, name), "rb") as f:
                        self.assertEqual(f.read(), example("eight_iterations"))

    def test_concurrent_batches_never_mix_their_files(self):
        # Batches of different cases on one folder at once: one writes, the others are
        # refused before writing anything, and every file under a final name is complete
        # and one run's bytes.
        niters = [8, 9, 10, 11, 12, 13, 14, 15]
        expected = {}
        for niter in niters:
            solo = self.path("solo%d" % niter)
            subprocess.run([BATCH, "--saida", solo], input=cases(1, niter), check=True,
                           capture_output=True)
            with open(os.path.join(solo, "1.txt"), "rb") as f:
                expected[niter] = f.read()
        for together in (2, 8):
            with self.subTest(batches=together):
                out = self.path("shared%d" % together)
                inputs = [self.write("in%d.txt" % n, cases(500, n)) for n in niters[:together]]
                runs = [subprocess.Popen([BATCH, "--jobs", "2", "--saida", out, f],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                        for f in inputs]
                told = [(r.wait(timeout=120), r.stderr.read()) for r in runs]
                for status, stderr in told:
                    if status != 0:
                        self.assertEqual(status, 1)
                        self.assertIn(b"another principal03-batch is writing in", stderr)
                self.assertGreaterEqual(sum(s == 0 for s, _ in told), 1)
                self.assertEqual(temporaries(out), [])
                names = sorted(os.listdir(out))
                self.assertEqual(len(names), 500)
                owners = set()
                for name in names:
                    with open(os.path.join(out, name), "rb") as f:
                        data = f.read()
                    owner = [n for n, b in expected.items() if b == data]
                    self.assertEqual(len(owner), 1, name)
                    owners.update(owner)
                self.assertEqual(len(owners), 1, "files of several runs in one folder")

    def test_names_sort_and_dash_is_refused(self):
        out = self.path("sorted")
        run = subprocess.run([BATCH, "--saida", out, self.write("twelve.txt", cases(12))],
                             capture_output=True)
        self.assertEqual(run.returncode, 0)
        self.assertEqual(os.listdir(out).__len__(), 12)
        self.assertEqual(sorted(os.listdir(out))[:3], ["01.txt", "02.txt", "03.txt"])
        # A width for input whose last line number cannot be known in advance.
        out = self.path("wide")
        subprocess.run([BATCH, "--saida-width", "5", "--saida", out], input=cases(2),
                       check=True, capture_output=True)
        self.assertEqual(sorted(os.listdir(out)), ["00001.txt", "00002.txt"])
        run = subprocess.run([BATCH, "--saida", "-"], input=cases(1), capture_output=True,
                             cwd=self.dir)
        self.assertEqual(run.returncode, 2)
        self.assertFalse(os.path.exists(self.path("-")))


def limited(size_bytes):
    def child():
        resource.setrlimit(resource.RLIMIT_FSIZE, (size_bytes, size_bytes))
    return child


class LimitsAndDescriptors(Scratch):
    def complete_output(self, data, *args):
        return subprocess.run([BATCH, *args], input=data, capture_output=True,
                              check=True).stdout

    def test_a_file_size_limit_is_a_write_error(self):
        # SIGXFSZ at its default action (as a login shell leaves it): the batch must not
        # die of it, but say what failed, keep what it wrote a prefix, and leave no
        # temporary file.
        data = cases(3000, 100)
        full = self.complete_output(data)
        for where in ("output", "result files"):
            with self.subTest(limit_on=where):
                out = self.path("runs-" + where.replace(" ", "-"))
                target = self.path("out-" + where.replace(" ", "-"))
                limit = 40000 if where == "output" else 4096
                # The output a file under the limit, or a pipe that no limit applies to.
                with open(target, "wb") as sink:
                    run = subprocess.run([BATCH, "--saida", out], input=data,
                                         stdout=sink if where == "output" else subprocess.PIPE,
                                         stderr=subprocess.PIPE, preexec_fn=limited(limit))
                self.assertEqual(run.returncode, 1, run.stderr[-300:])
                self.assertIn(b"File too large", run.stderr)
                with open(target, "rb") as f:
                    got = f.read() if where == "output" else run.stdout
                self.assertTrue(full.startswith(got))
                self.assertEqual(temporaries(out), [])
                if where == "output":
                    self.assertEqual(len(got), limit)
                else:
                    self.assertEqual(got, full)
                    self.assertEqual(os.listdir(out), [])

    def test_closed_standard_descriptors_take_no_result_file(self):
        # Malformed lines among the cases, so that messages are written while result
        # files are open, and outcome lines all along.
        data = (cases(99) + b"not a case\n") * 30
        for closed in (0, 1, 2):
            with self.subTest(closed=closed):
                out = self.path("runs%d" % closed)
                inputs = self.write("cases%d.txt" % closed, data)
                run = subprocess.run(["/bin/sh", "-c", '"$0" --jobs 4 --saida "$1" "$2" %d>&-'
                                      % closed, BATCH, out, inputs], capture_output=True)
                self.assertEqual(run.returncode, 1)
                if closed != 1:
                    self.assertEqual(len(run.stdout.splitlines()), 3000)
                if closed != 2:
                    self.assertEqual(len(run.stderr.splitlines()), 30)
                names = sorted(os.listdir(out))
                self.assertEqual(len(names), 2970)
                for name in names:
                    with open(os.path.join(out, name), "rb") as f:
                        self.assertEqual(f.read(), example("eight_iterations"), name)


class StopSignals(Scratch):
    def test_each_stop_signal_at_random_moments(self):
        # Cases of different lengths, so that they end out of order on the threads.
        rng = random.Random(7)
        niters = [rng.choice((2000, 20000, 60000)) for _ in range(200)]
        lines = [SLOW % n for n in niters]
        saida = {}
        for niter in set(niters):
            solo = self.path("solo%d" % niter)
            subprocess.run([BATCH, "--saida", solo], input=SLOW % niter, check=True,
                           capture_output=True)
            with open(os.path.join(solo, "1.txt"), "rb") as f:
                saida[niter] = f.read()
        data = b"".join(lines)
        inputs = self.write("cases.txt", data)
        full = subprocess.run([BATCH, "--jobs", "4", inputs], capture_output=True,
                              check=True).stdout
        stopped = 0
        started = time.monotonic()
        subprocess.run([BATCH, "--jobs", "4", inputs], capture_output=True, check=True)
        whole = time.monotonic() - started
        for name in ("SIGINT", "SIGTERM", "SIGHUP"):
            number = getattr(signal, name)
            with self.subTest(signal=name):
                for moment in range(MOMENTS):
                    out = self.path("runs-%s-%d" % (name, moment))
                    run = subprocess.Popen([BATCH, "--jobs", "4", "--saida", out, inputs],
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                           restore_signals=True,
                                           preexec_fn=lambda: signal.signal(signal.SIGINT,
                                                                            signal.SIG_DFL))
                    time.sleep(rng.uniform(0, whole * 1.1))
                    run.send_signal(number)
                    stdout, stderr = run.communicate(timeout=120)
                    what = "%s at moment %d" % (name, moment)
                    self.assertIn(run.returncode, (-number, 0), what)
                    self.assertTrue(full.startswith(stdout), what)
                    self.assertTrue(stdout == b"" or stdout.endswith(b"\n"), what)
                    if run.returncode == 0:
                        self.assertEqual(stdout, full)
                    else:
                        stopped += 1
                    if os.path.isdir(out):
                        self.assertEqual(temporaries(out), [], what)
                        # Every case answered has its result file, complete.
                        for n in range(1, len(stdout.splitlines()) + 1):
                            with open(os.path.join(out, "%03d.txt" % n), "rb") as f:
                                self.assertEqual(f.read(), saida[niters[n - 1]], what)
                    self.assertEqual(stderr, b"", what)
                    shutil.rmtree(out, ignore_errors=True)
        # Most moments fall inside the batch.
        self.assertGreater(stopped, MOMENTS * 3 // 2)


def read_until(fd, predicate, timeout):
    got = b""
    end = time.monotonic() + timeout
    while not predicate(got) and time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            got += chunk
    return got


class LiveInput(Scratch):
    ANSWER = b"\tsettled\t8\t7\t1\t1.747845412011440E-01\t2.238599165746456E-01"

    def test_each_line_is_answered_as_soon_as_it_is_complete(self):
        # On a pipe and on a terminal: the answer to a line comes before the next line is
        # written, and a line written in two parts is one case.
        for kind in ("pipe", "terminal"):
            with self.subTest(input=kind):
                if kind == "pipe":
                    reader, writer = os.pipe()
                else:
                    writer, reader = pty.openpty()
                    # The terminal gives lines as typed, without echo.
                    import termios
                    attrs = termios.tcgetattr(reader)
                    attrs[3] &= ~termios.ECHO
                    termios.tcsetattr(reader, termios.TCSANOW, attrs)
                run = subprocess.Popen([BATCH, "--jobs", "2"], stdin=reader,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                os.close(reader)
                out = run.stdout.fileno()
                for n in range(1, 4):
                    os.write(writer, b"1 2 0.125 ")
                    time.sleep(0.05)
                    os.write(writer, b"0.25 8 0.001\n")
                    line = read_until(out, lambda b: b.endswith(b"\n"), 20)
                    self.assertEqual(line, b"%d" % n + self.ANSWER + b"\n", "line %d" % n)
                if kind == "pipe":
                    os.close(writer)
                else:
                    os.write(writer, b"\x04")
                self.assertEqual(run.wait(timeout=20), 0)
                run.stdout.close()
                run.stderr.close()
                if kind == "terminal":
                    os.close(writer)

    def test_an_inherited_input_is_not_moved_and_progress_is_cleared(self):
        # A caller read the first line of the file; the batch, with a terminal as its
        # standard error (where it looks at the input for its progress line) and output,
        # must go on from there, number from there, and clear the progress line before
        # every answer.
        data = cases(1) + b"1 2 0.25 0.25 8 0.001\n" + SLOW % 4000 * 200
        path = self.write("cases.txt", data)
        fd = os.open(path, os.O_RDONLY)
        first = os.read(fd, len(cases(1)))
        self.assertEqual(first, cases(1))
        main, terminal = pty.openpty()
        run = subprocess.Popen([BATCH, "--jobs", "1"], stdin=fd, stdout=terminal,
                               stderr=terminal)
        os.close(fd)
        os.close(terminal)
        shown = read_until(main, lambda b: False, 60 if not SANITIZED else 300)
        self.assertEqual(run.wait(timeout=60), 0)
        os.close(main)
        answers = [l for l in shown.replace(b"\r\n", b"\n").split(b"\n") if b"\t" in l]
        self.assertEqual(len(answers), 201)
        self.assertTrue(answers[0].endswith(b"1\tM6103\t0\t-\t-\t-\t-"), answers[0])
        self.assertTrue(answers[1].split(b"\r")[-1].startswith(b"2\trunning\t4000"))
        # Whatever progress text came before an answer is wiped: the answer starts after a
        # carriage return that follows blanks only.
        for answer in answers:
            if b"cases" in answer:
                before, _, rest = answer.rpartition(b"\r")
                self.assertTrue(rest[:1].isdigit(), answer)
                self.assertEqual(before.rsplit(b"\r", 1)[-1].strip(b" "), b"", answer)
        progress = [p for p in shown.split(b"\r") if b" of 201 cases" in p]
        self.assertGreater(len(progress), 0, shown[:400])
        done = [int(p.split(b" of ")[0].strip()) for p in progress]
        self.assertEqual(done, sorted(done))


if __name__ == "__main__":
    unittest.main(verbosity=2)
