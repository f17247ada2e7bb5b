#!/usr/bin/env bash
# The speed benchmarks in one run, every figure a ratio of two medians measured in that
# run, the variants of each case alternating round by round:
#   - whole runs with niter = 1000000 on three data sets (the example, which settles; one
#     whose iterate ends in a cycle of five values; one whose iterate keeps changing):
#     this program, the program with its exact shortcuts switched off (principal03_full),
#     a naive port (plain double, the C library's pow, strtod and printf) and the I/O
#     floor (the same number of bytes written to saida.txt in 1024-byte writes);
#   - the renderer alone against snprintf("%.15E"), on iterate-like values and on random
#     bit patterns (Google Benchmark, its repetitions interleaved);
#   - start-to-exit for niter = 8 on the example against a trivial C++ program, and
#     against the I/O floor of its 583 bytes (a start that creates and writes a file), and
#     once more on a memory file system (/dev/shm), where cutting the old file is cheap.
# Before timing, each data set's saida.txt is checked to be the same bytes with and
# without the shortcuts, and core_tally reports the fraction of the residuals' powers whose
# product the filter decided without the power route.
# Usage: bench/run.sh [build directory, default build] [rounds, default 5]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$top/build}")
rounds=${2:-5}
cmake --build "$build" -j"$(nproc)" --target principal03 principal03_full naive_port io_floor \
    trivial rendering_bench core_tally >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bench/rendering_bench" --benchmark_filter='^(scientific_field|snprintf_15e)/set:(0|3)$' \
    --benchmark_repetitions="$rounds" --benchmark_enable_random_interleaving=true \
    --benchmark_min_time=0.2 --benchmark_format=json >"$work/rendering.json" 2>/dev/null

PYTHONPATH="$top/bench" python3 - "$build" "$work" "$rounds" <<'PY'
import json, os, shutil, statistics, subprocess, sys, tempfile

from harness import data_sets, env, read_saida, wall_time, write_dados

build, work, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
program = f'{build}/principal03'
full = f'{build}/bench/principal03_full'
naive = f'{build}/bench/naive_port'
floor = f'{build}/bench/io_floor'
trivial = f'{build}/bench/trivial'
tally = f'{build}/bench/core_tally'
run = wall_time

def directory(name, niter):
    d = os.path.join(work, name.replace(' ', '_').replace('(', '').replace(')', ''))
    return write_dados(d, data_sets[name].format(n=niter))

niter = 1000000
dirs = {name: directory(name, niter) for name in data_sets}
sizes = {}
for name, d in dirs.items():
    run([full], d)
    reference = read_saida(d)
    run([program], d)
    if read_saida(d) != reference:
        sys.exit(f'{name}: saida.txt differs with and without the shortcuts')
    sizes[name] = len(reference)

skip = {}
for name, d in dirs.items():
    out = subprocess.run([tally], cwd=d, env=env, capture_output=True, text=True, check=True)
    counts = dict(line.rsplit(' ', 1) for line in out.stdout.splitlines())
    skip[name] = (float(counts['skip fraction']), int(counts['powers filtered']),
                  int(counts['powers routed']))

variants = {
    'program': lambda d, name: run([program], d),
    'shortcuts off': lambda d, name: run([full], d),
    'naive port': lambda d, name: run([naive], d),
    'I/O floor': lambda d, name: run([floor, str(sizes[name])], d),
}
start_dir = write_dados(os.path.join(work, 'start'), data_sets['settles (example)'].format(n=8))
start_runs = 200
# The same start on a memory file system, where cutting the old saida.txt to length 0 is
# cheap: on a disk file system that cut alone can cost as much as a whole trivial start.
memory_dir = None
if os.path.isdir('/dev/shm') and os.access('/dev/shm', os.W_OK):
    memory_dir = write_dados(os.path.join(tempfile.mkdtemp(dir='/dev/shm'), 'start'),
                             data_sets['settles (example)'].format(n=8))

times = {}
for r in range(rounds):
    for name, d in dirs.items():
        for variant, fn in variants.items():
            times.setdefault((name, variant), []).append(fn(d, name))
    times.setdefault(('start', 'program'), []).append(run([program], start_dir, start_runs))
    times.setdefault(('start', 'trivial'), []).append(run([trivial], start_dir, start_runs))
    times.setdefault(('start', 'I/O floor'), []).append(
        run([floor, '583'], start_dir, start_runs))
    if memory_dir:
        times.setdefault(('memory start', 'program'), []).append(
            run([program], memory_dir, start_runs))
        times.setdefault(('memory start', 'trivial'), []).append(
            run([trivial], memory_dir, start_runs))

median = {key: statistics.median(v) for key, v in times.items()}
print(f'whole runs, niter = {niter}, median of {rounds} alternating rounds (seconds)')
print(f'{"data":20} {"bytes":>9} ' + ' '.join(f'{v:>13}' for v in variants))
for name in data_sets:
    print(f'{name:20} {sizes[name]:9d} ' +
          ' '.join(f'{median[(name, v)]:13.3f}' for v in variants))
print()
def ratio(a, b):
    return median[a] / median[b]
s, c, n = 'settles (example)', 'cycle of 5', 'never repeats'
print(f'settled run / I/O floor            {ratio((s, "program"), (s, "I/O floor")):6.2f}   (target <= 1.3)')
print(f'cycling run / I/O floor            {ratio((c, "program"), (c, "I/O floor")):6.2f}   (target <= 1.5)')
print(f'never-repeating run / naive port   {ratio((n, "program"), (n, "naive port")):6.2f}   (target <= 0.8)')
print(f'shortcuts off / naive port, settled {ratio((s, "shortcuts off"), (s, "naive port")):5.2f}')
print(f'naive port / program, settled      {ratio((s, "naive port"), (s, "program")):6.2f}')
print(f'start-to-exit, niter = 8 / trivial {ratio(("start", "program"), ("start", "trivial")):6.2f}   '
      f'(target <= 1.2; {median[("start", "program")] / start_runs * 1e3:.2f} ms vs '
      f'{median[("start", "trivial")] / start_runs * 1e3:.2f} ms a run)')
print(f'start-to-exit, niter = 8 / I/O floor of its 583 bytes {ratio(("start", "program"), ("start", "I/O floor")):6.2f}')
if memory_dir:
    print(f'start-to-exit on a memory file system / trivial {ratio(("memory start", "program"), ("memory start", "trivial")):6.2f}')
    shutil.rmtree(os.path.dirname(memory_dir))

for name in data_sets:
    fraction, filtered, routed = skip[name]
    print(f'powers decided by the filter, {name:18} {fraction:7.2%}   '
          f'({filtered} filtered, {routed} by the route)')

with open(os.path.join(work, 'rendering.json')) as f:
    results = json.load(f)['benchmarks']
per_item = {}
# With one round there are no aggregates: the single run stands for its median.
for b in results:
    if b.get('aggregate_name') == 'median' or (rounds == 1 and b.get('run_type') == 'iteration'):
        per_item[b['run_name']] = b['real_time']
for set_number, label in (('0', 'iterate-like values (2^-8..2^8)'), ('3', 'random bit patterns')):
    ours = per_item[f'scientific_field/set:{set_number}']
    theirs = per_item[f'snprintf_15e/set:{set_number}']
    print(f'renderer vs snprintf, {label:32} {theirs / ours:5.1f}x faster   (target >= 2)')
PY
