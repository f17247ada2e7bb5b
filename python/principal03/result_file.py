"""The result file saida.txt: its layout, as the library writes it, and a reader that takes
a file byte for byte and checks each line as the program writes it.

The layout is read from the library's own output when the module loads (a run of one pass
and the rendering of a few values), so that the reader and the library cannot disagree:
``HEADER`` is the header line without its line end, ``LINE_LENGTH`` the bytes of a result
line before its line end, ``X1_FIELD`` and ``X2_FIELD`` the slices of a line that hold
X(1) and X(2), ``ITERATION_WIDTH`` the width of the iteration number (asterisks fill it
from 10**ITERATION_WIDTH on).

    >>> from principal03 import result_file
    >>> lines = result_file.ResultLines(open("saida.txt", "rb"))
    >>> for line in lines:
    ...     value, not_finite = result_file.field_value(line[result_file.X1_FIELD])
"""

from __future__ import annotations

import ctypes
import math
import os
import re
import struct
from typing import BinaryIO, Iterator, Optional, Union

from principal03._library import Result as _CResult, Values as _CValues, lib as _lib

__all__ = ["HEADER", "LINE_END", "HEADER_SIZE", "LINE_LENGTH", "LINE_SIZE", "FIELD_SIZE",
           "ITERATION_WIDTH", "X1_FIELD", "X2_FIELD", "NUMBER", "NOT_FINITE",
           "NotAResultFile", "ResultLines", "ResultFile", "field_value", "field_texts",
           "read_result_file", "number_value"]


def _render(value: float) -> bytes:
    field = ctypes.create_string_buffer(32)
    _lib.p03_render(value, field)
    return field.value


def _one_pass() -> tuple[bytes, float, float]:
    """The bytes of a run of one pass, and the iterate its line prints."""
    values = _CValues(1.0, 2.0, 0.125, 0.25, 1, 0.001)
    buffer = ctypes.create_string_buffer(1024)
    size = ctypes.c_size_t(0)
    result = _CResult()
    _lib.p03_run_to_buffer(ctypes.byref(values), buffer, len(buffer), ctypes.byref(size),
                           ctypes.byref(result))
    return buffer.raw[:size.value], result.last_x1, result.last_x2


def _layout() -> tuple[bytes, bytes, int, int, slice, slice]:
    saida, x1, x2 = _one_pass()
    header, _, line = saida.partition(b"\n")
    end = b"\r\n" if header.endswith(b"\r") else b"\n"
    header = header[:len(header) - len(end) + 1]
    line = line[:len(line) - len(end)]
    fields = []
    for value in (x1, x2):
        text = _render(value).strip()
        stop = line.index(text) + len(text)  # a field is right-aligned
        fields.append(slice(stop - len(_render(value)), stop))
    width = line.index(b"1") + 1  # pass 1, right-aligned
    return header, end, len(line), width, fields[0], fields[1]


HEADER, LINE_END, LINE_LENGTH, ITERATION_WIDTH, X1_FIELD, X2_FIELD = _layout()
#: The bytes of the header and of a result line with their line ends.
HEADER_SIZE = len(HEADER) + len(LINE_END)
LINE_SIZE = LINE_LENGTH + len(LINE_END)
#: The width of a number's field.
FIELD_SIZE = X1_FIELD.stop - X1_FIELD.start

_FRACTION = len(_render(1.0).strip().split(b".")[1].split(b"E")[0])
#: A finite number as a field prints it, without its blanks: one digit, the point, the
#: fraction's digits, then "E+dd"/"E-dd" or, for exponents of three digits, "+ddd"/"-ddd".
NUMBER = r"-?\d\.\d{%d}(?:E[+-]\d\d|[+-]\d\d\d)" % _FRACTION
_FINITE = re.compile(rb"^ *(-?\d\.\d{%d})(?:E([+-]\d\d)|([+-]\d\d\d))$" % _FRACTION)
_NUMBER_TEXT = re.compile(r"^(-?\d\.\d{%d})(?:E([+-]\d\d)|([+-]\d\d\d))$" % _FRACTION)


def _not_finite() -> dict[bytes, str]:
    """The fields of the values that are not finite numbers, each with its text."""
    signalling = struct.unpack("<d", struct.pack("<Q", 0x7FF4000000000000))[0]
    fields = {}
    for value in (math.inf, -math.inf, math.nan, -math.nan, signalling, -signalling):
        field = _render(value)
        fields[field] = field.rstrip(b".").decode("ascii")
    return fields


#: The fields of the values that are not finite ("1#INF....") and of a number too wide for
#: its field (asterisks), each with its text as a message names it.
NOT_FINITE: dict[bytes, str] = _not_finite()
NOT_FINITE[b"*" * FIELD_SIZE] = "a field of asterisks"


class NotAResultFile(Exception):
    """The bytes are not a result file as the program writes it; the message says what is
    wrong and where. ``first`` is the file's first line (up to its first 256 bytes) when
    the header is what is wrong."""
    first: bytes = b""


def shown(data: bytes) -> str:
    """Bytes of a file as text for a message: Windows-1252, as the program writes, quoted,
    with what is not printable escaped."""
    return repr(data.decode("cp1252", "backslashreplace"))


def field_value(field: bytes) -> tuple[Optional[float], Optional[str]]:
    """The value of a number's field (FIELD_SIZE bytes) and, for a field that holds no
    finite number, its text: (value, None) for a finite number, (nan, text) for one that is
    not ("1#INF", "a field of asterisks"), (None, None) for a field the program does not
    write."""
    m = _FINITE.match(field)
    if m and len(field) == FIELD_SIZE:
        return float(m.group(1).decode() + "e" + (m.group(2) or m.group(3)).decode()), None
    if field in NOT_FINITE:
        return math.nan, NOT_FINITE[field]
    return None, None


def number_value(text: str) -> Optional[tuple[str, str]]:
    """A finite number's text as a field prints it, without blanks ("1.747845412011440E-01",
    "8.457468595971064+171"), as its digits and its exponent ("1.747845412011440",
    "-01"); None for any other text."""
    m = _NUMBER_TEXT.match(text)
    return (m.group(1), m.group(2) or m.group(3)) if m else None


def field_texts(line: bytes) -> tuple[str, str]:
    """The (X(1), X(2)) field texts of a checked result line, without blanks."""
    return line[X1_FIELD].strip().decode(), line[X2_FIELD].strip().decode()


def check_result_line(line: bytes, number: int, expected: int) -> None:
    """Raises NotAResultFile unless the bytes (without the line end) are the result line of
    iteration `expected`, line `number` of the file."""
    if len(line) != LINE_LENGTH:
        raise NotAResultFile("line %d holds %d bytes before its line end; a result line holds %d"
                             % (number, len(line), LINE_LENGTH))
    it_field = line[:ITERATION_WIDTH]
    gap1, gap2 = line[ITERATION_WIDTH:X1_FIELD.start], line[X1_FIELD.stop:X2_FIELD.start]
    if gap1.strip(b" ") or gap2.strip(b" "):
        raise NotAResultFile("line %d: no blanks between the fields in columns %d-%d and %d-%d"
                             % (number, ITERATION_WIDTH + 1, X1_FIELD.start,
                                X1_FIELD.stop + 1, X2_FIELD.start))
    if it_field == b"*" * ITERATION_WIDTH:
        if expected < 10 ** ITERATION_WIDTH:
            raise NotAResultFile("line %d: iteration number %s where %d was expected"
                                 % (number, it_field.decode(), expected))
    elif it_field != b"%*d" % (ITERATION_WIDTH, expected):
        text = it_field.strip()
        if not text.isdigit() or int(text) != expected:
            raise NotAResultFile("line %d: iteration number %s where %d was expected"
                                 % (number, shown(it_field), expected))
    for component, field in ((1, line[X1_FIELD]), (2, line[X2_FIELD])):
        if field_value(field) == (None, None):
            raise NotAResultFile("line %d: X(%d) %s is not a number as the program writes it"
                                 % (number, component, shown(field)))


# Bytes read of line 1 before it is taken for something other than the header.
HEADER_READ = 256


class ResultLines:
    """The lines of a result file, read and checked one at a time so that a file of any
    length takes the same memory: iterating gives each result line's LINE_LENGTH bytes;
    the header is checked on creation. Raises NotAResultFile saying what is wrong, at the
    line where it is found. After the last line, ``count`` is the number of lines and
    ``cut_inside_line`` the iteration whose line the file ends inside, if any;
    ``line_end`` is the file's (CR LF as the program writes, or LF alone)."""

    def __init__(self, f: BinaryIO) -> None:
        self.f = f
        self.line_end = LINE_END
        self.cut_inside_line: Optional[int] = None
        self.count = 0
        first = f.readline(HEADER_READ)
        if not first:
            raise NotAResultFile("the file is empty; a result file starts with its %d-byte "
                                 "header" % HEADER_SIZE)
        try:
            self._check_header(first)
        except NotAResultFile as e:
            e.first = first
            raise

    def _check_header(self, first: bytes) -> None:
        self.ended = not first.endswith(b"\n")  # the file is its header and nothing more
        line = first[:-1] if first.endswith(b"\n") else first
        if line.endswith(b"\r"):
            line = line[:-1]
        else:
            self.line_end = b"\n"
        if line != HEADER:
            hint = ""
            if re.match(rb"^[ \t]*[-+.0-9]", line):
                hint = "; it looks like a data file (dados.txt): give the run's saida.txt"
            x1, x2 = HEADER.index(b"X(1)"), HEADER.index(b"X(2)")
            raise NotAResultFile(
                "line 1 is not the header of a result file (%s, X(1) in columns %d-%d, X(2) "
                "in columns %d-%d): %s%s" % (
                    '"' + HEADER.split()[0].decode("latin-1").encode("unicode_escape")
                    .decode("ascii") + '"', x1 + 1, x1 + 4, x2 + 1, x2 + 4,
                    shown(line[:60]), hint))

    def __iter__(self) -> Iterator[bytes]:
        if self.ended:
            return
        f, end = self.f, self.line_end
        read = LINE_LENGTH + len(LINE_END) + 1  # one byte more to see a longer line as such
        while True:
            line = f.readline(read)
            if not line:
                return
            number = self.count + 2  # line number in the file
            if line.endswith(end):
                content = line[:-len(end)]
            elif line.endswith(b"\n") or len(line) == read:
                raise NotAResultFile(self._long_line(line, number))
            elif len(line) >= LINE_LENGTH:
                raise NotAResultFile("line %d does not end with %s" % (number, self.end_name()))
            else:
                self.cut_inside_line = self.count + 1
                return
            check_result_line(content, number, self.count + 1)
            self.count += 1
            yield content

    def end_name(self) -> str:
        """The file's line end as a message names it: "CR LF" or "LF"."""
        return "CR LF" if self.line_end == b"\r\n" else "LF"

    def _long_line(self, line: bytes, number: int) -> str:
        """The message for a line longer than a result line, read to its end."""
        length = len(line)
        while not line.endswith(b"\n"):
            line = self.f.readline(65536)
            if not line:
                return "line %d does not end with %s" % (number, self.end_name())
            length += len(line)
        if self.line_end == b"\r\n" and not line.endswith(b"\r\n"):
            return "line %d ends with LF alone, not CR LF" % number
        return ("line %d holds %d bytes before its line end; a result line holds %d"
                % (number, length - len(self.line_end), LINE_LENGTH))


class ResultFile:
    """The iterations of one result file and how the file ends: ``iterations`` (from 1),
    ``x1`` and ``x2`` (floats; NaN where a field holds no finite number), ``fields`` (the
    (X(1), X(2)) texts as written, without blanks), ``not_finite`` ((iteration,
    component, text) of each field that holds no finite number), ``cut_inside_line`` and
    ``line_end`` as ResultLines tells them."""

    def __init__(self) -> None:
        self.iterations: list[int] = []
        self.x1: list[float] = []
        self.x2: list[float] = []
        self.fields: list[tuple[str, str]] = []
        self.not_finite: list[tuple[int, int, str]] = []
        self.cut_inside_line: Optional[int] = None
        self.line_end = LINE_END


def read_result_file(source: Union[str, bytes, os.PathLike, BinaryIO]) -> ResultFile:
    """Reads a whole result file (a path, or a binary file already open); raises
    NotAResultFile saying what is wrong."""
    if isinstance(source, (str, bytes, os.PathLike)):
        with open(source, "rb") as f:
            return read_result_file(f)
    lines = ResultLines(source)
    result = ResultFile()
    result.line_end = lines.line_end
    for line in lines:
        iteration = lines.count
        values = []
        for component, field in ((1, line[X1_FIELD]), (2, line[X2_FIELD])):
            value, text = field_value(field)
            if text is not None:
                result.not_finite.append((iteration, component, text))
            values.append(value)
        result.iterations.append(iteration)
        result.x1.append(values[0])
        result.x2.append(values[1])
        result.fields.append(field_texts(line))
    result.cut_inside_line = lines.cut_inside_line
    return result
