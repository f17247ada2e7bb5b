#!/usr/bin/env bash
# The start-up cost of the hardening the Debian package carries (full RELRO, BIND_NOW,
# _FORTIFY_SOURCE=2; cmake/hardening.cmake): the program built twice in Release, with and
# without it (PRINCIPAL03_HARDENING), each run start to exit on the example with niter = 8
# (what a user's run of the shipped example costs), the two alternating round by round; the
# figure is the median of the rounds' ratios (and the ratio of the medians), measured in
# this run. Before timing, both builds
# must write the same saida.txt, and the dynamic section must show the difference
# (BIND_NOW only in the hardened one).
# Usage: bench/hardening.sh [rounds, default 31] [runs a round, default 200]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-31}
runs=${2:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for variant in hardened:ON plain:OFF; do
    name=${variant%%:*}
    cmake -S "$top" -B "$work/$name" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DPRINCIPAL03_HARDENING="${variant#*:}" >/dev/null
    cmake --build "$work/$name" -j"$(nproc)" --target principal03 >/dev/null
done
readelf -d "$work/hardened/principal03" | grep -q BIND_NOW ||
    { echo "the hardened build is not bound at start"; exit 1; }
readelf -d "$work/plain/principal03" | grep -q BIND_NOW &&
    { echo "the plain build is bound at start too: nothing to compare"; exit 1; }

PYTHONPATH="$top/bench" python3 - "$work" "$rounds" "$runs" "$top/examples/eight_iterations/dados.txt" <<'PY'
import os, shutil, statistics, sys

from harness import wall_time

work, rounds, runs, dados = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
programs = {name: f'{work}/{name}/principal03' for name in ('hardened', 'plain')}
dirs = {}
for name in programs:
    dirs[name] = os.path.join(work, f'run-{name}')
    os.makedirs(dirs[name])
    shutil.copy(dados, dirs[name])

def run(name, times):
    return wall_time([programs[name]], dirs[name], times) / times

for name in programs:
    run(name, 1)
saida = {name: open(os.path.join(dirs[name], 'saida.txt'), 'rb').read() for name in programs}
if saida['hardened'] != saida['plain']:
    sys.exit('the hardened and plain builds write different results')

times = {name: [] for name in programs}
for r in range(rounds):
    for name in (('hardened', 'plain') if r % 2 == 0 else ('plain', 'hardened')):
        times[name].append(run(name, runs))
median = {name: statistics.median(v) for name, v in times.items()}
# Each round's own ratio, the two builds timed back to back: a shared machine's drift in
# speed cancels in it.
ratios = sorted(h / p for h, p in zip(times['hardened'], times['plain']))
print(f'start-to-exit, niter = 8, {rounds} alternating rounds of {runs} runs')
for name in programs:
    print(f'  {name:9} median {median[name] * 1e3:.3f} ms a run '
          f'(rounds from {min(times[name]) * 1e3:.3f} to {max(times[name]) * 1e3:.3f} ms)')
print(f'hardened / plain, median of the rounds\' ratios   {statistics.median(ratios):.3f}   '
      f'(from {ratios[0]:.3f} to {ratios[-1]:.3f}; taken when below 1.05)')
print(f'hardened / plain, ratio of the medians          {median["hardened"] / median["plain"]:.3f}')
PY
