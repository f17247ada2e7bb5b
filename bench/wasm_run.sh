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

PYTHONPATH="$top/bench" python3 - "$top" "$work" "$rounds" "$node" <<'PY'
import sys
from harness import builds_side_by_side

top, work, rounds, node = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
builds_side_by_side({
    'x87 (native)': [f'{top}/build/principal03'],
    'software core (native)': [f'{top}/build-soft/principal03'],
    'WebAssembly under node': [node, f'{top}/build-wasm/principal03.js'],
}, 'wasm', work, rounds)
PY
