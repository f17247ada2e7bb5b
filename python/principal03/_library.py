"""The C interface of libprincipal03, through ctypes.

The structures mirror principal03.h member for member; their NumPy dtypes are made from
the ctypes layout itself (offsets and size), so that an array of cases or results is the
very memory the library reads and writes.
"""

from __future__ import annotations

import ctypes
import os

import numpy as np

#: The library's soname: the file the package loads unless told otherwise.
SONAME = "libprincipal03.so.1"


class Values(ctypes.Structure):
    _fields_ = [("c1", ctypes.c_double), ("c2", ctypes.c_double),
                ("x1", ctypes.c_double), ("x2", ctypes.c_double),
                ("niter", ctypes.c_int32), ("delta", ctypes.c_double)]


class Outcome(ctypes.Structure):
    _fields_ = [("failed", ctypes.c_int),
                ("code", ctypes.c_char * 8),
                ("report_line1", ctypes.c_char * 128),
                ("report_line2", ctypes.c_char * 128),
                ("report", ctypes.c_char * 272),
                ("report_size", ctypes.c_size_t),
                ("pass_", ctypes.c_int32),
                ("stage", ctypes.c_int32),
                ("line", ctypes.c_int32),
                ("column", ctypes.c_int32),
                ("message", ctypes.c_char * 160)]


class Result(ctypes.Structure):
    _fields_ = [("outcome", Outcome),
                ("lines", ctypes.c_int32),
                ("repeat_from", ctypes.c_int32),
                ("repeat_length", ctypes.c_int32),
                ("last_x1", ctypes.c_double), ("last_x2", ctypes.c_double),
                ("last_field1", ctypes.c_char * 32),
                ("last_field2", ctypes.c_char * 32),
                ("verdict", ctypes.c_int32),
                ("residual", ctypes.c_double),
                ("last_step", ctypes.c_double)]


BytesCallback = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(ctypes.c_char),
                                 ctypes.c_size_t)
IterateCallback = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32, ctypes.c_double,
                                   ctypes.c_double)


class Sink(ctypes.Structure):
    _fields_ = [("context", ctypes.c_void_p), ("bytes", BytesCallback),
                ("iterate", IterateCallback)]


def _dtype(structure: type[ctypes.Structure], fields: dict[str, str]) -> np.dtype:
    """The NumPy dtype of some members of a ctypes structure, at their own offsets, with
    the structure's whole size (the others are padding to NumPy)."""
    names, formats, offsets = [], [], []
    for name, form in fields.items():
        head, _, tail = name.partition(".")
        member = getattr(structure, head)
        offset = member.offset
        if tail:
            inner = dict(structure._fields_)[head]
            offset += getattr(inner, tail).offset
        names.append(name.replace(".", "_"))
        formats.append(form)
        offsets.append(offset)
    return np.dtype({"names": names, "formats": formats, "offsets": offsets,
                     "itemsize": ctypes.sizeof(structure)})


#: One case of p03_run_many's input, and the members of a result that run_many takes.
VALUES_DTYPE = _dtype(Values, {"c1": "<f8", "c2": "<f8", "x1": "<f8", "x2": "<f8",
                               "niter": "<i4", "delta": "<f8"})
RESULT_DTYPE = _dtype(Result, {"outcome.failed": "<i4", "outcome.code": "S8",
                               "outcome.pass_": "<i4", "outcome.stage": "<i4",
                               "lines": "<i4", "repeat_from": "<i4", "repeat_length": "<i4",
                               "last_x1": "<f8", "last_x2": "<f8", "verdict": "<i4",
                               "residual": "<f8", "last_step": "<f8"})


def _find() -> str:
    """The library to load: $PRINCIPAL03_LIBRARY, else the one installed beside the
    package (the path the install wrote into _installed.py), else the soname on the
    system's search path."""
    named = os.environ.get("PRINCIPAL03_LIBRARY")
    if named:
        return named
    try:
        from principal03 import _installed  # written by the install
    except ImportError:
        return SONAME
    path = os.path.normpath(os.path.join(os.path.dirname(__file__), _installed.LIBRARY))
    return path if os.path.exists(path) else SONAME


def _load() -> ctypes.CDLL:
    lib = ctypes.CDLL(_find())
    c_values_p = ctypes.POINTER(Values)
    c_result_p = ctypes.POINTER(Result)
    c_outcome_p = ctypes.POINTER(Outcome)
    signatures = {
        "p03_version": (ctypes.c_char_p, []),
        "p03_arithmetic": (ctypes.c_char_p, []),
        "p03_read_data": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t, c_values_p,
                                         c_outcome_p]),
        "p03_run": (ctypes.c_int, [c_values_p, ctypes.POINTER(Sink), c_result_p]),
        "p03_run_to_buffer": (ctypes.c_int, [c_values_p, ctypes.c_void_p, ctypes.c_size_t,
                                             ctypes.POINTER(ctypes.c_size_t), c_result_p]),
        # Arrays go in as plain addresses, so that NumPy's memory is passed as it is.
        "p03_run_many": (ctypes.c_size_t, [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p,
                                           ctypes.c_uint, ctypes.POINTER(ctypes.c_int)]),
        "p03_render": (None, [ctypes.c_double, ctypes.c_char_p]),
        "p03_repeat_of_result_file": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_size_t,
                                                     ctypes.POINTER(ctypes.c_int32),
                                                     ctypes.POINTER(ctypes.c_int32)]),
        "p03_catalogue_size": (ctypes.c_size_t, []),
        "p03_catalogue_entry": (ctypes.c_int, [ctypes.c_size_t, ctypes.c_char_p,
                                               ctypes.POINTER(ctypes.c_char_p)]),
        "p03_verdict_word": (ctypes.c_char_p, [ctypes.c_int]),
        "p03_stage_words": (ctypes.c_char_p, [ctypes.c_int]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


lib = _load()
