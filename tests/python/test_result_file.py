"""principal03.result_file, the reader the tools take saida.txt with, on what the library
writes: every run's file of random cases of every outcome, and the field of any double."""

import io
import math
import re

import numpy as np
import pytest

import principal03
from principal03 import result_file
from conftest import random_cases


def test_the_library_output_of_every_outcome_reads_back():
    _, a = random_cases(11, 400)
    outcomes = set()
    for case in zip(*(a[c] for c in ("c1", "c2", "x1", "x2", "niter", "delta"))):
        run = principal03.run(*case)
        outcomes.add(run.outcome.code or run.verdict)
        read = result_file.read_result_file(io.BytesIO(run.saida))
        assert read.iterations == list(range(1, run.lines + 1))
        assert read.cut_inside_line is None and read.line_end == b"\r\n"
        for i, (x1, x2) in enumerate(zip(run.x1[:run.lines], run.x2[:run.lines])):
            assert read.fields[i] == (principal03.render(x1).strip(),
                                      principal03.render(x2).strip())
            for got, want in ((read.x1[i], x1), (read.x2[i], x2)):
                assert (math.isnan(got) if not math.isfinite(want)
                        else got == pytest.approx(want, rel=1e-15, abs=1e-300))
        assert len(run.saida) == result_file.HEADER_SIZE + run.lines * result_file.LINE_SIZE
    assert {"root", "running", "M6101", "M6103", "M6104", "M6203"} <= outcomes


def test_every_double_as_a_field():
    # Doubles of every exponent, subnormals, zeros and the values that are not finite.
    bits = np.random.default_rng(5).integers(0, 2**64, 20000, dtype=np.uint64)
    values = list(bits.view(np.float64)) + [0.0, -0.0, 5e-324, 1e100, -1e-100, 9.999999999999999e99,
                                            math.inf, -math.inf, math.nan]
    number = re.compile(result_file.NUMBER)
    kinds = set()
    for v in values:
        field = principal03.render(v).encode()
        value, text = result_file.field_value(field)
        if math.isfinite(v):
            assert text is None and number.fullmatch(field.strip().decode()), field
            assert value == pytest.approx(v, rel=1e-15, abs=5e-324), field
            digits, exponent = result_file.number_value(field.strip().decode())
            assert float(digits + "e" + exponent) == value
            kinds.add("E" if b"E" in field else "three digits")
        else:
            assert math.isnan(value) and field.startswith(text.encode()), field
            kinds.add(text)
    assert {"E", "three digits", "1#INF", "1#QNAN"} <= kinds
    # Text the program does not write is no number.
    for field in (b" " * 25, b"    1.00000000000000E+000", b"    1.000000000000000e+00",
                  b"1#INF", b"    1.000000000000000E+00 "):
        assert result_file.field_value(field) == (None, None), field
