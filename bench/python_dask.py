#!/usr/bin/python3
"""A Dask study on a LocalCluster against run_many in one process: the overhead per case.

The same 10^5 cases (the batch test's random mix, seed 7, and a niter-60 map grid) run by
principal03.run_many in this process on one thread, and by principal03.dask.run_many on a
LocalCluster of four worker processes of one thread each (partitions of 10^4, 2.5 x 10^3
and 10^3 cases). For each: the wall time, and the processor time of every process
involved (this one, the scheduler's thread in it, the workers: their user + system time
from /proc, before and after), per case; the overhead is the difference from run_many's.
The cluster is started once, and its start is not counted. Each figure is the median of
the rounds.

Usage: bench/python_dask.py [build directory, default build] [rounds, default 3]
"""

import os
import resource
import statistics
import sys
import time

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(top, "build"))
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
os.environ.setdefault("PRINCIPAL03_LIBRARY", os.path.join(build, "lib", "libprincipal03.so.1"))
os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [os.path.join(top, "python"),
                                                        os.environ.get("PYTHONPATH")]))
sys.path.insert(0, os.path.join(top, "python"))
sys.path.insert(0, os.path.join(top, "bench"))

import dask.dataframe as dd  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
from distributed import Client, LocalCluster  # noqa: E402

import principal03  # noqa: E402
import principal03.dask  # noqa: E402
from python_run_many import grid, mix  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_of(pid):
    """User + system time of a process so far, from /proc/PID/stat."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def own_cpu():
    u = resource.getrusage(resource.RUSAGE_SELF)
    return u.ru_utime + u.ru_stime


def main():
    print(f"10^5 cases a set, {rounds} rounds; figures are medians, per case")
    with LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        for name, make in (("random mix", mix), ("map grid, niter 60", grid)):
            _, arrays = make(None)
            wide = np.broadcast_arrays(*(np.asarray(a) for a in arrays))
            frame = pd.DataFrame({c: w.ravel() for c, w in
                                  zip(("c1", "c2", "x1", "x2", "niter", "delta"), wide)})
            count = len(frame)
            figures = {"run_many, 1 thread": []}
            for _ in range(rounds):
                before, start = own_cpu(), time.monotonic()
                principal03.run_many(frame, threads=1)
                figures["run_many, 1 thread"].append((own_cpu() - before,
                                                      time.monotonic() - start))
                for partition in (10000, 2500, 1000):
                    cases = dd.from_pandas(frame, chunksize=partition)
                    pids = list(client.run(os.getpid).values())
                    before = own_cpu() + sum(cpu_of(p) for p in pids)
                    start = time.monotonic()
                    principal03.dask.run_many(cases).compute()
                    wall = time.monotonic() - start
                    cpu = own_cpu() + sum(cpu_of(p) for p in pids) - before
                    figures.setdefault(f"dask, 4 workers, {partition} a partition", []).append(
                        (cpu, wall))
            base = statistics.median(c for c, _ in figures["run_many, 1 thread"])
            print(f"\n{name} ({count} cases)")
            for what, runs in figures.items():
                cpu = statistics.median(c for c, _ in runs)
                wall = statistics.median(w for _, w in runs)
                print(f"  {what:36s} processor {cpu / count * 1e6:7.2f} us/case "
                      f"(overhead {(cpu - base) / count * 1e6:+6.2f})   wall {wall:6.3f} s")


if __name__ == "__main__":
    main()
