"""principal03-cmd checks dados.txt after the editor, on a terminal only, end to end.

The editor is a script that writes the next of a list of data files into the file it is
given and records the call; the interpreter runs on a pseudo-terminal whose prompts are
answered, or on pipes. Usage: cmd_check_on_save_test.py PROGRAM TOOLS_DIR
"""

import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import unittest

PROGRAM, TOOLS = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
del sys.argv[1:3]
CMD = os.path.join(TOOLS, "principal03-cmd")
PROMPT = b"Edit it again? [Y/n] "
GOOD = b"1\n2\n0.125\n0.25\n8\n0.001\n"
LABEL = b"c1 = 1\n2\n0.125\n0.25\n8\n0.001\n"
COMMA = b"1,5\n2\n0.125\n0.25\n8\n0.001\n"


class Session:
    """principal03-cmd /c notepad dados.txt in a scratch folder, the editor writing
    `contents` one after another (the last one again when they run out)."""

    def __init__(self, contents):
        self.root = tempfile.mkdtemp(prefix="principal03-cmd-check-")
        self.dir = os.path.join(self.root, "run")
        os.mkdir(self.dir)
        for i, data in enumerate(contents):
            with open(os.path.join(self.root, "data%d" % i), "wb") as f:
                f.write(data)
        self.log = os.path.join(self.root, "editor.log")
        editor = os.path.join(self.root, "editor")
        with open(editor, "w") as f:
            f.write('#!/bin/sh\nn=0\n[ -f "%s" ] && n=$(wc -l <"%s")\n'
                    'next="%s/data$n"; [ -f "$next" ] || next="%s/data%d"\n'
                    'cp "$next" "$1"\necho "$1" >>"%s"\nexit 5\n'
                    % (self.log, self.log, self.root, self.root, len(contents) - 1,
                       self.log))
        os.chmod(editor, 0o755)
        self.env = {"PATH": "/usr/bin:/bin", "EDITOR": editor, "PRINCIPAL03": PROGRAM}
        self.args = [CMD, "/c", "notepad", "dados.txt"]

    def on_terminal(self, answers):
        """Runs on a pseudo-terminal, answering each prompt with the next answer; the exit
        status and everything shown."""
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(self.dir)
            os.execve(CMD, self.args, self.env)
        shown, answers = b"", list(answers)
        while True:
            ready, _, _ = select.select([fd], [], [], 30)
            if not ready:
                os.kill(pid, 9)
                raise AssertionError("no progress; shown so far: %r" % shown)
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
            if shown.endswith(PROMPT):
                os.write(fd, (answers.pop(0) if answers else "n") .encode() + b"\n")
        _, status = os.waitpid(pid, 0)
        os.close(fd)
        return os.waitstatus_to_exitcode(status), shown.replace(b"\r\n", b"\n")

    def on_pipes(self):
        run = subprocess.run(self.args, cwd=self.dir, env=self.env, capture_output=True,
                             stdin=subprocess.DEVNULL)
        return run.returncode, run.stdout + run.stderr

    def editor_calls(self):
        with open(self.log) as f:
            return len(f.read().splitlines())

    def data(self):
        with open(os.path.join(self.dir, "dados.txt"), "rb") as f:
            return f.read()

    def close(self):
        shutil.rmtree(self.root)


class CheckOnSave(unittest.TestCase):
    def session(self, contents):
        s = Session(contents)
        self.addCleanup(s.close)
        return s

    def test_on_a_terminal(self):
        # (what the editor writes in turn, the answers, editor calls, prompts, shown)
        cases = {
            "clean at once": ([GOOD], [], 1, 0, None),
            "failed read, edited again": ([LABEL, GOOD], ["y"], 2, 1,
                                          b"run-time error F6103: READ(dados.txt)"),
            "failed read, empty answer edits again": ([LABEL, GOOD], [""], 2, 1, None),
            "failed read, left as it is": ([LABEL, GOOD], ["n"], 1, 1,
                                           b"the read of c1 failed on line 1"),
            "a warning": ([COMMA, GOOD], ["y"], 2, 1, b'warning: "1,5" is read as 1'),
            "twice wrong": ([LABEL, COMMA, GOOD], ["y", "y"], 3, 2, None),
        }
        for name, (contents, answers, calls, prompts, shown_text) in cases.items():
            with self.subTest(case=name):
                s = self.session(contents)
                status, shown = s.on_terminal(answers)
                self.assertEqual(status, 5, shown)  # the last editor's status
                self.assertEqual(s.editor_calls(), calls, shown)
                self.assertEqual(shown.count(PROMPT), prompts, shown)
                if shown_text:
                    self.assertIn(shown_text, shown)
                if prompts == 0:
                    self.assertEqual(shown, b"")

    def test_without_a_terminal_nothing_is_checked(self):
        s = self.session([LABEL, GOOD])
        status, shown = s.on_pipes()
        self.assertEqual((status, shown, s.editor_calls()), (5, b"", 1))
        self.assertEqual(s.data(), LABEL)

    def test_other_files_are_not_checked(self):
        s = self.session([LABEL])
        s.args = [CMD, "/c", "notepad", "saida.txt"]
        status, shown = s.on_terminal([])
        self.assertEqual((status, shown, s.editor_calls()), (5, b"", 1))


if __name__ == "__main__":
    unittest.main(verbosity=2)
