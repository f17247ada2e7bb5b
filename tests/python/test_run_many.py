"""principal03.run_many against principal03-batch, and its ways in and out."""

import time
import tracemalloc

import numpy as np
import pandas as pd
import pytest

import principal03
from conftest import COLUMNS, assert_same_as_batch, batch_lines, random_cases


@pytest.fixture(scope="module")
def study(batch, tmp_path_factory):
    """10^5 random cases of the batch test (every outcome, niter up to 10^4) and the
    batch's lines for them."""
    lines, arrays = random_cases(11, 100000)
    return arrays, batch_lines(batch, lines, tmp_path_factory.mktemp("study"))


def test_every_field_as_the_batch_gives_it(study):
    arrays, expected = study
    rows = principal03.run_many(*(arrays[c] for c in COLUMNS))
    assert isinstance(rows, pd.DataFrame) and list(rows.columns) == list(principal03.RESULT_COLUMNS)
    assert_same_as_batch(rows, expected)
    # What the batch does not print: a failure's pass is the one after its last line, the
    # verdict agrees with the outcome, the residual and step are there when the lines are.
    failed = rows["code"].astype(str) != ""
    assert (rows["verdict"][failed] == "failed").all()
    assert not (rows["verdict"][~failed] == "failed").any()
    assert (rows["pass"][failed] == rows["lines"][failed] + 1).all()
    assert set(rows["stage"][failed]) <= {"residuals", "jacobian", "correction", "update", "line"}
    assert rows["stage"][~failed].isna().all() and (rows["pass"][~failed] == 0).all()
    assert rows["residual"][rows["lines"] == 0].isna().all()
    assert rows["last_step"][rows["lines"] < 2].isna().all()
    assert rows["last_step"][rows["lines"] >= 2].notna().mean() > 0.9
    settled = rows["repeat_length"] == 1
    assert (rows["verdict"][settled] == "root").all()


def test_the_same_rows_every_way_in_and_out(study):
    arrays, _ = study
    part = {c: a[:20000] for c, a in arrays.items()}
    rows = principal03.run_many(*(part[c] for c in COLUMNS))
    # A DataFrame in: its index kept.
    frame = pd.DataFrame(part, index=np.arange(20000) * 3 + 7)
    from_frame = principal03.run_many(frame)
    assert (from_frame.index == frame.index).all()
    pd.testing.assert_frame_equal(from_frame.reset_index(drop=True), rows)
    # One thread, and niter as floats holding integers.
    one = principal03.run_many(*(part[c] for c in COLUMNS[:4]), part["niter"].astype(float),
                               part["delta"], threads=1)
    pd.testing.assert_frame_equal(one, rows)
    # Given to the library in chunks of a size that divides nothing evenly.
    pd.testing.assert_frame_equal(principal03.run_many(*(part[c] for c in COLUMNS), chunk=777),
                                  rows)
    # No pandas wanted: the structured array, field for field.
    array = principal03.run_many(*(part[c] for c in COLUMNS), frame=False)
    assert array.dtype == principal03.RESULT_ARRAY_DTYPE and array.shape == (20000,)
    for name in principal03.RESULT_COLUMNS:
        if name == "stage":
            assert (array[name] == rows[name].astype(str).replace("nan", "").to_numpy()).all()
        else:
            np.testing.assert_array_equal(array[name], rows[name].astype(array.dtype[name]))


def test_blocks_are_the_rows_in_order(study):
    arrays, _ = study
    part = {c: a[:20000] for c, a in arrays.items()}
    rows = principal03.run_many(*(part[c] for c in COLUMNS), frame=False)
    starts, blocks = [], []
    for start, block in principal03.run_many_blocks(*(part[c] for c in COLUMNS), chunk=777):
        starts.append(start)
        blocks.append(block)
    assert starts == list(range(0, 20000, 777)) and sum(map(len, blocks)) == 20000
    for name in ("lines", "repeat_from", "repeat_length", "last_x1", "last_x2", "residual",
                 "last_step"):
        np.testing.assert_array_equal(np.concatenate([getattr(b, name) for b in blocks]),
                                      rows[name])
    words = {"code": principal03.CODES, "verdict": principal03.VERDICTS}
    for name, table in words.items():
        places = np.concatenate([getattr(b, name) for b in blocks])
        assert (np.array(table)[places] == rows[name]).all()


def test_blocks_left_early_stop_the_library():
    # A study given up after its first block, while the library runs the second: closing
    # the generator must stop the runs between cases, not wait for the block (seconds of
    # runs that wander without repeating), and leave the library ready.
    count = 6000
    x1 = -0.6882442957597092 + np.linspace(-1e-9, 1e-9, count)
    niter = np.where(np.arange(count) < count // 2, 60, 50000)
    blocks = principal03.run_many_blocks(-2.927464721213495, -1.4681552809745662, x1,
                                         1.268012792439718, niter, 0.025323482900326728,
                                         chunk=count // 2)
    start, first = next(blocks)
    assert start == 0 and len(first) == count // 2
    began = time.monotonic()
    blocks.close()
    assert time.monotonic() - began < 1.0
    rows = principal03.run_many(1, 2, np.linspace(-0.5, 0.5, 50), 0.25, 60, 0.001)
    assert len(rows) == 50 and (rows["lines"] > 0).all()


def test_a_grid_by_broadcasting_is_the_runs_of_its_points():
    xs1 = np.linspace(-0.375, 0.625, 41)
    xs2 = np.linspace(-0.25, 0.75, 31)[:, None]
    grid = principal03.run_many(1, 2, xs1, xs2, np.array([[[60]], [[7]]]), 0.001, frame=False)
    assert grid.shape == (2, 31, 41)
    for (k, j, i) in [(0, 0, 0), (0, 30, 40), (1, 15, 20), (0, 9, 9), (1, 4, 33)]:
        r = principal03.run(1, 2, xs1[i], xs2[j, 0], (60, 7)[k], 0.001, saida=False)
        row = grid[k, j, i]
        assert row["code"] == r.outcome.code and row["lines"] == r.lines
        assert (row["repeat_from"], row["repeat_length"]) == (r.repeat_from, r.repeat_length)
        assert row["verdict"] == r.verdict
        if r.lines:
            assert (row["last_x1"], row["last_x2"]) == (r.x1[-1], r.x2[-1])
            assert row["residual"] == r.residual
        if not r.outcome.complete:
            assert (row["pass"], row["stage"]) == (r.outcome.pass_number,
                                                   r.outcome.stage.name.lower())


def test_broadcast_inputs_in_chunks_are_the_cases_they_stand_for():
    # Axes broadcast into a grid (and a value shared by all) are cut into chunks that
    # start and end inside rows, span several rows, or fall within one: every case is
    # the point its place in C order stands for.
    xs1 = np.linspace(-0.375, 0.625, 53)
    xs2 = np.linspace(-0.25, 0.75, 47)[:, None]
    niter = np.array([[[60]], [[9]], [[25]]])
    x1, x2, n = (a.reshape(-1) for a in np.broadcast_arrays(xs1, xs2, niter))
    flat = principal03.run_many(1, 2, x1, x2, n, 0.001, frame=False)
    for chunk in (7, 53, 777, 5000):
        grid = principal03.run_many(1, 2, xs1, xs2, niter, 0.001, frame=False, chunk=chunk)
        assert grid.shape == (3, 47, 53)
        np.testing.assert_array_equal(grid.reshape(-1), flat, err_msg=f"chunk {chunk}")


@pytest.mark.parametrize("niter", [np.array([1.5]), np.array([2.0**31]), np.array([np.nan])])
def test_niter_must_be_an_int32(niter):
    with pytest.raises(ValueError):
        principal03.run_many(1, 2, 0.125, 0.25, niter, 0.001)


def test_a_frame_without_a_column_is_refused():
    with pytest.raises(KeyError, match="delta"):
        principal03.run_many(pd.DataFrame({c: [1.0] for c in COLUMNS[:5]}))


def test_memory_follows_the_output_not_the_cases():
    # 10^6 cases from two vectors of 1000: what run_many holds beyond its result is a
    # buffer of a chunk of cases (a whole result record per case would be 848 MB).
    xs = np.linspace(-1, 1, 1000)
    tracemalloc.start()
    try:
        rows = principal03.run_many(1, 2, xs, xs[:, None], 1, 0.001)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    size = rows.memory_usage(deep=True).sum()
    assert len(rows) == 10**6
    assert peak < 2 * size + 48 * 2**20, (peak, size)
