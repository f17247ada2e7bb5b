#!/usr/bin/env bash
# principal03-map end to end against principal03-batch alone on the same grid, in one run:
# a 1000 x 1000 map at niter 60 of the eight-iteration example's constants (the map's
# default square around its start, drawn to PNG) and the batch on the very same points
# (--grid, every core, its lines thrown away), rounds alternating. For each, the wall time
# and the peak memory (the process's maximum resident set, as /usr/bin/time -v tells it);
# the medians of the rounds, their spread, and the map's ratio to the batch.
# Usage: bench/map_vs_batch.sh [build directory, default build] [rounds, default 5]
#        [points along each axis, default 1000]
# MAP_BEFORE=PATH adds another principal03-map (an older one, say) to the same rounds;
# MAP_BEFORE_BUILD=DIR has it run the principal03 (and so the library) of that build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$top/build}")
rounds=${2:-5}
points=${3:-1000}
cmake --build "$build" -j"$(nproc)" --target principal03 principal03-batch principal03_shared \
    >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

PYTHONPATH="$top/bench" /usr/bin/python3 - "$build" "$work" "$rounds" "$points" "$top" <<'PY'
import os, statistics, subprocess, sys, time

from harness import env

build, work, rounds, points, top = sys.argv[1], sys.argv[2], int(sys.argv[3]), \
    int(sys.argv[4]), sys.argv[5]
jobs = len(os.sched_getaffinity(0))
dados = os.path.join(work, 'dados.txt')
with open(dados, 'w') as f:
    f.write('1\n2\n0.125\n0.25\n60\n0.001\n')
# The map's default square around (0.125, 0.25): half a unit each way. Its points go by
# rows of x1 from the lowest x2 up; the batch's first --grid varies slowest.
commands = {
    'principal03-map': [f'{top}/tools/principal03-map', dados, os.path.join(work, 'map.png'),
                        '--points', str(points), '--force', '--program',
                        f'{build}/principal03'],
    'principal03-batch': [f'{build}/principal03-batch', '--jobs', str(jobs),
                          '--grid', f'x2=-0.25:0.75:{points}',
                          '--grid', f'x1=-0.375:0.625:{points}',
                          '--set', 'c1=1', '--set', 'c2=2', '--set', 'niter=60',
                          '--set', 'delta=0.001'],
}
if os.environ.get('MAP_BEFORE'):
    before_build = os.path.realpath(os.environ.get('MAP_BEFORE_BUILD') or build)
    commands['principal03-map before'] = [os.environ['MAP_BEFORE']] + \
        commands['principal03-map'][1:-1] + [f'{before_build}/principal03']


def measure(argv):
    """(wall seconds, peak resident memory in MB) of one run."""
    started = time.perf_counter()
    child = subprocess.Popen(argv, cwd=work, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - started
    error = child.stderr.read()
    child.stderr.close()
    # 1: the batch's status when a point's run failed.
    if os.waitstatus_to_exitcode(status) not in (0, 1):
        sys.exit(f'{argv[0]} ended with status {status}: {error.decode(errors="replace")}')
    return wall, usage.ru_maxrss / 1024


samples = {name: [] for name in commands}
for _ in range(rounds):
    for name, argv in commands.items():
        samples[name].append(measure(argv))

print(f'{points} x {points} points at niter 60 on {jobs} cores, median of {rounds} '
      f'alternating rounds (min-max):')
medians = {}
for name, runs in samples.items():
    walls, peaks = [w for w, _ in runs], [m for _, m in runs]
    medians[name] = statistics.median(walls), statistics.median(peaks)
    print(f'  {name:22} {medians[name][0]:6.2f} s wall ({min(walls):.2f}-{max(walls):.2f}), '
          f'peak {medians[name][1]:6.1f} MB ({min(peaks):.1f}-{max(peaks):.1f})')
ratios = [m[0] / b[0] for m, b in zip(samples['principal03-map'], samples['principal03-batch'])]
ratio = medians['principal03-map'][0] / medians['principal03-batch'][0]
print(f'  the map against the batch: {ratio:.2f} times its wall time (round by round {min(ratios):.2f}-{max(ratios):.2f}), '
      f'peak {medians["principal03-map"][1]:.0f} MB')
PY
