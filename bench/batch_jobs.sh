#!/usr/bin/env bash
# principal03-batch across its jobs. The scaling on 100,000 cheap cases (the niter-60
# grid of 400 x 250 starting points over the map's default square): the wall time of
# --jobs 1, 4, 8 and 15, rounds alternating, each the median of the rounds, and the
# efficiency wall(--jobs 1) / (N x wall(--jobs N)); beside it the same efficiency of N
# separate --jobs 1 processes each given a file of its own with an Nth of the lines, which
# share nothing: what the machine gives at that moment, whatever the batch does. Beside them
# the machine's ceiling at N: N copies of one --jobs 1 batch over the same 20,000 lines of
# the grid (long enough that starting a process is lost in it) against one copy alone, run
# just before and just after them: the rate of the N together over N times the rate of one
# (each copy's rate from its own wall time, as the batch's workers share the cases and a
# slow core only does fewer of them). That is what N cores give on this work, shared
# caches, clock and the hypervisor's share included; the batch's efficiency is also shown
# as a share of it. The cores the hypervisor took during each run of the batch (steal,
# from /proc/stat), those other processes kept busy meanwhile and the load average before
# and after are printed, since other work on the machine takes cores from all of them.
# (Last, so that its data are not in the script when the peak resident sizes are measured.)
# Before it, a few expensive cases: 100 cases of 10^5 iterations that never
# repeat (each pass its full work), run once with --jobs 15 and once as 15 single-job
# batches side by side (--shard K/15 --jobs 1, merged with sort -n), rounds alternating.
# Prints the wall time of each (median of the rounds), their ratio, and whether the two
# outputs are the same bytes. Then the peak resident size of one batch over 10^4 and over
# 10^6 cheap cases (memory flat in the number of cases), and the wall time of 10^6 cases
# of niter 60.
# Usage: bench/batch_jobs.sh [build directory, default build] [rounds, default 3]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$top/build}")
rounds=${2:-3}
cmake --build "$build" -j"$(nproc)" --target principal03-batch >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$build/principal03-batch" "$work" "$rounds" <<'PY'
import os, random, resource, statistics, subprocess, sys, time

batch, work, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])

rng = random.Random(3)
# Starting points near one whose run wanders without repeating or failing.
cases = ["-2.927464721213495 -1.4681552809745662 %r %r 100000 0.025323482900326728"
         % (-0.6882442957597092 + rng.uniform(-1e-9, 1e-9), 1.268012792439718)
         for _ in range(100)]
path = os.path.join(work, "cases.txt")
with open(path, "w") as f:
    f.write("\n".join(cases) + "\n")

def one_batch():
    return subprocess.run([batch, "--jobs", "15", path], capture_output=True, check=True).stdout

def fifteen_batches():
    runs = [subprocess.Popen([batch, "--jobs", "1", "--shard", "%d/15" % k, path],
                             stdout=subprocess.PIPE) for k in range(15)]
    parts = b"".join(r.communicate()[0] for r in runs)
    return subprocess.run(["sort", "-n"], input=parts, capture_output=True, check=True,
                          env={"LC_ALL": "C"}).stdout

timings = {"--jobs 15": [], "15 x --jobs 1": []}
outputs = {}
for _ in range(rounds):
    for name, run in (("--jobs 15", one_batch), ("15 x --jobs 1", fifteen_batches)):
        started = time.monotonic()
        outputs[name] = run()
        timings[name].append(time.monotonic() - started)
kinds = sorted({line.split(b"\t")[1].decode() for line in outputs["--jobs 15"].splitlines()})
print("100 cases of 10^5 iterations (%s), %d rounds, wall time (median):" % (", ".join(kinds), rounds))
for name, values in timings.items():
    print("  %-14s %.3f s   (%s)" % (name, statistics.median(values),
                                     " ".join("%.3f" % v for v in values)))
print("  ratio %.3f; outputs %s" % (statistics.median(timings["--jobs 15"]) /
                                    statistics.median(timings["15 x --jobs 1"]),
                                    "the same bytes" if outputs["--jobs 15"] == outputs["15 x --jobs 1"]
                                    else "DIFFERENT"))

def peak_kib(count):
    block = b"1 2 0.125 0.25 3 0.001\n" * 10000
    big = os.path.join(work, "many.txt")
    with open(big, "wb") as f:
        for _ in range(count // 10000):
            f.write(block)
    with open(big, "rb") as f:
        child = subprocess.Popen([batch, "--jobs", "15"], stdin=f, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
    return usage.ru_maxrss

for count in (10**4, 10**6):
    print("peak resident size over %d cases: %d KiB" % (count, peak_kib(count)))

# Many cheap cases: the handing over must not cost more than the cases.
many = os.path.join(work, "many60.txt")
with open(many, "wb") as f:
    f.write(b"1 2 0.125 0.25 60 0.001\n" * 10**6)
started = time.monotonic()
subprocess.run([batch, "--jobs", "15", many], stdout=subprocess.DEVNULL, check=True)
print("10^6 cases of niter 60, --jobs 15: %.2f s wall" % (time.monotonic() - started))

# --- scaling on the 100,000-case grid ---------------------------------------------------
def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])

def others():
    # What took the machine's cores so far, in seconds of one core: the hypervisor (steal)
    # and the work of other processes (the cores' busy time less this script's children).
    with open("/proc/stat") as f:
        fields = [int(v) for v in f.readline().split()[1:]]
    busy = sum(fields[:3]) + sum(fields[5:7])  # user, nice, system, irq, softirq
    steal = fields[7] if len(fields) > 7 else 0
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    tick = os.sysconf("SC_CLK_TCK")
    return steal / tick, busy / tick - children.ru_utime - children.ru_stime

xs1 = [-0.375 + i / 399 for i in range(400)]
xs2 = [-0.25 + i / 249 for i in range(250)]
grid_path = os.path.join(work, "grid.txt")
with open(grid_path, "w") as f:
    f.write("".join("1 2 %r %r 60 0.001\n" % (x1, x2) for x2 in xs2 for x1 in xs1))

def timed(argvs):
    # Into files, not pipes: a pipe read one after the other would hold the others up.
    names = [os.path.join(work, "out%d.txt" % k) for k in range(len(argvs))]
    files = [open(name, "wb") for name in names]
    started = time.monotonic()
    runs = [subprocess.Popen(argv, stdout=f) for argv, f in zip(argvs, files)]
    statuses = [r.wait() for r in runs]
    elapsed = time.monotonic() - started
    for f in files:
        f.close()
    if any(statuses):
        sys.exit("a batch of the grid failed")
    outputs = []
    for name in names:
        with open(name, "rb") as f:
            outputs.append(f.read())
    return elapsed, outputs

# The grid's lines in N files of consecutive lines; their outputs, one after the other and
# without the line numbers (each file counts from 1), are the grid's.
grid_lines = open(grid_path, "rb").read().splitlines(keepends=True)
parts = {}
for n in (4, 8, 15):
    parts[n] = []
    for k in range(n):
        name = os.path.join(work, "grid%d_%d.txt" % (n, k))
        with open(name, "wb") as f:
            f.write(b"".join(grid_lines[k * len(grid_lines) // n:(k + 1) * len(grid_lines) // n]))
        parts[n].append(name)

def unnumbered(outputs):
    return [line.split(b"\t", 1)[1] for out in outputs for line in out.splitlines()]

ceiling_path = os.path.join(work, "ceiling.txt")
with open(ceiling_path, "wb") as f:
    f.write(b"".join(grid_lines[:20000]))

def copies(n):
    # n copies of the same --jobs 1 batch at once: each copy's own wall time, from just
    # before it is started to its end.
    # (The Popen objects are kept, and told of their end, so that none reaps a copy that
    # os.wait should see.)
    started = {}
    for _ in range(n):
        at = time.monotonic()
        run = subprocess.Popen([batch, "--jobs", "1", ceiling_path], stdout=subprocess.DEVNULL)
        started[run.pid] = (at, run)
    walls = []
    while started:
        pid, status = os.wait()
        if pid in started:
            at, run = started.pop(pid)
            walls.append(time.monotonic() - at)
            run.returncode = os.waitstatus_to_exitcode(status)
            if run.returncode != 0:
                sys.exit("a copy of the ceiling's batch failed")
    return walls

print("load average before: %s (%d cores)" % (load(), os.cpu_count()))
jobs = (1, 4, 8, 15)
one, split = {n: [] for n in jobs}, {n: [] for n in jobs if n > 1}
ceiling = {n: [] for n in jobs if n > 1}
taken = {n: [] for n in jobs}
reference, same = None, True
for _ in range(rounds):
    for n in jobs:
        before = others()
        elapsed, (out,) = timed([[batch, "--jobs", str(n), grid_path]])
        taken[n].append([(after - b) / elapsed for after, b in zip(others(), before)])
        one[n].append(elapsed)
        reference = reference or out
        same = same and out == reference
        if n > 1:
            elapsed, outs = timed([[batch, "--jobs", "1", name] for name in parts[n]])
            split[n].append(elapsed)
            same = same and unnumbered(outs) == unnumbered([reference])
            # One copy alone just before and just after the n, as the machine drifts.
            before = copies(1)[0]
            walls = copies(n)
            alone = (before + copies(1)[0]) / 2
            ceiling[n].append(statistics.mean(alone / wall for wall in walls))
single = statistics.median(one[1])
print("100,000 cases of the niter-60 grid, %d rounds, wall time (median) and efficiency:" % rounds)
print("  --jobs  1  %.3f s   (%s)" % (single, " ".join("%.3f" % v for v in one[1])))
for n in jobs[1:]:
    wall, apart = statistics.median(one[n]), statistics.median(split[n])
    efficiency, limit = single / (n * wall), statistics.median(ceiling[n])
    print("  --jobs %2d  %.3f s   efficiency %.2f   (%s);  %2d processes %.3f s, efficiency %.2f"
          % (n, wall, efficiency, " ".join("%.3f" % v for v in one[n]), n, apart,
             single / (n * apart)))
    print("             machine ceiling %.2f (%s): the batch at %.2f of it"
          % (limit, " ".join("%.2f" % v for v in ceiling[n]), efficiency / limit))
print("  cores taken during the batch (median), by the hypervisor (steal): %s"
      % ",  ".join("--jobs %d %.2f" % (n, statistics.median(t[0] for t in taken[n])) for n in jobs))
print("                                    by other processes: %s"
      % ",  ".join("--jobs %d %.2f" % (n, statistics.median(t[1] for t in taken[n])) for n in jobs))
print("  outputs %s" % ("the same at every --jobs and in the separate processes" if same
                        else "DIFFERENT"))
print("load average after: %s" % load())
PY
