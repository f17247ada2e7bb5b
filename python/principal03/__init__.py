"""principal03 from Python: Newton's method for two nonlinear equations, one run or many.

The package is a thin layer over libprincipal03's C interface (loaded with ctypes): every
run is the program's own, byte for byte, and a failure of a run, an arithmetic fault
included, is that run's outcome, never the interpreter's end.

    >>> import principal03
    >>> r = principal03.run(1, 2, 0.125, 0.25, 8, 0.001)
    >>> r.verdict, r.x1[-1], r.outcome.complete
    ('root', 0.17478454120114398, True)

``run_many`` runs NumPy arrays of cases (broadcast against each other, so that a grid is
``numpy.meshgrid``) or a pandas DataFrame of them on every core, with the GIL released and
no Python-level work per case; ``principal03.dask.run_many`` spreads a Dask DataFrame of
cases over a Dask cluster. ``principal03.result_file`` reads saida.txt byte for byte, its
layout taken from the library.
"""

from __future__ import annotations

import array
import contextlib
import ctypes
import enum
import functools
import importlib.util
import os
import sys
import threading
import time
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Callable, Iterator, NamedTuple, Optional, Sequence, Union

import numpy as np

if TYPE_CHECKING:
    import pandas

from principal03._library import (VALUES_DTYPE, RESULT_DTYPE, BytesCallback, IterateCallback,
                                  Outcome as _COutcome, Result as _CResult, Sink as _CSink,
                                  Values as _CValues, lib as _lib)
from principal03 import result_file

__all__ = ["Values", "ReadFailure", "Stage", "Outcome", "RunResult", "CatalogueEntry",
           "read_data", "run", "run_many", "run_many_blocks", "render", "version", "arithmetic", "catalogue",
           "repeat_of_result_file", "result_file",
           "VERDICTS", "STAGES", "CODES", "RESULT_COLUMNS", "ResultColumns"]

INT32_MIN, INT32_MAX = -2**31, 2**31 - 1


def _text(raw: bytes) -> str:
    # The reports are ASCII; Latin-1 keeps any other byte as one character.
    return raw.decode("latin-1")


def version() -> str:
    """The library's version, such as "1.0.0"."""
    return _text(_lib.p03_version())


def arithmetic() -> str:
    """The arithmetic the library computes in: "x87" (the x87 unit) or "software"."""
    return _text(_lib.p03_arithmetic())


class CatalogueEntry(NamedTuple):
    """One failure the program can report: its code ("M6103") and message."""
    code: str
    message: str


def catalogue() -> list[CatalogueEntry]:
    """Every failure the program can report, in the library's order."""
    entries = []
    code = ctypes.create_string_buffer(8)
    message = ctypes.c_char_p()
    for i in range(_lib.p03_catalogue_size()):
        if _lib.p03_catalogue_entry(i, code, ctypes.byref(message)) != 0:
            break
        entries.append(CatalogueEntry(_text(code.value), _text(message.value or b"")))
    return entries


def render(value: float) -> str:
    """The value as the result file prints it: 25 characters, right-aligned
    ("    1.747845412011440E-01"; exponents of three digits lose their letter)."""
    field = ctypes.create_string_buffer(26)
    _lib.p03_render(float(value), field)
    return _text(field.value)


def repeat_of_result_file(saida: bytes) -> Optional[tuple[int, int]]:
    """The repeat of a result file's lines by the rule of run(): (the iteration from which
    the lines repeat, the period), or None when the last lines do not repeat. Raises
    ValueError when the bytes are not a header line and whole result lines."""
    data = bytes(saida)
    first, length = ctypes.c_int32(0), ctypes.c_int32(0)
    if _lib.p03_repeat_of_result_file(data, len(data), ctypes.byref(first),
                                      ctypes.byref(length)) != 0:
        raise ValueError("not a result file: a header line and whole result lines")
    return (first.value, length.value) if length.value else None


class Stage(enum.IntEnum):
    """The step of a pass a run was in when it failed."""
    DATA = 0        # reading the data, before any pass
    HEADER = 1      # connecting the result file and writing its header
    RESIDUALS = 2   # the residuals at the iterate
    JACOBIAN = 3    # the Jacobian
    CORRECTION = 4  # the correction (Gauss-Seidel)
    UPDATE = 5      # the update x := x + dx
    LINE = 6        # forming the pass's result line
    CLOSING = 7     # closing the result file

    @property
    def words(self) -> str:
        """The step as ``principal03 --check`` says it ("computing the Jacobian")."""
        return _text(_lib.p03_stage_words(int(self)))


#: The verdicts on a run's last lines, by the library's number: failed, root (the last
#: lines agree within a few units of their last digit), cycle (they repeat among distinct
#: points), running (neither).
VERDICTS: tuple[str, ...] = tuple(_text(_lib.p03_verdict_word(i)) for i in range(4))

STAGES: tuple[str, ...] = tuple(s.name.lower() for s in Stage)


class Values(NamedTuple):
    """The six values of a run, as dados.txt holds them."""
    c1: float
    c2: float
    x1: float
    x2: float
    niter: int
    delta: float


class ReadFailure(Exception):
    """The data could not be read, as the program would have reported it.

    ``code`` is the report's code ("F6501"), ``report_line1`` and ``report_line2`` its two
    lines ("run-time error F6501: READ(dados.txt)", "- end of file encountered"),
    ``report`` its bytes on standard error and ``line`` the line of the data it came from.
    """

    def __init__(self, code: str, report_line1: str, report_line2: str, line: int,
                 report: bytes) -> None:
        super().__init__(f"{report_line1} {report_line2} (line {line})")
        self.code = code
        self.report_line1 = report_line1
        self.report_line2 = report_line2
        self.line = line
        self.report = report


@dataclass(frozen=True)
class Outcome:
    """How a run ended: complete, or the failure the program would have reported, with its
    code, its two report lines and the pass and step it came in."""
    complete: bool
    code: str = ""
    report_line1: str = ""
    report_line2: str = ""
    report: bytes = b""
    pass_number: int = 0
    stage: Stage = Stage.DATA


@dataclass(frozen=True)
class RunResult:
    """What one run gives.

    ``saida`` is the exact bytes of saida.txt; ``x1`` and ``x2`` the iterates as float64
    (element i is the iterate the line of pass i + 1 prints); ``repeat_from`` and
    ``repeat_length`` the iteration from which the result lines repeat and the period (both
    0 when they do not); ``verdict`` one of VERDICTS; ``residual`` max(|f1|, |f2|) at the
    last iterate and ``last_step`` max |x_n - x_n-1| over both coordinates (NaN without
    enough lines).
    """
    saida: bytes
    x1: np.ndarray
    x2: np.ndarray
    outcome: Outcome
    lines: int
    repeat_from: int
    repeat_length: int
    verdict: str
    residual: float
    last_step: float

    @property
    def repeat(self) -> tuple[int, int] | None:
        """(from, length) of the repeat of the last lines, or None."""
        return (self.repeat_from, self.repeat_length) if self.repeat_length else None


def _outcome(c: _COutcome) -> Outcome:
    if not c.failed:
        return Outcome(complete=True, pass_number=c.pass_, stage=Stage(c.stage))
    return Outcome(complete=False, code=_text(c.code), report_line1=_text(c.report_line1),
                   report_line2=_text(c.report_line2),
                   report=ctypes.string_at(ctypes.addressof(c) + _COutcome.report.offset,
                                           c.report_size),
                   pass_number=c.pass_, stage=Stage(c.stage))


def read_data(path_or_bytes: Union[str, os.PathLike, bytes, bytearray, memoryview]) -> Values:
    """Reads a data file (a path, or its bytes) as the program reads dados.txt.

    Returns the six values, or raises ReadFailure with the program's report. A path that
    cannot be opened raises OSError, as open() does.
    """
    if isinstance(path_or_bytes, (bytes, bytearray, memoryview)):
        data = bytes(path_or_bytes)
    else:
        with open(path_or_bytes, "rb") as f:
            data = f.read()
    values = _CValues()
    failure = _COutcome()
    if _lib.p03_read_data(data, len(data), ctypes.byref(values), ctypes.byref(failure)):
        o = _outcome(failure)
        raise ReadFailure(o.code, o.report_line1, o.report_line2, failure.line, o.report)
    return Values(values.c1, values.c2, values.x1, values.x2, values.niter, values.delta)


def _niter(value: Any) -> int:
    n = int(value)
    if n != value or not INT32_MIN <= n <= INT32_MAX:
        raise ValueError(f"niter must be an integer from {INT32_MIN} to {INT32_MAX}: {value!r}")
    return n


def _six(c1: Any, rest: Sequence[Any]) -> Values:
    if all(v is None for v in rest):
        c1, *rest = tuple(c1)
    if len(rest) != 5 or any(v is None for v in rest):
        raise TypeError("give the six values c1, c2, x1, x2, niter, delta, or one sequence")
    c2, x1, x2, niter, delta = rest
    return Values(float(c1), float(c2), float(x1), float(x2), _niter(niter), float(delta))


_callback_errors: dict[int, list[BaseException]] = {}
_callback_errors_lock = threading.Lock()


def _unraisable(unraisable: Any, previous: Any) -> None:
    errors = _callback_errors.get(id(unraisable.object))
    if errors is None:
        previous(unraisable)
    elif unraisable.exc_value is not None:
        errors.append(unraisable.exc_value)


@contextlib.contextmanager
def _keep_callback_errors(callbacks: Sequence[Any], errors: list[BaseException]) -> Any:
    """While the block runs, an exception that ctypes reports as unraisable from one of
    the callbacks goes into errors instead of being printed and lost. The hook goes in
    front of the one in place (unless it is already ours), which gets every other report."""
    with _callback_errors_lock:
        if not getattr(sys.unraisablehook, "principal03", False):
            hook = functools.partial(_unraisable, previous=sys.unraisablehook)
            hook.principal03 = True  # type: ignore[attr-defined]
            sys.unraisablehook = hook
        for f in callbacks:
            _callback_errors[id(f)] = errors
    try:
        yield
    finally:
        with _callback_errors_lock:
            for f in callbacks:
                _callback_errors.pop(id(f), None)


def run(c1: Union[float, Sequence[float]], c2: float | None = None, x1: float | None = None,
        x2: float | None = None, niter: int | None = None, delta: float | None = None, *,
        saida: bool = True, iterates: bool = True) -> RunResult:
    """Runs one case: run(c1, c2, x1, x2, niter, delta), or run(values) with the six values
    in one sequence (a Values from read_data).

    The result holds the bytes of saida.txt and the iterates; saida=False or
    iterates=False leaves them out (empty), for long runs whose bytes are not wanted.
    A KeyboardInterrupt while the bytes or iterates come in is raised when the run ends
    (one run cannot be stopped); use run_many to stop within a second.
    """
    values = _six(c1, (c2, x1, x2, niter, delta))
    cv = _CValues(*values)
    pieces: list[bytes] = []
    xs1, xs2 = array.array("d"), array.array("d")

    # The library calls these from within the run, on this thread: they only keep what
    # they are given. An exception in them (a KeyboardInterrupt that a signal raised on
    # entering one) cannot cross the library: ctypes hands it to sys.unraisablehook,
    # where _keep_callback_errors keeps it for raising once the run has ended.
    raised: list[BaseException] = []

    def on_bytes(_context: Any, data: Any, size: int) -> None:
        if not raised:
            pieces.append(ctypes.string_at(data, size))

    def on_iterate(_context: Any, _pass: int, a: float, b: float) -> None:
        if not raised:
            xs1.append(a)
            xs2.append(b)

    sink = _CSink(None, BytesCallback(on_bytes) if saida else BytesCallback(),
                  IterateCallback(on_iterate) if iterates else IterateCallback())
    r = _CResult()
    with _keep_callback_errors((on_bytes, on_iterate), raised):
        _lib.p03_run(ctypes.byref(cv), ctypes.byref(sink), ctypes.byref(r))
    if raised:
        raise raised[0]
    nan = float("nan")
    return RunResult(
        saida=b"".join(pieces),
        x1=np.frombuffer(xs1, dtype=np.float64) if xs1 else np.empty(0),
        x2=np.frombuffer(xs2, dtype=np.float64) if xs2 else np.empty(0),
        outcome=_outcome(r.outcome), lines=r.lines, repeat_from=r.repeat_from,
        repeat_length=r.repeat_length, verdict=VERDICTS[r.verdict],
        residual=r.residual if r.lines > 0 else nan,
        last_step=r.last_step if r.lines > 1 else nan)


# run_many --------------------------------------------------------------------------------

#: The columns of run_many's result, in order, and what they hold:
#:   code           the failure's code ("M6103"), "" when the run completed
#:   lines          the result lines written (passes completed)
#:   repeat_from    the iteration from which the lines repeat (0: they do not)
#:   repeat_length  the period of the repeat (0: none)
#:   verdict        one of VERDICTS
#:   last_x1, last_x2  the last line's iterate, the double itself (NaN without a line)
#:   residual       max(|f1|, |f2|) at the last iterate (NaN without a line)
#:   last_step      max |x_n - x_n-1| (NaN with fewer than two lines)
#:   pass           a failed run's pass (0 before the first); 0 when complete
#:   stage          a failed run's step (a Stage name in lower case); "" when complete
RESULT_COLUMNS: tuple[str, ...] = ("code", "lines", "repeat_from", "repeat_length", "verdict",
                                   "last_x1", "last_x2", "residual", "last_step", "pass",
                                   "stage")
_INPUT_COLUMNS = ("c1", "c2", "x1", "x2", "niter", "delta")

_CHUNK_FIRST, _CHUNK_MOST, _CHUNK_SECONDS = 2048, 32768, 0.2


def _code_table() -> tuple[np.ndarray, np.ndarray, tuple[str, ...]]:
    """The failure codes in order, the empty code first; the 8 bytes of a result's code
    member (NUL-padded) read as one integer for each, sorted; and each key's code's place
    in the order."""
    codes = tuple(sorted({e.code for e in catalogue()} | {""}))
    keys = np.array([np.frombuffer(c.encode().ljust(8, b"\0"), "<u8")[0] for c in codes],
                    dtype="<u8")
    order = np.argsort(keys)
    return keys[order], order.astype(np.int16), codes


_CODE_KEYS, _CODE_PLACES, _CODES = _code_table()
#: The failure codes a result can carry, "" (a complete run) first: ResultColumns.code
#: holds a place in it.
CODES: tuple[str, ...] = _CODES


class ResultColumns:
    """Results of run_many_blocks, one NumPy array a column, a row a case: code (a place
    in CODES, 0 for a complete run), lines, repeat_from, repeat_length, verdict (a place
    in VERDICTS), last_x1, last_x2, residual, last_step, pass_ (the column "pass") and
    stage (a place in STAGES, -1 when complete). The numbers are those of RESULT_COLUMNS;
    the words are places, which compare and sort without making a string a case."""

    def __init__(self, count: int) -> None:
        self.code = np.empty(count, np.int16)      # index into _CODES
        self.lines = np.empty(count, np.int32)
        self.repeat_from = np.empty(count, np.int32)
        self.repeat_length = np.empty(count, np.int32)
        self.verdict = np.empty(count, np.int8)    # index into VERDICTS
        self.last_x1 = np.empty(count, np.float64)
        self.last_x2 = np.empty(count, np.float64)
        self.residual = np.empty(count, np.float64)
        self.last_step = np.empty(count, np.float64)
        self.pass_ = np.empty(count, np.int32)
        self.stage = np.empty(count, np.int8)      # index into STAGES, -1 when complete

    def __len__(self) -> int:
        return len(self.lines)

    def take(self, at: int, r: np.ndarray) -> None:
        s = slice(at, at + len(r))
        keys = np.ascontiguousarray(r["outcome_code"]).view("<u8")
        index = np.minimum(np.searchsorted(_CODE_KEYS, keys), len(_CODE_KEYS) - 1)
        if (_CODE_KEYS[index] != keys).any():
            raise RuntimeError("a result carries a code the catalogue does not list")
        self.code[s] = _CODE_PLACES[index]
        lines = r["lines"]
        self.lines[s] = lines
        self.repeat_from[s] = r["repeat_from"]
        self.repeat_length[s] = r["repeat_length"]
        self.verdict[s] = r["verdict"]
        none = lines < 1
        self.last_x1[s] = np.where(none, np.nan, r["last_x1"])
        self.last_x2[s] = np.where(none, np.nan, r["last_x2"])
        self.residual[s] = np.where(none, np.nan, r["residual"])
        self.last_step[s] = np.where(lines < 2, np.nan, r["last_step"])
        failed = r["outcome_failed"] != 0
        self.pass_[s] = np.where(failed, r["outcome_pass_"], 0)
        self.stage[s] = np.where(failed, r["outcome_stage"], -1)

    def frame(self, index: Any = None) -> "pandas.DataFrame":
        import pandas as pd
        data = {
            "code": pd.Categorical.from_codes(self.code, _CODES),
            "lines": self.lines, "repeat_from": self.repeat_from,
            "repeat_length": self.repeat_length,
            "verdict": pd.Categorical.from_codes(self.verdict, VERDICTS),
            "last_x1": self.last_x1, "last_x2": self.last_x2, "residual": self.residual,
            "last_step": self.last_step, "pass": self.pass_,
            "stage": pd.Categorical.from_codes(self.stage, STAGES),
        }
        return pd.DataFrame(data, index=index, copy=False)

    def structured(self, shape: tuple[int, ...]) -> np.ndarray:
        out = np.empty(len(self.lines), dtype=RESULT_ARRAY_DTYPE)
        out["code"] = np.array(_CODES, dtype="U5")[self.code]
        out["verdict"] = np.array(VERDICTS, dtype="U7")[self.verdict]
        out["stage"] = np.array(STAGES + ("",), dtype="U10")[self.stage]
        for name in RESULT_COLUMNS:
            if name not in ("code", "verdict", "stage"):
                out[name] = getattr(self, "pass_" if name == "pass" else name)
        return out.reshape(shape)


#: The dtype of run_many's structured array (when it returns no DataFrame).
RESULT_ARRAY_DTYPE = np.dtype([("code", "U5"), ("lines", "<i4"), ("repeat_from", "<i4"),
                               ("repeat_length", "<i4"), ("verdict", "U7"),
                               ("last_x1", "<f8"), ("last_x2", "<f8"), ("residual", "<f8"),
                               ("last_step", "<f8"), ("pass", "<i4"), ("stage", "U10")])


def _have_pandas() -> bool:
    return importlib.util.find_spec("pandas") is not None


def _is_frame(value: Any) -> bool:
    return hasattr(value, "columns") and hasattr(value, "index") and hasattr(value, "iloc")


def _cases_of(c1: Any, c2: Any, x1: Any, x2: Any, niter: Any, delta: Any
              ) -> tuple[list[np.ndarray], tuple[int, ...], Any, int]:
    """The six inputs of run_many broadcast to one shape: the arrays, the shape, the
    input frame's index (or None) and the number of cases."""
    index = None
    if _is_frame(c1) and all(v is None for v in (c2, x1, x2, niter, delta)):
        missing = [c for c in _INPUT_COLUMNS if c not in c1.columns]
        if missing:
            raise KeyError(f"the frame lacks the columns {missing}")
        index = c1.index
        inputs = [c1[c].to_numpy() for c in _INPUT_COLUMNS]
    elif isinstance(c1, np.ndarray) and c1.dtype.names and all(
            v is None for v in (c2, x1, x2, niter, delta)):
        inputs = [c1[c] for c in _INPUT_COLUMNS]
    else:
        inputs = [c1, c2, x1, x2, niter, delta]
        if any(v is None for v in inputs):
            raise TypeError("give c1, c2, x1, x2, niter and delta (arrays or scalars), "
                            "or one frame")
        inputs = [np.asarray(v) for v in inputs]
    shape = np.broadcast_shapes(*(np.shape(v) for v in inputs))
    if index is not None:
        shape = (len(index),)
    count = int(np.prod(shape, dtype=np.int64))
    return [np.broadcast_to(v, shape) for v in inputs], shape, index, count


def _flat_part(source: np.ndarray, at: int, n: int) -> np.ndarray:
    """Elements at to at + n of a broadcast input in C order, made from the rows of its
    first axis that hold them (a value broadcast to every case stays one value), not by
    stepping through the whole array."""
    if not any(source.strides):
        return source.reshape(-1)[:1]
    if source.ndim == 1:
        return source[at:at + n]
    inner = int(np.prod(source.shape[1:], dtype=np.int64))
    first, last = at // inner, -(-(at + n) // inner)
    if inner > n:
        return source.flat[at:at + n]
    return source[first:last].reshape(-1)[at - first * inner:at - first * inner + n]


def _chunk_cases(wide: list[np.ndarray], at: int, n: int, cases: np.ndarray) -> np.ndarray:
    """Cases at to at + n of the broadcast inputs, as the library takes them, in the first n
    places of `cases`."""
    cases = cases[:n]
    for name, source in zip(_INPUT_COLUMNS, wide):
        part = _flat_part(source, at, n)
        if name == "niter":
            with np.errstate(invalid="ignore"):
                whole = part.astype(np.int64, casting="unsafe")
            if (whole != part).any() or (whole < INT32_MIN).any() or (whole > INT32_MAX).any():
                raise ValueError("niter must hold integers from -2^31 to 2^31 - 1")
            cases[name] = whole
        else:
            cases[name] = part
    return cases


def _threads_or_all(threads: int | None) -> int:
    if threads is not None:
        return threads
    return len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else 0


# Library calls in progress at once: while one call's last groups run, or while one
# thread makes its next chunk's cases, the library's threads work on the other call.
_CALLS_AT_ONCE = 2
# Chunks made ahead of the caller: the ones in the library and one ready.
_CHUNKS_AHEAD = _CALLS_AT_ONCE + 1


def _runs_by_chunk(wide: list[np.ndarray], count: int, threads: int, chunk: int | None,
                   receive: Callable[[int, np.ndarray], Any]) -> Iterator[tuple[int, Any]]:
    """Yields (at, receive(at, results)) for the cases a chunk at a time, in order.

    Python threads of their own (_CALLS_AT_ONCE of them) each make a chunk's cases, have
    the library run them and hand the results to `receive` there, so that the library
    always has a call in hand while the caller works on what receive made; the results
    are a buffer of the thread's, made again by its next call, so receive keeps what it
    needs. The calling thread stays able to take a KeyboardInterrupt. An exception, or
    closing the generator, stops the library: the runs in hand end at their next line."""
    if chunk is not None and chunk < 1:
        raise ValueError(f"chunk must be 1 or more: {chunk!r}")
    stop = ctypes.c_int(0)
    changed = threading.Condition()
    # Under `changed`: the next case to hand out and the next chunk's size, the chunks
    # handed out and taken by the caller, what receive made of each (by chunk number), the
    # threads still running, and the first error.
    plan = {"at": 0, "size": chunk or _CHUNK_FIRST, "claimed": 0, "taken": 0,
            "running": _CALLS_AT_ONCE}
    made: dict[int, tuple[int, Any]] = {}
    errors: list[BaseException] = []

    def claim() -> tuple[int, int, int] | None:
        with changed:
            while not stop.value and plan["claimed"] >= plan["taken"] + _CHUNKS_AHEAD:
                changed.wait()
            if stop.value or plan["at"] >= count:
                return None
            number, at = plan["claimed"], plan["at"]
            n = min(plan["size"], count - at)
            plan["claimed"] += 1
            plan["at"] += n
            return number, at, n

    def work() -> None:
        cases = np.empty(0, dtype=VALUES_DTYPE)
        results = np.empty(0, dtype=RESULT_DTYPE)
        try:
            while (claimed := claim()) is not None:
                number, at, n = claimed
                if len(cases) < n:
                    cases = np.empty(n, dtype=VALUES_DTYPE)
                    results = np.empty(n, dtype=RESULT_DTYPE)
                chunk_cases = _chunk_cases(wide, at, n, cases)
                started = time.monotonic()
                done = _lib.p03_run_many(chunk_cases.ctypes.data, n, results.ctypes.data,
                                         threads, ctypes.byref(stop))
                elapsed = time.monotonic() - started
                if stop.value:
                    return
                if done != n:
                    raise RuntimeError("the library stopped before the last case")
                item = receive(at, results[:n])
                with changed:
                    made[number] = (at, item)
                    # Chunks of about _CHUNK_SECONDS: few calls, and buffers that stay
                    # small.
                    if chunk is None:
                        plan["size"] = int(min(_CHUNK_MOST, max(
                            _CHUNK_FIRST, n * _CHUNK_SECONDS / max(elapsed, 1e-6))))
                    changed.notify_all()
        except BaseException as error:  # handed to the caller, raised there
            with changed:
                errors.append(error)
                stop.value = 1
        finally:
            with changed:
                plan["running"] -= 1
                changed.notify_all()

    workers = [threading.Thread(target=work, name="principal03.run_many", daemon=True)
               for _ in range(_CALLS_AT_ONCE)]
    for worker in workers:
        worker.start()
    try:
        while True:
            with changed:
                while not errors and plan["taken"] not in made and plan["running"]:
                    changed.wait(timeout=0.05)
                if errors:
                    raise errors[0]
                if plan["taken"] not in made:
                    return  # every thread has ended, every chunk taken
                at, item = made.pop(plan["taken"])
                plan["taken"] += 1
                changed.notify_all()
            yield at, item
    finally:
        with changed:
            stop.value = 1
            changed.notify_all()
        for worker in workers:
            worker.join()


def run_many(c1: Any, c2: Any = None, x1: Any = None, x2: Any = None, niter: Any = None,
             delta: Any = None, *, threads: int | None = None,
             frame: bool | None = None,
             chunk: int | None = None) -> "pandas.DataFrame | np.ndarray":
    """Runs many cases on every core, with the GIL released.

    The cases are six arrays (or scalars) broadcast against each other, so that
    ``run_many(1, 2, *numpy.meshgrid(xs, ys), 60, 1e-3)`` is a grid of starting points;
    or one pandas DataFrame (or NumPy structured array) with columns c1 c2 x1 x2 niter
    delta. niter must hold integers from -2^31 to 2^31 - 1.

    Returns one row a case with the columns RESULT_COLUMNS: a pandas DataFrame when
    pandas is installed (in the broadcast shape's C order, or with the input frame's
    index), else a NumPy structured array of the broadcast shape (RESULT_ARRAY_DTYPE).
    ``frame`` chooses: True for a DataFrame, False for the array. ``threads`` is the
    number of threads (default: one for each processor this process may use). ``chunk``
    is the number of cases the library is given at a time (default: as many as take about
    0.2 s, from 2048 up to 32768).

    A run that fails, by an arithmetic fault or otherwise, is that case's row (its code,
    pass and stage). Memory beyond the input and the result is the buffers of at most
    two chunks. A KeyboardInterrupt stops the runs at their next line and is raised again.
    """
    wide, shape, index, count = _cases_of(c1, c2, x1, x2, niter, delta)
    columns = ResultColumns(count)
    for _ in _runs_by_chunk(wide, count, _threads_or_all(threads), chunk, columns.take):
        pass

    if frame is None:
        frame = _have_pandas()
    if frame:
        return columns.frame(index)
    return columns.structured(shape)


def run_many_blocks(c1: Any, c2: Any = None, x1: Any = None, x2: Any = None,
                    niter: Any = None, delta: Any = None, *, threads: int | None = None,
                    chunk: int | None = None) -> Iterator[tuple[int, ResultColumns]]:
    """run_many a block at a time, for results too many to hold at once.

    Takes the cases as run_many does and yields (start, block) in order: block holds the
    ResultColumns of the cases from number start on, numbered in the broadcast shape's C
    order, ``chunk`` of them (default: as run_many chooses) but the last. The library runs
    the next blocks while the caller works on this one (at most three made ahead). A
    KeyboardInterrupt, or closing the generator, stops the runs at their next line.
    """
    def block(_at: int, results: np.ndarray) -> ResultColumns:
        columns = ResultColumns(len(results))
        columns.take(0, results)
        return columns

    wide, _, _, count = _cases_of(c1, c2, x1, x2, niter, delta)
    yield from _runs_by_chunk(wide, count, _threads_or_all(threads), chunk, block)
