"""Reading what principal03 writes and reads, for the picture tools.

The result file is taken byte for byte as the program writes it: a 55-byte header, then
66-byte lines (iteration number in columns 1-5, "*****" from 100000 on; X(1) and X(2)
right-aligned to columns 34 and 64; CR LF line ends). The values of a data file are
taken from `principal03 --check`, so they are the program's own reading of the file.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HEADER = b"itera\xe7\xe3o" + b" " * 11 + b"X(1)" + b" " * 26 + b"X(2)"
RESULT_LINE_LENGTH = 64
# A finite field: one digit, the point, 15 digits, then "E+dd"/"E-dd" or "+ddd"/"-ddd".
FINITE_FIELD = re.compile(rb"^ {3,4}(-?\d\.\d{15})(?:E([+-]\d\d)|([+-]\d\d\d))$")
NOT_FINITE_FIELD = re.compile(rb"^(1#INF|1#IND|1#QNAN|1#SNAN)\.+$")


class NotAResultFile(Exception):
    pass


class ResultFile:
    """The iterations of one result file and how the file ends."""

    def __init__(self):
        self.iterations = []  # iteration numbers, from 1
        self.x1 = []  # floats; nan where the field is not a finite number
        self.x2 = []
        self.fields = []  # the (X(1), X(2)) field texts as written, stripped
        self.not_finite = []  # (iteration, component, fixed text)
        self.cut_inside_line = None  # the iteration whose line the file ends inside
        self.line_end = b"\r\n"


def field_value(field):
    m = FINITE_FIELD.match(field)
    if m:
        exponent = (m.group(2) or m.group(3)).decode()
        return float(m.group(1).decode() + "e" + exponent), None
    m = NOT_FINITE_FIELD.match(field)
    if m and len(field) == 25:
        return float("nan"), m.group(1).decode()
    # A field too narrow for its number is filled with asterisks: no value to draw.
    if field == b"*" * 25:
        return float("nan"), "a field of asterisks"
    return None, None


def read_result_file(path):
    """Reads a result file; raises NotAResultFile saying what is wrong."""
    with open(path, "rb") as f:
        data = f.read()
    if not data:
        raise NotAResultFile("the file is empty; a result file starts with its 55-byte header")
    result = ResultFile()
    first_end = data.find(b"\n")
    first = data if first_end < 0 else data[:first_end]
    if first.endswith(b"\r"):
        first = first[:-1]
    else:
        result.line_end = b"\n"
    if first != HEADER:
        hint = ""
        if re.match(rb"^[ \t]*[-+.0-9]", first):
            hint = "; it looks like a data file (dados.txt): give the run's saida.txt"
        raise NotAResultFile(
            "line 1 is not the header of a result file (\"itera\\xe7\\xe3o\", X(1) in "
            "columns 20-23, X(2) in columns 50-53): %r%s" % (first[:60], hint))
    if first_end < 0:
        return result
    rest = data[first_end + 1:]
    lines = rest.split(result.line_end)
    cut = lines.pop()  # after the last line end: empty for a complete file
    for index, line in enumerate(lines):
        number = index + 2  # line number in the file
        expected = index + 1
        check_result_line(result, line, number, expected)
    if cut:
        expected = len(lines) + 1
        if len(cut) >= RESULT_LINE_LENGTH or b"\n" in cut:
            raise NotAResultFile("line %d does not end with %s" % (
                len(lines) + 2, "CR LF" if result.line_end == b"\r\n" else "LF"))
        result.cut_inside_line = expected
    return result


def check_result_line(result, line, number, expected):
    if len(line) != RESULT_LINE_LENGTH:
        raise NotAResultFile("line %d holds %d bytes before its line end; a result line holds %d"
                             % (number, len(line), RESULT_LINE_LENGTH))
    it_field, gap1, f1, gap2, f2 = line[0:5], line[5:9], line[9:34], line[34:39], line[39:64]
    if gap1 != b"    " or gap2 != b"     ":
        raise NotAResultFile("line %d: no blanks between the fields in columns 6-9 and 35-39"
                             % number)
    if it_field == b"*****":
        if expected < 100000:
            raise NotAResultFile("line %d: iteration number ***** where %d was expected"
                                 % (number, expected))
    else:
        text = it_field.strip()
        if not text.isdigit() or int(text) != expected:
            raise NotAResultFile("line %d: iteration number %r where %d was expected"
                                 % (number, it_field.decode("latin-1"), expected))
    values = []
    for component, field in ((1, f1), (2, f2)):
        value, fixed = field_value(field)
        if value is None:
            raise NotAResultFile("line %d: X(%d) %r is not a number as the program writes it"
                                 % (number, component, field.decode("latin-1")))
        if fixed is not None:
            result.not_finite.append((expected, component, fixed))
        values.append(value)
    result.iterations.append(expected)
    result.x1.append(values[0])
    result.x2.append(values[1])
    result.fields.append((f1.strip().decode(), f2.strip().decode()))


def find_program(explicit=None):
    """principal03: as given, else beside the running tool (or in the build folder of its
    source tree), else on PATH."""
    if explicit:
        return explicit
    if os.environ.get("PRINCIPAL03"):
        return os.environ["PRINCIPAL03"]
    here = os.path.dirname(os.path.realpath(sys.argv[0]))  # the tool's own folder
    for candidate in (os.path.join(here, "principal03"),
                      os.path.join(here, "..", "build", "principal03")):
        if os.access(candidate, os.X_OK):
            return os.path.normpath(candidate)
    return shutil.which("principal03")


def find_batch(explicit=None, program=None):
    """principal03-batch: as given, else beside the principal03 in use, else beside the
    running tool (or in the build folder of its source tree), else on PATH."""
    if explicit:
        return explicit
    if os.environ.get("PRINCIPAL03_BATCH"):
        return os.environ["PRINCIPAL03_BATCH"]
    here = os.path.dirname(os.path.realpath(sys.argv[0]))
    folders = [here, os.path.join(here, "..", "build")]
    if program:
        folders.insert(0, os.path.dirname(os.path.realpath(program)))
    for folder in folders:
        candidate = os.path.join(folder, "principal03-batch")
        if os.access(candidate, os.X_OK):
            return os.path.normpath(candidate)
    return shutil.which("principal03-batch")


# The reports a run of the Newton stage can end with, by code: the second line of each.
FAILURE_MESSAGES = {
    "M6101": "floating-point error: invalid",
    "M6102": "floating-point error: denormal",
    "M6103": "floating-point error: divide by zero",
    "M6104": "floating-point error: overflow",
    "M6203": "**: OVERFLOW error",
    "F6772": "not enough memory",
}


CHECK_ROW = re.compile(r"^(c1|c2|x\(1\)|x\(2\)|niter|delta) +line +(\d+) +(.*?) += (\S+)$")
CHECK_NULL_ROW = re.compile(r"^(c1|c2|x\(1\)|x\(2\)|niter|delta) +line +(\d+) +null value"
                            r" +keeps (\S+)$")


class DataCheckFailed(Exception):
    pass


def read_data_values(program, data_path):
    """The six values of a data file as principal03 reads them (by its --check), as a dict
    of name -> (float or int) and the check's own output."""
    scratch = tempfile.mkdtemp(prefix="principal03-data-")
    try:
        shutil.copyfile(data_path, os.path.join(scratch, "dados.txt"))
        run = subprocess.run([program, "--check"], cwd=scratch, capture_output=True,
                             env=quiet_environment())
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    output = run.stdout.decode("latin-1")
    # 3: read, with warnings.
    if run.returncode not in (0, 3):
        raise DataCheckFailed(output + run.stderr.decode("latin-1"))
    values = {}
    for line in output.splitlines():
        m = CHECK_ROW.match(line) or CHECK_NULL_ROW.match(line)
        if m:
            text = m.group(m.lastindex)
            values[m.group(1)] = int(text) if m.group(1) == "niter" else float(text)
    missing = [n for n in ("c1", "c2", "x(1)", "x(2)", "niter", "delta") if n not in values]
    if missing:
        raise DataCheckFailed("principal03 --check did not show %s:\n%s"
                              % (", ".join(missing), output))
    return values, output


def quiet_environment():
    """An environment in which the program starts no editor."""
    env = dict(os.environ)
    env["COMSPEC"] = shutil.which("true") or "/bin/true"
    return env


# The package's version; tests/picture_tools_test.py holds it to project(... VERSION).
VERSION = "1.0.0"
VERSION_NOTICE = (
    "Copyright (c) 2026 principal03 maintainers\n"
    "License MIT: the file LICENSE in the package's documentation folder.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n")


def version_text(prog):
    return "%s %s\n%s" % (prog, VERSION, VERSION_NOTICE)


class ToolParser(argparse.ArgumentParser):
    """The command line of a package tool, answered the way principal03 answers its own:
    -h/--help and -V/--version anywhere, a wrong command line in one message and a hint on
    standard error, status 2, before any work."""

    def __init__(self, prog, description, epilog=None):
        super().__init__(prog=prog, description=description, epilog=epilog, add_help=False,
                         allow_abbrev=False,
                         formatter_class=lambda prog: argparse.RawDescriptionHelpFormatter(
                             prog, width=80, max_help_position=28))
        self.add_argument("-h", "--help", action="help", help="show this text and exit")
        self.add_argument("-V", "--version", action=_VersionAction, nargs=0,
                          help="show the version and exit")

    def parse_args(self, args=None, namespace=None):
        args = list(sys.argv[1:] if args is None else args)
        # Every option is checked before anything else is, so that a wrong spelling is
        # named as such; the value of an option is taken as written, a leading minus too
        # ("--x1 -0.5:0.5").
        given, i = [], 0
        while i < len(args):
            arg = args[i]
            if arg == "--":
                given += args[i:]
                break
            if arg.startswith("-") and len(arg) > 1:
                name = arg.split("=", 1)[0] if arg.startswith("--") else arg
                action = self._option_string_actions.get(name)
                if action is None:
                    self.error("unrecognized option '%s'" % arg)
                if action.option_strings and action.nargs is None and "=" not in arg:
                    if i + 1 == len(args):
                        self.error("option '%s' requires a value" % arg)
                    given.append("%s=%s" % (arg, args[i + 1]))
                    i += 2
                    continue
            given.append(arg)
            i += 1
        # Options and operands in any order, as the standard tools take them.
        return super().parse_intermixed_args(given, namespace)

    def error(self, message):
        m = re.match(r"unrecognized arguments: (\S+)", message)
        if m and m.group(1).startswith("-"):
            message = "unrecognized option '%s'" % m.group(1)
        sys.stderr.write("%s: %s\nTry '%s --help' for more information.\n"
                         % (self.prog, message, self.prog))
        sys.exit(2)

    def print_help(self, file=None):
        # Help is written in full or the tool says it could not be.
        try:
            super().print_help(file)
            (file or sys.stdout).flush()
        except OSError as e:
            sys.stderr.write("%s: cannot write the help: %s\n" % (self.prog, e.strerror))
            sys.exit(1)


class _VersionAction(argparse.Action):
    def __call__(self, parser, namespace, values, option_string=None):
        try:
            sys.stdout.write(version_text(parser.prog))
            sys.stdout.flush()
        except OSError as e:
            sys.stderr.write("%s: cannot write the version: %s\n" % (parser.prog, e.strerror))
            sys.exit(1)
        sys.exit(0)


def check_writable(prog, path):
    """Ends the tool with one line when `path` cannot be written, before any work: the file
    is opened for appending (created if missing, then removed again)."""
    existed = os.path.lexists(path)
    try:
        with open(path, "ab"):
            pass
    except OSError as e:
        sys.exit("%s: cannot write %s: %s" % (prog, path, e.strerror or e))
    if not existed:
        os.unlink(path)


class ProgramRun:
    """One run of principal03 on a data file's bytes in a scratch folder of its own: the
    result file's bytes (None when none was written), the standard error and the status."""

    def __init__(self, program, data, timeout=None):
        scratch = tempfile.mkdtemp(prefix="principal03-run-")
        try:
            with open(os.path.join(scratch, "dados.txt"), "wb") as f:
                f.write(data)
            run = subprocess.run([os.path.abspath(program)], cwd=scratch, env=quiet_environment(),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, timeout=timeout)
            self.status, self.stdout, self.stderr = run.returncode, run.stdout, run.stderr
            saida = os.path.join(scratch, "saida.txt")
            self.saida = None
            if os.path.isfile(saida):
                with open(saida, "rb") as f:
                    self.saida = f.read()
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
