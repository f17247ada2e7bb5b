#!/usr/bin/python3
"""principal03.run_many against principal03-batch --jobs 1, on the same 10^5 cases.

Two case sets: the batch test's random mix (batch_cases, seed 7: settling, cycling,
running and failing cases, niter up to 10^4), and the points of a niter-60 map grid
(316 x 316 around the example's start, c1 = 1, c2 = 2, delta = 0.001). For each, the
processor time (user + system) per case of principal03-batch --jobs 1 (the child's, from
wait4: reading the text, running, writing the lines) and of run_many in this process
(getrusage: the arrays in, the runs, the columns out) on one thread and on every core,
with the wall time of each; rounds alternate and each figure is the median.

Usage: bench/python_run_many.py [build directory, default build] [rounds, default 5]
"""

import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(top, "build"))
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
os.environ.setdefault("PRINCIPAL03_LIBRARY", os.path.join(build, "lib", "libprincipal03.so.1"))
sys.path.insert(0, os.path.join(top, "python"))

import numpy as np  # noqa: E402

import principal03  # noqa: E402

CASES = 100_000


def mix(work):
    text = subprocess.run([os.path.join(build, "tests", "batch_cases"), "7", str(CASES)],
                          capture_output=True, text=True, check=True).stdout
    rows = [line.replace(",", " ").split() for line in text.splitlines()
            if line.strip() and not line.startswith("#")]
    columns = list(zip(*rows))
    arrays = [np.array(columns[i], dtype=np.float64) for i in range(6)]
    arrays[4] = arrays[4].astype(np.int32)
    return text, arrays


def grid(work):
    n = int(CASES ** 0.5)
    x1, x2 = np.meshgrid(np.linspace(-0.375, 0.625, n), np.linspace(-0.25, 0.75, n))
    x1, x2 = x1.ravel(), x2.ravel()
    text = "".join(f"1 2 {a!r} {b!r} 60 0.001\n" for a, b in zip(x1.tolist(), x2.tolist()))
    return text, [np.float64(1), np.float64(2), x1, x2, np.int32(60), np.float64(0.001)]


def batch_cpu(path):
    start = time.monotonic()
    with open(os.devnull, "wb") as null:
        child = subprocess.Popen([os.path.join(build, "principal03-batch"), "--jobs", "1", path],
                                 stdout=null, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("principal03-batch ended with status %d" % status)
    return usage.ru_utime + usage.ru_stime, time.monotonic() - start


def run_many_cpu(arrays, threads):
    before = resource.getrusage(resource.RUSAGE_SELF)
    start = time.monotonic()
    principal03.run_many(*arrays, threads=threads)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_SELF)
    return (after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime), wall


def main():
    cores = len(os.sched_getaffinity(0))
    print(f"{CASES} cases a set, {rounds} rounds, {cores} cores, arithmetic "
          f"{principal03.arithmetic()}; figures are medians, per case")
    with tempfile.TemporaryDirectory() as work:
        for name, make in (("random mix", mix), ("map grid, niter 60", grid)):
            text, arrays = make(work)
            path = os.path.join(work, "cases.txt")
            with open(path, "w") as f:
                f.write(text)
            count = int(np.prod(np.broadcast_shapes(*(np.shape(a) for a in arrays))))
            figures = {"batch --jobs 1": [], "run_many, 1 thread": [],
                       f"run_many, {cores} threads": []}
            for _ in range(rounds):
                figures["batch --jobs 1"].append(batch_cpu(path))
                figures["run_many, 1 thread"].append(run_many_cpu(arrays, 1))
                figures[f"run_many, {cores} threads"].append(run_many_cpu(arrays, cores))
            base = statistics.median(c for c, _ in figures["batch --jobs 1"])
            print(f"\n{name} ({count} cases)")
            for what, runs in figures.items():
                cpu = statistics.median(c for c, _ in runs)
                wall = statistics.median(w for _, w in runs)
                print(f"  {what:22s} processor {cpu / count * 1e6:7.2f} us/case"
                      f"  ({cpu / base:4.2f} x batch)   wall {wall:6.3f} s")


if __name__ == "__main__":
    main()
