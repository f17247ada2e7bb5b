#!/usr/bin/env bash
# principal03-batch on a few expensive cases: 100 cases of 10^5 iterations that never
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
import os, random, statistics, subprocess, sys, time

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
PY
