#!/usr/bin/env bash
# The aarch64 build under qemu-aarch64 beside the native builds, every figure a ratio of two
# medians measured in the same run, the variants alternating round by round:
#   - start-to-exit for niter = 8 on the example;
#   - whole runs with niter = 1000000 on the data sets of bench/run.sh (settles, a cycle of
#     five values, one that keeps changing);
# each for the native x87 build (the baseline), the native build with the software core
# (build-soft) and the aarch64 build (build-aarch64) under qemu-aarch64. Before timing, each
# data set's saida.txt is compared between the three.
# Usage: bench/aarch64_run.sh [rounds, default 3]   (tools/aarch64_check.sh builds the aarch64
# program; the presets default and soft build the native ones)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-3}
for b in build build-soft build-aarch64; do
    [ -x "$top/$b/principal03" ] || { echo "missing $top/$b/principal03"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

BENCH_DIR="$top/bench" python3 - "$top" "$work" "$rounds" <<'PY'
import os, statistics, sys, time

top, work, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
env = dict(os.environ, COMSPEC='/nonexistent-interpreter')
variants = {
    'x87 (native)': [f'{top}/build/principal03'],
    'software core (native)': [f'{top}/build-soft/principal03'],
    'aarch64 under qemu': ['/usr/bin/qemu-aarch64', f'{top}/build-aarch64/principal03'],
}
sys.path.insert(0, os.environ['BENCH_DIR'])
from data_sets import data_sets

def run(argv, cwd):
    old = os.getcwd()
    os.chdir(cwd)
    try:
        start = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, env, file_actions=[
            (os.POSIX_SPAWN_OPEN, 1, '/dev/null', os.O_WRONLY, 0),
            (os.POSIX_SPAWN_OPEN, 2, '/dev/null', os.O_WRONLY, 0)])
        _, status = os.waitpid(pid, 0)
        elapsed = time.perf_counter() - start
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit(f'{argv} failed in {cwd}')
        return elapsed
    finally:
        os.chdir(old)

def case(name, niter, times):
    dirs = {}
    for v in variants:
        d = os.path.join(work, f'{abs(hash((name, niter, v)))}')
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, 'dados.txt'), 'w', newline='') as f:
            f.write(data_sets[name].format(n=niter))
        dirs[v] = d
    medians = {}
    samples = {v: [] for v in variants}
    for _ in range(rounds):
        for v in variants:
            start = time.perf_counter()
            for _ in range(times):
                run(variants[v], dirs[v])
            samples[v].append((time.perf_counter() - start) / times)
    for v in variants:
        medians[v] = statistics.median(samples[v])
    outputs = {v: open(os.path.join(dirs[v], 'saida.txt'), 'rb').read() for v in variants}
    base = 'x87 (native)'
    same_soft = outputs['software core (native)'] == outputs['aarch64 under qemu']
    same_x87 = outputs[base] == outputs['aarch64 under qemu']
    print(f'{name}, niter {niter}: x87 native {medians[base]*1000:.1f} ms; ' + '; '.join(
        f'{v} {medians[v]*1000:.1f} ms = {medians[v]/medians[base]:.1f}x' for v in variants
        if v != base) + f'; saida.txt aarch64 = software native: {same_soft}, = x87: {same_x87}')

case('settles (example)', 8, 20)
for name in data_sets:
    case(name, 1000000, 1)
PY
