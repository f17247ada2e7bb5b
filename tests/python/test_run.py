"""principal03.read_data and principal03.run against the program itself: the examples,
data files the read refuses, and random cases of every outcome, each run by principal03 as
a process of its own in a scratch folder (COMSPEC the conformance stand-in)."""

import concurrent.futures
import os
import re
import shutil
import subprocess
from pathlib import Path

import numpy as np
import pytest

import principal03
from conftest import path_of, random_cases

REPORT = re.compile(rb"^\r\n(run-time error ([FM]\d{4}): [^\r\n]*)\r\n(- [^\r\n]*)\r\n$")
HEADER_SIZE, LINE_SIZE = 55, 66


def run_program(folder, data):
    """principal03 in a folder of its own on the data file's bytes: (saida.txt's bytes or
    None, standard error, exit status)."""
    folder.mkdir()
    (folder / "dados.txt").write_bytes(data)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
           "COMSPEC": path_of("PRINCIPAL03_INTERPRETER"),
           "EDITOR_LOG": str(folder / "editor.log"), "CASE_DIR": str(folder)}
    run = subprocess.run([path_of("PRINCIPAL03_PROGRAM")], cwd=folder, env=env,
                         stdin=subprocess.DEVNULL, capture_output=True)
    assert run.stdout == b""
    saida = folder / "saida.txt"
    return (saida.read_bytes() if saida.exists() else None), run.stderr, run.returncode


def assert_outcome_is_report(outcome, stderr, status):
    """The run's outcome is what the program reported: nothing, or the report's code and
    lines, with status 1."""
    if outcome.complete:
        assert (stderr, status) == (b"", 0)
        return
    m = REPORT.match(stderr)
    assert m and status == 1, (stderr, status)
    assert outcome.report == stderr
    assert outcome.code == m.group(2).decode()
    assert (outcome.report_line1, outcome.report_line2) == (m.group(1).decode(),
                                                            m.group(3).decode())


def examples():
    folder = os.environ.get("PRINCIPAL03_EXAMPLES")
    if not folder:
        return []
    return sorted(p.name for p in Path(folder).iterdir() if (p / "dados.txt").exists())


EXAMPLES = examples()


@pytest.mark.parametrize("name", EXAMPLES)
def test_examples_as_the_program_runs_them(name, tmp_path):
    folder = Path(path_of("PRINCIPAL03_EXAMPLES")) / name
    data = (folder / "dados.txt").read_bytes()
    saida, stderr, status = run_program(tmp_path / "run", data)
    expected_stderr = (folder / "stderr").read_bytes() if (folder / "stderr").exists() else b""
    assert stderr == expected_stderr
    try:
        values = principal03.read_data(data)
    except principal03.ReadFailure as failure:
        assert saida is None and (folder / "saida.absent").exists()
        assert failure.report == stderr and status == 1
        assert stderr.startswith(b"\r\n" + failure.report_line1.encode())
        assert failure.code in failure.report_line1
        return
    assert principal03.read_data(folder / "dados.txt") == values
    result = principal03.run(values)
    assert result.saida == saida == (folder / "saida.txt").read_bytes()
    assert_outcome_is_report(result.outcome, stderr, status)


# Data files the read refuses: (bytes, code or None, the line `principal03 --check` names).
BAD_DATA = [
    (b"c1 = 1\n2\n0.125\n0.25\n8\n0.001\n", "F6103", 1),
    (b"", "F6501", None),
    (b"1\n2\n0.125\n", "F6501", 3),
    (b"1\n2\n0.125\n0.25\n1e1\n0.001\n", "F6101", 5),
    (b"1\n2\n0*0.125\n0.25\n8\n0.001\n", None, 3),
    (b"1\n2\n(0.125)\n0.25\n8\n0.001\n", None, 3),
    (b"1\n2\n0.125\n0.25\n99999999999\n0.001\n", None, 5),
    (b"1\n" + b"7" * 300 + b"\n0.125\n0.25\n8\n0.001\n", None, 2),
]


def check_line(tmp_path, data):
    """The line `principal03 --check` names for a failed read, None for an empty file."""
    folder = tmp_path / "check"
    folder.mkdir()
    (folder / "dados.txt").write_bytes(data)
    out = subprocess.run([path_of("PRINCIPAL03_PROGRAM"), "--check"], cwd=folder,
                         env={"COMSPEC": "/nonexistent"}, capture_output=True, text=True,
                         errors="replace")
    m = re.search(r"failed on line (\d+)|after line (\d+)", out.stdout + out.stderr)
    return int(m.group(1) or m.group(2)) if m else None


@pytest.mark.parametrize("data, code, line", BAD_DATA)
def test_refused_data_raises_the_programs_report(data, code, line, tmp_path):
    saida, stderr, status = run_program(tmp_path / "run", data)
    with pytest.raises(principal03.ReadFailure) as caught:
        principal03.read_data(data)
    failure = caught.value
    assert saida is None and status == 1 and failure.report == stderr
    m = REPORT.match(stderr)
    assert m and failure.code == m.group(2).decode() and (code is None or failure.code == code)
    assert (failure.report_line1, failure.report_line2) == (m.group(1).decode(),
                                                            m.group(3).decode())
    assert check_line(tmp_path, data) == line
    if line is not None:
        assert failure.line == line


def check_case(result, saida, stderr, status, row):
    """One run against the program's, and against its run_many row."""
    assert result.saida == saida, "saida.txt differs"
    assert_outcome_is_report(result.outcome, stderr, status)
    # The iterates are the doubles the lines print, one a line.
    assert len(result.x1) == len(result.x2) == result.lines
    assert result.lines == (len(saida) - HEADER_SIZE) // LINE_SIZE
    if result.lines:
        shown = range(result.lines) if result.lines <= 64 else (0, result.lines - 1)
        for n in shown:
            line = saida[HEADER_SIZE + n * LINE_SIZE:HEADER_SIZE + (n + 1) * LINE_SIZE]
            assert line[9:34].decode() == principal03.render(result.x1[n])
            assert line[39:64].decode() == principal03.render(result.x2[n])
        assert (result.x1[-1], result.x2[-1]) == (row["last_x1"], row["last_x2"])
    assert result.verdict == row["verdict"]
    assert (result.repeat_from, result.repeat_length) == (row["repeat_from"],
                                                          row["repeat_length"])


def outcome_of(row):
    """A run_many row's outcome as the batch words it: the code, or settled, cycle, running."""
    code, length = row
    return code or ("running" if length == 0 else "settled" if length == 1 else "cycle")


def test_random_cases_of_every_outcome_as_the_program_runs_them(tmp_path):
    per_outcome = 1000
    lines, arrays = random_cases(23, 64000)
    frame = principal03.run_many(*(arrays[c] for c in ("c1", "c2", "x1", "x2", "niter", "delta")))
    outcomes = np.array([outcome_of(r) for r in zip(frame["code"].astype(str),
                                                    frame["repeat_length"])])
    chosen = []
    for outcome in sorted(set(outcomes)):
        where = np.flatnonzero(outcomes == outcome)
        chosen.extend(where[:per_outcome].tolist())
        print(f"{outcome}: {min(len(where), per_outcome)} cases")
    assert {"settled", "cycle", "running", "M6101", "M6103", "M6104"} <= set(outcomes)

    def program(i):
        values = [arrays[c][i] for c in ("c1", "c2", "x1", "x2", "niter", "delta")]
        data = "\n".join(repr(v.item()) for v in values).encode() + b"\n"
        return i, run_program(tmp_path / f"p{i}", data)

    workers = min(16, len(os.sched_getaffinity(0)))
    wrong = []
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        for i, (saida, stderr, status) in pool.map(program, chosen):
            values = [arrays[c][i].item() for c in ("c1", "c2", "x1", "x2", "niter", "delta")]
            result = principal03.run(*values)
            try:
                check_case(result, saida, stderr, status, frame.iloc[i])
            except AssertionError as e:
                wrong.append((lines[i], str(e)[:300]))
            shutil.rmtree(tmp_path / f"p{i}")
    assert not wrong, f"{len(wrong)} of {len(chosen)} cases differ, first: {wrong[:3]}"
