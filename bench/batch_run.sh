#!/usr/bin/env bash
# principal03-batch against one principal03 process per case, in one run, on two case
# sets: the eight-iteration example, and the points of a niter-60 map grid (c1 = 1, c2 = 2,
# delta = 0.001, the map's default square around the example's start). For each, the
# processor time (user + system, of the process or processes themselves) per case of
# principal03 started once per case in a folder of its own, and of principal03-batch with
# every core, rounds alternating; each figure the median of the rounds, and their ratio.
# Then a 1000 x 1000 map at niter 60 timed end to end (tools/principal03-map, to PNG).
# Usage: bench/batch_run.sh [build directory, default build] [rounds, default 5]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$top/build}")
rounds=${2:-5}
cmake --build "$build" -j"$(nproc)" --target principal03 principal03-batch >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

PYTHONPATH="$top/bench" python3 - "$build" "$work" "$rounds" "$top" <<'PY'
import os, statistics, subprocess, sys, time

from harness import env, processor_time

build, work, rounds, top = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
program, batch = f'{build}/principal03', f'{build}/principal03-batch'

def cpu_of(argv, cwd, stdin=None):
    return processor_time(argv, cwd, stdin, statuses=(0, 1))  # 1: a point's failure report

def grid(n):
    xs1 = [-0.375 + i / (n - 1) for i in range(n)]
    xs2 = [-0.25 + i / (n - 1) for i in range(n)]
    return [f'1 2 {x1!r} {x2!r} 60 0.001' for x2 in xs2 for x1 in xs1]

# Each set: the cases the batch gets and the ones run one process each (a sample of them:
# a process a case costs a thousand times more).
sets = {
    'eight-iteration example': (['1 2 0.125 0.25 8 0.001'] * 200000,
                                ['1 2 0.125 0.25 8 0.001'] * 400),
    'niter-60 map grid': (grid(300), grid(20)),
}

def per_process(cases):
    total = 0.0
    for i, case in enumerate(cases):
        d = os.path.join(work, 'case%d' % i)
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, 'dados.txt'), 'w') as f:
            f.write('\n'.join(case.split()) + '\n')
        total += cpu_of([program], d)
    return total / len(cases)

def per_batch(cases):
    path = os.path.join(work, 'cases.txt')
    with open(path, 'w') as f:
        f.write('\n'.join(cases) + '\n')
    with open(path) as f:
        return cpu_of([batch], work, stdin=f) / len(cases)

print(f'processor time per case, median of {rounds} alternating rounds:')
for name, (many, sample) in sets.items():
    process, batched = [], []
    for _ in range(rounds):
        process.append(per_process(sample))
        batched.append(per_batch(many))
    p, b = statistics.median(process), statistics.median(batched)
    print(f'  {name:24} one process a case {p * 1e6:9.1f} us ({len(sample)} cases), '
          f'principal03-batch {b * 1e6:7.2f} us ({len(many)} cases): {p / b:6.0f} times less')

# The whole map: reading the data, the library's million cases, the picture.
dados = os.path.join(work, 'dados60.txt')
with open(dados, 'w') as f:
    f.write('1\n2\n0.125\n0.25\n60\n0.001\n')
start = time.perf_counter()
before = os.times()
run = subprocess.run([f'{top}/tools/principal03-map', dados, os.path.join(work, 'map.png'),
                      '--points', '1000', '--force', '--program', program],
                     capture_output=True, text=True, env=env)
wall = time.perf_counter() - start
after = os.times()
if run.returncode != 0:
    sys.exit(run.stderr)
cpu = (after.children_user - before.children_user) + (after.children_system -
                                                        before.children_system)
print(f'1000 x 1000 map at niter 60, end to end: {wall:.1f} s wall, {cpu:.1f} s processor '
      f'on {len(os.sched_getaffinity(0))} cores')
print('  ' + run.stdout.strip().replace('\n', '\n  '))
PY
