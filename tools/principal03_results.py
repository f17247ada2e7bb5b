"""What the package's tools share: their command line and files, the principal03 they run
and the principal03 Python package they read and compute with (library_package).

Result files are read by the package's reader (principal03.result_file), whose layout is
the library's own. The values of a data file are taken from `principal03 --check`, so
they are the program's own reading of the file, with its messages.
"""

from __future__ import annotations

import argparse
import decimal
import errno
import math
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
from types import ModuleType
from typing import Callable, NoReturn, Optional, Union


class Tolerance:
    """How far two printed numbers may lie apart and still agree: --digits N, less than one
    unit of the Nth significant digit of the larger (exactly, from the printed digits), or
    --rtol R, |a - b| <= R max(|a|, |b|). A field that is not a finite number agrees only
    with the same text."""

    def __init__(self, digits: Optional[int] = None, rtol: Optional[float] = None,
                 rtol_text: Optional[str] = None) -> None:
        self.digits, self.rtol, self.rtol_text = digits, rtol, rtol_text

    def __bool__(self) -> bool:
        return self.digits is not None or self.rtol is not None

    def __str__(self) -> str:
        return ("--digits %d" % self.digits if self.digits is not None
                else "--rtol %s" % self.rtol_text)

    def agree(self, a: str, b: str) -> bool:
        if a == b:
            return True
        da, db = decimal_of(a), decimal_of(b)
        if da is None or db is None:
            return False
        if self.digits is not None:
            # Exponents of three digits: 2100 digits hold any difference exactly.
            with decimal.localcontext(decimal.Context(prec=2100)):
                larger = max(abs(da), abs(db))
                unit = decimal.Decimal(1).scaleb(larger.adjusted() - self.digits + 1)
                return abs(da - db) < unit
        fa, fb = float(da), float(db)
        return abs(fa - fb) <= self.rtol * max(abs(fa), abs(fb))


def decimal_of(text: str) -> Optional[decimal.Decimal]:
    """The exact value of a finite number as the program prints it, or None. The package
    (library_package) must have been loaded: its reader knows how the program prints."""
    from principal03.result_file import number_value
    number = number_value(text)
    if number is None:
        return None
    return decimal.Decimal(number[0] + "E" + number[1])


def add_tolerance_options(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--digits", type=digits_value, metavar="N",
                        help="numbers agree when they differ by less than one unit "
                        "of their Nth significant digit (1 to 16)")
    parser.add_argument("--rtol", type=rtol_value, metavar="R",
                        help="numbers agree when |a - b| <= R max(|a|, |b|)")


def tolerance_of(parser: argparse.ArgumentParser, args: argparse.Namespace) -> Tolerance:
    if args.digits is not None and args.rtol is not None:
        parser.error("give --digits or --rtol, not both")
    return Tolerance(args.digits, *(args.rtol or (None, None)))


def digits_value(text: str) -> int:
    if not re.fullmatch(r"[0-9]{1,2}", text) or not 1 <= int(text) <= 16:
        raise argparse.ArgumentTypeError("a whole number from 1 to 16, not '%s'" % text)
    return int(text)


def rtol_value(text: str) -> tuple[float, str]:
    try:
        value = float(text)
    except ValueError:
        value = math.nan
    if not (math.isfinite(value) and value >= 0):
        raise argparse.ArgumentTypeError("a finite number of 0 or more, not '%s'" % text)
    return value, text


def find_program(explicit: Optional[str] = None) -> Optional[str]:
    """principal03: as given, else beside the running tool (or in the build folder of its
    source tree), else on PATH. A path is made absolute: the program runs in a scratch
    folder."""
    program = explicit or os.environ.get("PRINCIPAL03")
    if program:
        return os.path.abspath(program) if os.sep in program else program
    here = os.path.dirname(os.path.realpath(sys.argv[0]))  # the tool's own folder
    for candidate in (os.path.join(here, "principal03"),
                      os.path.join(here, "..", "build", "principal03")):
        if os.access(candidate, os.X_OK):
            return os.path.normpath(candidate)
    return shutil.which("principal03")


def library_package(program: Optional[str] = None) -> ModuleType:
    """The principal03 Python package over libprincipal03, which holds the rules the tools
    share with the program (the result file's layout, the repeat of the lines, the
    catalogue): installed (on the Python path, or under the tool's own prefix), else the
    source tree's python/ with the library of the build the principal03 in use comes
    from."""
    here = os.path.dirname(os.path.realpath(sys.argv[0]))
    for folder in (os.path.join(here, "..", "lib", "python3", "dist-packages"),
                   os.path.join(here, "..", "python")):
        if os.path.isdir(os.path.join(folder, "principal03")) and folder not in sys.path:
            sys.path.append(os.path.normpath(folder))
    if "PRINCIPAL03_LIBRARY" not in os.environ:
        builds = [os.path.join(here, "..", "build")]
        if program and os.sep in program:
            builds.insert(0, os.path.dirname(os.path.realpath(program)))
        for build in builds:
            library = os.path.join(build, "lib", "libprincipal03.so.1")
            if os.path.exists(library):
                os.environ["PRINCIPAL03_LIBRARY"] = os.path.normpath(library)
                break
    import principal03
    return principal03


def package_or_exit(prog: str, program: Optional[str] = None, status: int = 1) -> ModuleType:
    """library_package(program), or one line and `status` when the package or its library
    cannot be loaded."""
    try:
        package = library_package(program)
        package.version()
        return package
    except (ImportError, OSError) as e:
        fail(prog, "needs the principal03 Python package and its library (Debian: apt install "
             "python3-principal03): %s" % e, status)


def find_batch(explicit: Optional[str] = None, program: Optional[str] = None) -> Optional[str]:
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


CHECK_ROW = re.compile(r"^(c1|c2|x\(1\)|x\(2\)|niter|delta) +line +(\d+) +(.*?) += (\S+)$")
CHECK_NULL_ROW = re.compile(r"^(c1|c2|x\(1\)|x\(2\)|niter|delta) +line +(\d+) +null value"
                            r" +keeps (\S+)$")


class DataCheckFailed(Exception):
    pass


class ProgramNotStarted(Exception):
    """principal03 could not be started (args: the program, the OSError): run_tool says
    so in one line, as verify does."""


def read_data_values(program: str,
                     data: Union[str, bytes]) -> tuple[dict[str, Union[float, int]], str]:
    """The six values of a data file (a path, or the file's bytes) as principal03 reads
    them (by its --check), as a dict of name -> (float or int) and the check's own output."""
    with DataCheck(program, data) as check:
        return check.values()


class DataCheck:
    """principal03 --check on a data file (a path, or the file's bytes) in a scratch folder
    of its own, started at once so that the caller goes on meanwhile: values() waits for
    it and gives what read_data_values gives; leaving the block (or close()) ends a check
    still running and removes the folder."""

    def __init__(self, program: str, data: Union[str, bytes]) -> None:
        self.scratch = tempfile.mkdtemp(prefix="principal03-data-")
        self.program = program
        self.process: Optional[subprocess.Popen] = None
        # A program that cannot be started is said where the values are asked for.
        self.error: Optional[OSError] = None
        try:
            if isinstance(data, bytes):
                with open(os.path.join(self.scratch, "dados.txt"), "wb") as f:
                    f.write(data)
            else:
                shutil.copyfile(data, os.path.join(self.scratch, "dados.txt"))
            self.process = subprocess.Popen([program, "--check"], cwd=self.scratch,
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                            env=quiet_environment())
        except OSError as e:
            self.error = e
        except BaseException:
            self.close()
            raise

    def __enter__(self) -> "DataCheck":
        return self

    def __exit__(self, *_exc: object) -> None:
        self.close()

    def values(self) -> tuple[dict[str, Union[float, int]], str]:
        if self.error is not None:
            raise ProgramNotStarted(self.program, self.error)
        assert self.process is not None
        stdout, stderr = self.process.communicate()
        output = stdout.decode("latin-1")
        # 3: read, with warnings.
        if self.process.returncode not in (0, 3):
            raise DataCheckFailed(output + stderr.decode("latin-1"))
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

    def close(self) -> None:
        if self.process is not None:
            if self.process.poll() is None:
                self.process.kill()
            self.process.communicate()
            self.process = None
        shutil.rmtree(self.scratch, ignore_errors=True)


def quiet_environment() -> dict[str, str]:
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


def arithmetic_line() -> str:
    """The arithmetic the tools compute in: the one of the principal03 they run, as its
    --version names it."""
    program = find_program()
    if program:
        try:
            out = subprocess.run([program, "--version"], stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=10).stdout.decode("utf-8", "replace")
            for line in out.splitlines():
                if line.startswith("Arithmetic: "):
                    return line
        except (OSError, subprocess.SubprocessError):
            pass
    return "Arithmetic: that of principal03, which was not found"


def version_text(prog: str) -> str:
    return "%s %s\n%s\n%s" % (prog, VERSION, arithmetic_line(), VERSION_NOTICE)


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
        options, operands, i = [], [], 0
        while i < len(args):
            arg = args[i]
            if arg == "--":
                operands += args[i + 1:]
                break
            if arg.startswith("-") and len(arg) > 1:
                name = arg.split("=", 1)[0] if arg.startswith("--") else arg
                action = self._option_string_actions.get(name)
                if action is None:
                    self.error("unrecognized option '%s'" % arg)
                if action.option_strings and action.nargs is None and "=" not in arg:
                    if i + 1 == len(args):
                        self.error("option '%s' requires a value" % arg)
                    options.append("%s=%s" % (arg, args[i + 1]))
                    i += 2
                    continue
                options.append(arg)
            else:
                operands.append(arg)
            i += 1
        # Options and operands in any order, as the standard tools take them; after "--"
        # every argument is an operand, "-x" too.
        return super().parse_args(options + (["--"] + operands if operands else []), namespace)

    def error(self, message):
        m = re.match(r"unrecognized arguments: (\S+)", message)
        if m and m.group(1).startswith("-"):
            message = "unrecognized option '%s'" % m.group(1)
        sys.stderr.write("%s: %s\nTry '%s --help' for more information.\n"
                         % (self.prog, message, self.prog))
        sys.exit(2)

    def print_help(self, file=None):
        # Help is written in full or the tool says it could not be (run_tool).
        super().print_help(file)
        (file or sys.stdout).flush()


class _VersionAction(argparse.Action):
    def __call__(self, parser, namespace, values, option_string=None):
        sys.stdout.write(version_text(parser.prog))
        sys.stdout.flush()
        sys.exit(0)


def fail(prog: str, message: str, status: int = 1) -> NoReturn:
    sys.stderr.write("%s: %s\n" % (prog, message))
    sys.exit(status)


def identity(path: str) -> Union[tuple[int, int], str]:
    """What tells files apart: device and inode of an existing file (links followed), the
    full path of one still to be made."""
    try:
        st = os.stat(path)
        return st.st_dev, st.st_ino
    except OSError:
        return os.path.realpath(path)


def refuse_overwriting_inputs(prog: str, outputs: list[tuple[str, Optional[str]]],
                              inputs: list[tuple[str, Optional[str]]]) -> None:
    """Ends the tool with status 2, before anything is written, when an output (what,
    path) is one of the inputs (what, path) or another output; "-" is a standard stream."""
    seen = [(what, path, identity(path)) for what, path in inputs if path and path != "-"]
    to_standard_output = None
    for what, path in outputs:
        if not path:
            continue
        if path == "-":
            if to_standard_output:
                fail(prog, "%s and %s cannot both go to standard output"
                     % (to_standard_output, what), 2)
            to_standard_output = what
            continue
        mine = identity(path)
        for other, other_path, other_identity in seen:
            if mine == other_identity:
                fail(prog, "%s %s is %s %s: refusing to overwrite it"
                     % (what, path, other, other_path), 2)
        seen.append((what, path, mine))


def only_one_standard_input(prog: str, inputs: list[tuple[str, Optional[str]]]) -> None:
    names = [what for what, path in inputs if path == "-"]
    if len(names) > 1:
        fail(prog, "%s and %s cannot both be read from standard input" % tuple(names[:2]), 2)


def read_input(prog: str, what: str, path: str) -> bytes:
    """The bytes of an input file, "-" for standard input; one line and status 1 when it
    cannot be read."""
    try:
        if path == "-":
            return sys.stdin.buffer.read()
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        fail(prog, "cannot read %s %s: %s" % (what, "standard input" if path == "-" else path,
                                              e.strerror or e))


class Output:
    """A file the tool writes, checked before any work and written when the work is done;
    "-" is standard output. A FIFO is opened at once without waiting, refused when no
    process reads it, and kept open; so is a device. A regular file is checked by opening
    it for appending (removed again when that created it) and opened for writing only at
    the end, so a refused run leaves nothing behind."""

    def __init__(self, prog, path):
        self.prog, self.path, self.handle = prog, path, None
        if path == "-":
            return
        existed = os.path.lexists(path)
        try:
            fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_NONBLOCK, 0o666)
        except OSError as e:
            if e.errno == errno.ENXIO and stat.S_ISFIFO(os.stat(path).st_mode):
                fail(prog, "cannot write %s: no process reads it" % path)
            fail(prog, "cannot write %s: %s" % (path, e.strerror or e))
        kind = os.fstat(fd).st_mode
        if stat.S_ISREG(kind):
            os.close(fd)
            if not existed:
                os.unlink(path)
        else:
            os.set_blocking(fd, True)
            self.handle = os.fdopen(fd, "wb")

    def name(self):
        return "standard output" if self.path == "-" else self.path

    def open(self):
        """The binary file to write to; one line and status 1 when it cannot be opened."""
        if self.path == "-":
            return sys.stdout.buffer
        if self.handle is None:
            try:
                fd = os.open(self.path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NONBLOCK,
                             0o666)
            except OSError as e:
                fail(self.prog, "cannot write %s: %s" % (self.path, e.strerror or e))
            os.set_blocking(fd, True)
            self.handle = os.fdopen(fd, "wb")
        return self.handle

    def write_with(self, write):
        """Calls write(file) and closes the file; a failure to write is one line and
        status 1."""
        f = self.open()
        try:
            write(f)
            f.flush()
            if self.path != "-":
                f.close()
        except OutputFailed:
            raise
        except OSError as e:
            if self.path == "-":
                raise OutputFailed(e) from None
            try:
                f.close()
            except OSError:
                pass
            fail(self.prog, "cannot write %s: %s" % (self.path, e.strerror or e))


class OutputFailed(Exception):
    """A write to standard output failed; the OSError is its argument."""


class _CheckedStream:
    """Standard output whose write errors come out as OutputFailed, so that run_tool can
    tell them from the failure of any other file."""

    def __init__(self, stream):
        self._stream = stream

    def write(self, data):
        try:
            return self._stream.write(data)
        except OSError as e:
            raise OutputFailed(e) from None

    def flush(self):
        try:
            self._stream.flush()
        except OSError as e:
            raise OutputFailed(e) from None

    @property
    def buffer(self):
        return _CheckedStream(self._stream.buffer)

    def __getattr__(self, name):
        return getattr(self._stream, name)


class _ClosedStream:
    """Standard output that the caller closed: every write fails as a write to a closed
    descriptor does."""

    def write(self, data):
        raise OutputFailed(OSError(errno.EBADF, os.strerror(errno.EBADF)))

    def flush(self):
        pass

    def isatty(self):
        return False

    @property
    def buffer(self):
        return self


def bind_standard_streams() -> None:
    """Descriptors 0 to 2 that the caller left closed are bound to /dev/null, so that no
    file the tool opens takes one of their numbers (and a child's output with it); a
    closed standard output stays a write error."""
    closed_output = sys.stdout is None
    for fd in (0, 1, 2):
        try:
            os.fstat(fd)
        except OSError:
            os.open(os.devnull, os.O_RDWR)  # the lowest free number: fd
    if sys.stdin is None:
        sys.stdin = open(os.devnull)
    if sys.stderr is None:
        sys.stderr = open(os.devnull, "w")
    sys.stdout = _ClosedStream() if closed_output else _CheckedStream(sys.stdout)


def run_tool(prog: str, main: Callable[[], None], write_error_status: int = 1,
             interrupted: Optional[Callable[[], str]] = None) -> None:
    """Runs a tool's main with standard output checked: a broken pipe ends the tool quietly
    by SIGPIPE, as cat ends; any other write error is one line and write_error_status;
    Ctrl+C is the line interrupted() gives (if any) and status 130; a principal03 that
    cannot be started is one line and status 1; no traceback."""
    bind_standard_streams()
    try:
        try:
            main()
        finally:
            sys.stdout.flush()
    except OutputFailed as failed:
        error = failed.args[0]
        # What is still buffered goes nowhere, so that the exit's own flush cannot fail.
        os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
        if error.errno == errno.EPIPE:
            signal.signal(signal.SIGPIPE, signal.SIG_DFL)
            os.kill(os.getpid(), signal.SIGPIPE)
        sys.stderr.write("%s: cannot write to standard output: %s\n"
                         % (prog, error.strerror or error))
        sys.exit(write_error_status)
    except KeyboardInterrupt:
        if interrupted:
            sys.stderr.write("%s\n" % interrupted())
        sys.exit(130)
    except MemoryError:
        sys.stderr.write("%s: not enough memory\n" % prog)
        sys.exit(1)
    except ProgramNotStarted as failed:
        program, error = failed.args
        sys.stderr.write("%s: %s: %s\n" % (prog, program, error.strerror or error))
        sys.exit(1)


class ProgramRun:
    """One run of principal03 on a data file's bytes in a scratch folder of its own: the
    result file's bytes (None when none was written), the standard error and the status."""

    def __init__(self, program: str, data: bytes, timeout: Optional[float] = None) -> None:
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
