#!/usr/bin/env bash
# The speed benchmarks in one run, every figure a ratio of two medians measured in that
# run (the never-repeating run's target and the comparison with another build: the median
# of the rounds' ratios), the variants of each case alternating round by round, their
# order reversed every other round:
#   - whole runs with niter = 1000000 on three data sets (the example, which settles; one
#     whose iterate ends in a cycle of five values; one whose iterate keeps changing):
#     this program, the program with its exact shortcuts switched off (principal03_full),
#     a naive port (plain double, the C library's pow, strtod and printf) and the I/O
#     floor (the same number of bytes written to saida.txt in 1024-byte writes);
#   - the renderer alone against snprintf("%.15E"), on iterate-like values and on random
#     bit patterns (Google Benchmark, its repetitions interleaved);
#   - start-to-exit for niter = 8 on the example against a trivial C++ program and
#     against the I/O floor of its 583 bytes (a start that creates and writes a file), run
#     in alternating groups (program, trivial, floor; the order reversed every other group)
#     and given as the median of each group's ratio: in the work folder and on a memory file
#     system (/dev/shm), each with saida.txt already there (the run cuts it to length 0, as
#     the floor's O_TRUNC does: on a disk file system that cut and the write-back it starts
#     on close cost more than a whole trivial start) and with none (removed before each run,
#     untimed). A third argument names another principal03 (a build before a change) to
#     time in the same groups, and in the whole runs' rounds beside this one, its
#     saida.txt checked to be the same bytes.
# Before timing, each data set's saida.txt is checked to be the same bytes with and
# without the shortcuts, and core_tally reports the fraction of the residuals' powers whose
# product the filter decided without the power route.
# Usage: bench/run.sh [build directory, default build] [rounds, default 5] [other principal03]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$top/build}")
rounds=${2:-5}
baseline=${3:+$(realpath "$3")}
cmake --build "$build" -j"$(nproc)" --target principal03 principal03_full naive_port io_floor \
    trivial rendering_bench core_tally >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bench/rendering_bench" --benchmark_filter='^(scientific_field|snprintf_15e)/set:(0|3)$' \
    --benchmark_repetitions="$rounds" --benchmark_enable_random_interleaving=true \
    --benchmark_min_time=0.2 --benchmark_format=json >"$work/rendering.json" 2>/dev/null

PYTHONPATH="$top/bench" python3 - "$build" "$work" "$rounds" "$baseline" <<'PY'
import json, os, shutil, statistics, subprocess, sys, tempfile

from harness import (alternating_pairs, data_sets, env, median_ratio, read_saida, wall_time,
                     write_dados)

build, work, rounds, baseline = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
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
    if baseline:
        run([baseline], d)
        if read_saida(d) != reference:
            sys.exit(f'{name}: saida.txt differs between this build and {baseline}')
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
if baseline:
    variants['other'] = lambda d, name: run([baseline], d)
times = {}
for r in range(rounds):
    for name, d in dirs.items():
        # The order reversed every other round, so that no variant always runs first.
        order = list(variants.items())
        for variant, fn in (order if r % 2 == 0 else order[::-1]):
            times.setdefault((name, variant), []).append(fn(d, name))

median = {key: statistics.median(v) for key, v in times.items()}
print(f'whole runs, niter = {niter}, median of {rounds} alternating rounds (seconds)')
print(f'{"data":20} {"bytes":>9} ' + ' '.join(f'{v:>13}' for v in variants))
for name in data_sets:
    print(f'{name:20} {sizes[name]:9d} ' +
          ' '.join(f'{median[(name, v)]:13.3f}' for v in variants))
print()
def ratio(a, b):
    return median[a] / median[b]
def pair_ratio(a, b):
    """The median of the rounds' ratios, a over b in the same round, with their quartiles."""
    ratios = [x / y for x, y in zip(times[a], times[b])]
    quartiles = statistics.quantiles(ratios, n=4) if len(ratios) > 1 else ratios * 2
    return statistics.median(ratios), quartiles[0], quartiles[-1]
s, c, n = 'settles (example)', 'cycle of 5', 'never repeats'
print(f'settled run / I/O floor            {ratio((s, "program"), (s, "I/O floor")):6.2f}   (target <= 1.3)')
print(f'cycling run / I/O floor            {ratio((c, "program"), (c, "I/O floor")):6.2f}   (target <= 1.5)')
never = pair_ratio((n, 'program'), (n, 'naive port'))
print(f'never-repeating run / naive port   {never[0]:6.2f}   (target <= 0.7; median of the rounds\' '
      f'ratios, quartiles {never[1]:.2f}-{never[2]:.2f})')
print(f'shortcuts off / naive port, settled {ratio((s, "shortcuts off"), (s, "naive port")):5.2f}')
print(f'naive port / program, settled      {ratio((s, "naive port"), (s, "program")):6.2f}')
if baseline:
    print(f'other = {baseline}')
    other = pair_ratio((n, 'other'), (n, 'naive port'))
    print(f'other never-repeating / naive port {other[0]:6.2f}   (quartiles {other[1]:.2f}-{other[2]:.2f})')
    for name in data_sets:
        mid, low, high = pair_ratio((name, 'program'), (name, 'other'))
        print(f'program / other, {name:18} {mid:6.2f}   (quartiles {low:.2f}-{high:.2f})')
print()

# Start-to-exit, in groups of single runs.
def file_system(path):
    out = subprocess.run(['findmnt', '-n', '-o', 'FSTYPE', '--target', path],
                         capture_output=True, text=True)
    return (out.stdout.split() or ['?'])[-1]

example = data_sets['settles (example)'].format(n=8)
places = [write_dados(os.path.join(work, 'start'), example)]
memory = None
if os.path.isdir('/dev/shm') and os.access('/dev/shm', os.W_OK):
    memory = tempfile.mkdtemp(dir='/dev/shm')
    places.append(write_dados(os.path.join(memory, 'start'), example))
starts = {'program': [program], 'trivial': [trivial], 'I/O floor': [floor, '583']}
if baseline:
    starts['other'] = [baseline]
pairs = 100 * rounds
print(f'start-to-exit, niter = 8 on the example, {pairs} alternating groups: median ms a run; '
      'ratios are medians of the groups\' ratios')
if baseline:
    print(f'other = {baseline}')
columns = list(starts) + ['program/trivial'] + (['other/trivial'] if baseline else []) + \
    ['program/floor']
print(f'{"where":34} ' + ' '.join(f'{c:>15}' for c in columns))
target_lines = []
for place in places:
    for fresh in (False, True):
        t = alternating_pairs(starts, place, pairs, fresh)
        where = f'{file_system(place)}, {"no saida.txt" if fresh else "saida.txt there"}'
        figures = [statistics.median(t[v]) * 1e3 for v in starts]
        figures.append(median_ratio(t, 'program', 'trivial'))
        if baseline:
            figures.append(median_ratio(t, 'other', 'trivial'))
        figures.append(median_ratio(t, 'program', 'I/O floor'))
        print(f'{where:34} ' + ' '.join(f'{f:15.3f}' for f in figures))
        q1, _, q3 = statistics.quantiles(
            [x / y for x, y in zip(t['program'], t['trivial'])], n=4)
        target_lines.append(f'start-to-exit, niter = 8 / trivial, {where:24} '
                            f'{median_ratio(t, "program", "trivial"):6.2f}   (target <= 1.2; '
                            f'quartiles of the groups {q1:.2f}-{q3:.2f})')
print('\n'.join(target_lines))
if memory:
    shutil.rmtree(memory)
print()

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
