"""What every user tool does alike, end to end: operands that begin with a minus after
"--", "-" for standard input and output, outputs that are inputs or FIFOs, write errors
and broken pipes on standard output. Usage: tool_conventions_test.py PROGRAM BATCH
TOOLS_DIR EXAMPLES_DIR
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import unittest

PROGRAM, BATCH, TOOLS, EXAMPLES = (os.path.abspath(p) for p in sys.argv[1:5])
del sys.argv[1:5]
MAP, PLOT, DIFF, VERIFY, CMD = (os.path.join(TOOLS, "principal03-" + name)
                                for name in ("map", "plot", "diff", "verify", "cmd"))
EIGHT = os.path.join(EXAMPLES, "eight_iterations")
SAIDA, DADOS = os.path.join(EIGHT, "saida.txt"), os.path.join(EIGHT, "dados.txt")
ENV = dict(os.environ, PRINCIPAL03=PROGRAM, PRINCIPAL03_BATCH=BATCH)
# Small and quick maps.
GRID = ["--points", "3", "--x1", "0.1:0.2", "--x2", "0.2:0.3"]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def run(args, stdin=b"", **kw):
    """The tool's run: its output captured unless told otherwise."""
    if "stdout" not in kw:
        kw["capture_output"] = True
    kw.setdefault("env", ENV)
    kw.setdefault("timeout", 120)
    return subprocess.run(args, input=stdin, **kw)


class Conventions(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="principal03-conventions-")
        self.addCleanup(shutil.rmtree, self.dir)
        # Whatever a tool writes by a relative name (a "-" it does not take for standard
        # output) lands in the scratch folder.
        self.addCleanup(os.chdir, os.getcwd())
        os.chdir(self.dir)

    def path(self, name, data=None):
        path = os.path.join(self.dir, name)
        if data is not None:
            with open(path, "wb") as f:
                f.write(data)
        return path

    def assert_one_line(self, result, status, text):
        err = result.stderr.decode()
        self.assertEqual(result.returncode, status, err)
        self.assertIn(text, err)
        self.assertEqual(err.count("\n"), 1, err)

    def test_operands_that_begin_with_a_minus_after_two_dashes(self):
        shutil.copy(SAIDA, self.path("-run.txt"))
        shutil.copy(DADOS, self.path("-dados.txt"))
        shutil.copytree(EIGHT, self.path("-example"))
        cases = [
            # (arguments, what standard output shows)
            ([MAP] + GRID + ["--", "-dados.txt", "-map.svg"], b"picture in -map.svg"),
            ([PLOT, "--", "-run.txt", "-run.svg"], b"picture in -run.svg"),
            ([DIFF, "--", "-run.txt", SAIDA], b"-run.txt and %s hold the same 8 lines"
             % SAIDA.encode()),
            ([VERIFY, "--", "-example"], b"-example: same bytes"),
        ]
        for args, shown in cases:
            with self.subTest(tool=os.path.basename(args[0])):
                result = run(args, cwd=self.dir)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(shown, result.stdout)
        # The interpreter's editor gets a file name, never an option.
        editor = self.path("editor", b'#!/bin/sh\nprintf "<%s>" "$@" >"$0.log"\n')
        os.chmod(editor, 0o755)
        for words, given in ((["/c", "notepad", "-rf"], "<./-rf>"),
                             (["--", "/c", "notepad", "-rf", "x"], "<./-rf x>"),
                             (["/c", "notepad", "/tmp/-rf"], "</tmp/-rf>")):
            with self.subTest(interpreter=words):
                result = run([CMD] + words, cwd=self.dir, env=dict(ENV, EDITOR=editor))
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(read(editor + ".log").decode(), given)

    def test_standard_input_and_output_as_files(self):
        svg = b"<?xml"
        cases = [
            # (arguments, standard input, how standard output begins, a text it holds)
            ([PLOT, "-", self.path("p.svg")], read(SAIDA), b"standard input: 8 iterations",
             None),
            ([PLOT, SAIDA, "-", "--format", "svg"], b"", svg, None),
            ([PLOT, SAIDA, "-"], b"", b"\x89PNG", None),
            ([PLOT, SAIDA, self.path("d.svg"), "--data", "-"], read(DADOS), SAIDA.encode(),
             None),
            ([DIFF, "-", SAIDA], read(SAIDA), b"standard input and", b"the same 8 lines"),
            ([DIFF, SAIDA, "-"], read(SAIDA)[:-66], SAIDA.encode(), b"OLD holds 8"),
            ([MAP, "-", self.path("m.svg")] + GRID, read(DADOS), b"9 runs", None),
            ([MAP, DADOS, "-", "--format", "svg"] + GRID, b"", svg, None),
            ([MAP, DADOS, self.path("m.svg"), "--table", "-"] + GRID, b"", b"0.1",
             b"0.20000000000000001 0.29999999999999999 M6103"),
        ]
        for args, given, start, held in cases:
            with self.subTest(args=args[1:]):
                result = run(args, stdin=given)
                differ = b"OLD holds" in (held or b"")
                self.assertEqual(result.returncode, 1 if differ else 0, result.stderr)
                self.assertTrue(result.stdout.startswith(start), result.stdout[:200])
                if held:
                    self.assertIn(held, result.stdout)
                if "--data" in args:  # the start comes from the data read from standard input
                    self.assertIn(b"start (0.125, 0.25)", read(self.path("d.svg")))
                self.assertNotIn(b"Traceback", result.stderr)
        for args, message in (([DIFF, "-", "-"], "OLD and NEW cannot both be standard input"),
                              ([PLOT, "-", "-", "--data", "-"], "cannot both be read from"),
                              ([MAP, DADOS, "-", "--table", "-"], "cannot both go to"),
                              ([PLOT, "-"], "give OUT when SAIDA is standard input")):
            with self.subTest(refused=args[1:]):
                result = run(args)
                self.assertEqual((result.returncode, result.stdout), (2, b""))
                self.assertIn(message, result.stderr.decode())

    def test_an_output_that_is_an_input_is_refused_before_anything_is_written(self):
        run_png = self.path("run.png", read(SAIDA))  # a result file under a picture's name
        dados = self.path("dados.svg", read(DADOS))
        os.symlink(run_png, self.path("link.png"))
        os.link(dados, self.path("hard.svg"))
        cases = [
            ([PLOT, run_png], "the picture %s is the result file" % run_png, run_png),
            ([PLOT, SAIDA, self.path("link.png")], None, run_png),  # not an input: drawn
            ([PLOT, run_png, self.path("link.png")], "is the result file", run_png),
            ([PLOT, SAIDA, dados, "--data", self.path("hard.svg")], "is the data file", dados),
            ([MAP, dados, self.path("hard.svg")] + GRID, "is the data file", dados),
            ([MAP, dados, self.path("m.svg"), "--table", dados] + GRID, "is the data file",
             dados),
            ([MAP, DADOS, self.path("m.svg"), "--table", self.path("m.svg")] + GRID,
             "the table %s is the picture" % self.path("m.svg"), self.path("m.svg")),
        ]
        for args, message, watched in cases:
            with self.subTest(args=args[1:]):
                before = read(watched) if os.path.exists(watched) else None
                result = run(args)
                if message is None:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(read(watched)[:4], b"\x89PNG")
                    with open(watched, "wb") as f:
                        f.write(before)
                    continue
                self.assert_one_line(result, 2, message)
                self.assertEqual(read(watched) if os.path.exists(watched) else None, before)

    def test_fifo_outputs_do_not_hang(self):
        fifo = self.path("out.png")
        os.mkfifo(fifo)
        tools = [
            ("plot", [PLOT, SAIDA, fifo]),
            ("map picture", [MAP, DADOS, fifo] + GRID),
            ("map table", [MAP, DADOS, self.path("m.png"), "--table", fifo] + GRID),
        ]
        for name, args in tools:
            with self.subTest(tool=name, reader=False):
                self.assert_one_line(run(args, timeout=60), 1,
                                     "cannot write %s: no process reads it" % fifo)
            with self.subTest(tool=name, reader=True):
                got = []
                reader = threading.Thread(target=lambda: got.append(read(fifo)))
                reader.start()
                # Once the reader waits, a write end of our own holds the FIFO open, so the
                # reader sees its end only after the tool's picture and ours are closed.
                held = None
                while held is None:
                    try:
                        held = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                    except OSError:
                        threading.Event().wait(0.01)
                try:
                    result = run(args, timeout=60)
                finally:
                    os.close(held)
                reader.join(60)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(got and got[0][:4] in (b"\x89PNG", b"0.10"), got[:1])

    def test_write_errors_on_standard_output(self):
        cases = [
            # (arguments, the status of a write error)
            ([VERIFY, EIGHT], 2),
            ([DIFF, SAIDA, SAIDA], 2),
            ([PLOT, SAIDA, "-"], 1),
            ([MAP, DADOS, self.path("m.png")] + GRID, 1),
            ([VERIFY, "--help"], 2),
            ([MAP, "--version"], 1),
        ]
        for args, status in cases:
            for target in ("full", "closed"):
                with self.subTest(args=args[1:], target=target):
                    if target == "full":
                        with open("/dev/full", "wb") as full:
                            result = run(args, stdout=full, stderr=subprocess.PIPE)
                        reason = "No space left on device"
                    else:
                        result = run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                     preexec_fn=lambda: os.close(1))
                        reason = "Bad file descriptor"
                    self.assert_one_line(result, status, "%s: cannot write to standard "
                                         "output: %s" % (os.path.basename(args[0]), reason))
        # A table on a full device: the table's own message.
        result = run([MAP, DADOS, self.path("m.png"), "--table", "/dev/full"] + GRID)
        self.assert_one_line(result, 1, "principal03-map: cannot write /dev/full: No space")

    def test_a_program_that_cannot_be_started(self):
        # A file without execute permission (refused to root too) and a missing one.
        plain = self.path("plain", b"#!/bin/sh\n")
        for program, reason in ((plain, "Permission denied"),
                                (self.path("missing"), "No such file or directory")):
            for args in ([MAP, DADOS, self.path("m.png")] + GRID,
                         [PLOT, "--data", DADOS, SAIDA, self.path("p.png")]):
                with self.subTest(tool=os.path.basename(args[0]), reason=reason):
                    result = run([args[0], "--program", program] + args[1:])
                    self.assert_one_line(result, 1, "%s: %s: %s" % (
                        os.path.basename(args[0]), program, reason))

    def test_a_broken_pipe_ends_quietly(self):
        # Each goes on writing long after the pipe is closed: verify for 200 more runs,
        # the others more than a pipe holds.
        cases = [
            [VERIFY] + [EXAMPLES] * 40,
            [PLOT, SAIDA, "-"],
            [MAP, DADOS, self.path("m.svg"), "--table", "-", "--points", "40"],
        ]
        for args in cases:
            with self.subTest(args=args[1:4]):
                # What head -c 1 does: read a little, then close the pipe.
                tool = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=ENV)
                self.assertTrue(tool.stdout.read(1))
                tool.stdout.close()
                err = tool.stderr.read()
                tool.wait(120)
                # As cat ends: by SIGPIPE, saying nothing.
                self.assertEqual((tool.returncode, err), (-signal.SIGPIPE, b""))


if __name__ == "__main__":
    unittest.main(verbosity=2)
