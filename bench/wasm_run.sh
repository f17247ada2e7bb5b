#!/usr/bin/env bash
# The WebAssembly build under node beside the native builds, every figure a ratio of two
# medians measured in the same run, the variants alternating round by round:
#   - start-to-exit for niter = 8 on the example;
#   - whole runs with niter = 1000000 on the data sets of bench/run.sh (settles, a cycle of
#     five values, one that keeps changing);
# each for the native x87 build (the baseline), the native build with the software core
# (build-soft) and the WebAssembly build (build-wasm, the program for node with the machine's
# own files) under node. After timing, each data set's saida.txt is compared between the
# three.
# Usage: bench/wasm_run.sh [rounds, default 3]   (the presets default, soft and wasm build the
# three programs)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-3}
for p in build/principal03 build-soft/principal03 build-wasm/principal03.js; do
    [ -f "$top/$p" ] || { echo "missing $top/$p"; exit 1; }
done
node=$(command -v node) || { echo "node is not installed"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

BENCH_DIR="$top/bench" python3 - "$top" "$work" "$rounds" "$node" <<'PY'
import os, statistics, sys, time

top, work, rounds, node = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
env = dict(os.environ, COMSPEC='/nonexistent-interpreter')
variants = {
    'x87 (native)': [f'{top}/build/principal03'],
    'software core (native)': [f'{top}/build-soft/principal03'],
    'WebAssembly under node': [node, f'{top}/build-wasm/principal03.js'],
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
    same_soft = outputs['software core (native)'] == outputs['WebAssembly under node']
    same_x87 = outputs[base] == outputs['WebAssembly under node']
    print(f'{name}, niter {niter}: x87 native {medians[base]*1000:.1f} ms; ' + '; '.join(
        f'{v} {medians[v]*1000:.1f} ms = {medians[v]/medians[base]:.1f}x' for v in variants
        if v != base) + f'; saida.txt wasm = software native: {same_soft}, = x87: {same_x87}')

case('settles (example)', 8, 20)
for name in data_sets:
    case(name, 1000000, 1)
PY
