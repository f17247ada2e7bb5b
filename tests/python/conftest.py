"""What the Python package's tests share: the programs of the build (named by ctest in the
environment), the random cases of the batch test, and principal03-batch's lines for them.

ctest sets PYTHONPATH to python/, PRINCIPAL03_LIBRARY to the build's libprincipal03.so.1,
and PRINCIPAL03_PROGRAM, PRINCIPAL03_BATCH, PRINCIPAL03_CASES (batch_cases),
PRINCIPAL03_INTERPRETER (the conformance stand-in for COMSPEC) and PRINCIPAL03_EXAMPLES.
"""

import os
import re
import subprocess

import numpy as np
import pytest

import principal03

SEPARATORS = re.compile(r"[ \t]*,[ \t]*|[ \t]+")
COLUMNS = ("c1", "c2", "x1", "x2", "niter", "delta")


def path_of(name):
    value = os.environ.get(name)
    if not value:
        pytest.skip(f"{name} is not set (ctest sets it)")
    return value


@pytest.fixture(scope="session")
def batch():
    return path_of("PRINCIPAL03_BATCH")


def random_cases(seed, count):
    """batch_cases' cases: the text of the lines and the six columns as NumPy arrays,
    read with Python's float (each value is printed to round-trip)."""
    text = subprocess.run([path_of("PRINCIPAL03_CASES"), str(seed), str(count)],
                          capture_output=True, text=True, check=True).stdout
    lines = [t for t in text.splitlines() if t.strip() and not t.lstrip().startswith("#")]
    rows = [SEPARATORS.split(t.strip()) for t in lines]
    assert all(len(r) == 6 for r in rows)
    columns = list(zip(*rows))
    arrays = {name: np.array(columns[i], dtype=np.int32 if name == "niter" else np.float64)
              for i, name in enumerate(COLUMNS)}
    return lines, arrays


def batch_lines(batch_program, lines, tmp_path, *extra):
    """principal03-batch's output for the case lines, one list of fields a case."""
    path = tmp_path / "cases.txt"
    path.write_text("\n".join(lines) + "\n")
    run = subprocess.run([batch_program, *extra, str(path)], capture_output=True, check=True)
    assert run.stderr == b""
    return [line.split("\t") for line in run.stdout.decode().splitlines()]


def batch_fields(rows):
    """run_many's rows (a DataFrame) as principal03-batch prints a case, without the line
    number: the outcome, lines, repeat from and length, the last line's two fields."""
    out = []
    for code, lines, k, length, x1, x2 in zip(rows["code"].astype(str), rows["lines"],
                                              rows["repeat_from"], rows["repeat_length"],
                                              rows["last_x1"], rows["last_x2"]):
        word = code or ("running" if length == 0 else "settled" if length == 1 else "cycle")
        repeat = ["-", "-"] if length == 0 else [str(k), str(length)]
        last = ["-", "-"] if lines == 0 else [principal03.render(x1).lstrip(),
                                              principal03.render(x2).lstrip()]
        out.append([word, str(lines), *repeat, *last])
    return out


def assert_same_as_batch(rows, expected):
    got = batch_fields(rows)
    want = [e[1:] for e in expected]
    assert len(got) == len(want)
    wrong = [(i + 1, g, w) for i, (g, w) in enumerate(zip(got, want)) if g != w]
    assert not wrong, f"{len(wrong)} cases differ from principal03-batch, first: {wrong[:5]}"
