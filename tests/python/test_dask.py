"""principal03.dask.run_many on a LocalCluster of four worker processes, against
principal03-batch on the same 10^5 cases; and with a worker killed mid-study."""

import os
import signal
import time

import dask.array as da
import dask.dataframe as dd
import numpy as np
import pandas as pd
import pytest
from distributed import Client, LocalCluster

import principal03
import principal03.dask
from conftest import assert_same_as_batch, batch_lines, random_cases


@pytest.fixture(scope="module")
def study(batch, tmp_path_factory):
    lines, arrays = random_cases(31, 100000)
    return pd.DataFrame(arrays), batch_lines(batch, lines, tmp_path_factory.mktemp("study"))


@pytest.fixture(scope="module")
def client():
    with LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as c:
        yield c


def test_a_study_on_four_workers_is_the_batchs(client, study):
    frame, expected = study
    cases = dd.from_pandas(frame, npartitions=40)
    results = principal03.dask.run_many(cases)
    assert list(results.columns) == list(principal03.RESULT_COLUMNS)
    rows = results.compute()
    assert (rows.index == frame.index).all()
    assert_same_as_batch(rows, expected)
    # Its partitions ran in the workers' processes.
    assert len(client.run(os.getpid)) == 4 and os.getpid() not in client.run(os.getpid).values()


def test_dask_arrays_in_a_dask_array_out(client):
    xs1 = da.from_array(np.linspace(-0.375, 0.625, 300), chunks=100)
    xs2 = da.from_array(np.linspace(-0.25, 0.75, 200)[:, None], chunks=(50, 1))
    grid = principal03.dask.run_many(1, 2, xs1, xs2, 60, 0.001)
    assert grid.shape == (200, 300) and grid.dtype == principal03.RESULT_ARRAY_DTYPE
    got = grid.compute()
    want = principal03.run_many(1, 2, xs1.compute(), xs2.compute(), 60, 0.001, frame=False)
    for name in got.dtype.names:
        assert np.array_equal(got[name], want[name], equal_nan=got.dtype[name].kind == "f"), name


def test_a_worker_killed_mid_study_and_the_study_still_whole(client, study):
    frame, expected = study
    cases = dd.from_pandas(frame, npartitions=100)
    parts = client.compute(principal03.dask.run_many(cases).to_delayed())
    while sum(f.done() for f in parts) < 20:
        time.sleep(0.005)
    busy = [addr for addr, keys in client.processing().items() if keys]
    assert busy
    victim = busy[0]
    pid = client.run(os.getpid, workers=[victim])[victim]
    done_at_kill = sum(f.done() for f in parts)
    os.kill(pid, signal.SIGKILL)
    assert done_at_kill < len(parts)
    print(f"worker {victim} (pid {pid}) killed with {done_at_kill} of {len(parts)} partitions done")
    rows = pd.concat(client.gather(parts))
    assert_same_as_batch(rows, expected)
    # The killed worker is gone; its nanny started another in its place.
    deadline = time.monotonic() + 30
    while victim in client.scheduler_info()["workers"] and time.monotonic() < deadline:
        time.sleep(0.1)
    assert victim not in client.scheduler_info()["workers"]
    with pytest.raises(ProcessLookupError):
        os.kill(pid, 0)
