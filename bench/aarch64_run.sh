#!/usr/bin/env bash
# The aarch64 build under qemu-aarch64 beside the native builds, every figure a ratio of two
# medians measured in the same run, the variants alternating round by round:
#   - start-to-exit for niter = 8 on the example;
#   - whole runs with niter = 1000000 on the data sets of bench/run.sh (settles, a cycle of
#     five values, one that keeps changing);
# each for the native x87 build (the baseline), the native build with the software core
# (build-soft) and the aarch64 build (build-aarch64) under qemu-aarch64. After timing, each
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

PYTHONPATH="$top/bench" python3 - "$top" "$work" "$rounds" <<'PY'
import sys
from harness import builds_side_by_side

top, work, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
builds_side_by_side({
    'x87 (native)': [f'{top}/build/principal03'],
    'software core (native)': [f'{top}/build-soft/principal03'],
    'aarch64 under qemu': ['/usr/bin/qemu-aarch64', f'{top}/build-aarch64/principal03'],
}, 'aarch64', work, rounds)
PY
