#!/usr/bin/env bash
# principal03-batch --jobs 1 beside what a user who does not need the exact digits would
# run, all on the same cases in one run: the points of a niter-60 grid of starting points
# over the map's default square around the example's start (c1 = 1, c2 = 2, delta = 0.001;
# 400 x 250 points, x1 from -0.375 to 0.625, x2 from -0.25 to 0.75). Each is the processor
# time (user + system) of its whole process per case, the median of alternating rounds,
# and its ratio to principal03-batch:
#   - plain double, the scalar C++ loop of the same algorithm (-O3 -march=native);
#   - plain double, 32 cases in AVX2 lanes (the same, GCC's vector types, kept to AVX2);
#   - the same at AVX-512's width, where the processor has it (not a target's yardstick:
#     the project's lanes are AVX2);
#   - NumPy over the whole grid at once;
#   - scipy.optimize.fsolve, case by case (when SciPy is installed: python3-scipy);
#   - the core's own many-case call (run_cases, cases in AVX2 lanes where the processor has
#     them) and run_newton a case, from bench/lanes_cases: with every line rendered as
#     saida.txt has it, and with only the last iterate kept (the arithmetic alone).
# With a second build directory (another tree's, say main's), its principal03-batch and its
# run_cases rows run in the same rounds, alternating with this build's, marked "baseline".
# Usage: bench/side_by_side.sh [build directory, default build] [rounds, default 3]
#                              [baseline build directory]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$top/build}")
rounds=${2:-3}
baseline=${3:+$(realpath "$3")}
cmake --build "$build" -j"$(nproc)" --target principal03-batch plain_double plain_double_wide lanes_cases >/dev/null
if [ -n "$baseline" ]; then
    cmake --build "$baseline" -j"$(nproc)" --target principal03-batch lanes_cases >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Debian's interpreter, where its NumPy and SciPy are.
python=/usr/bin/python3
[ -x "$python" ] || python=python3

"$python" - "$build" "$work" "$rounds" "$top" "$python" "$baseline" <<'PY'
import os, statistics, subprocess, sys

build, work, rounds, top, python, baseline = sys.argv[1:7]
rounds = int(rounds)
env = dict(os.environ, COMSPEC='/nonexistent-interpreter')

def grid(low, high, n):
    return [low + (high - low) * i / (n - 1) for i in range(n)]

cases = os.path.join(work, 'cases.txt')
with open(cases, 'w') as f:
    for x2 in grid(-0.25, 0.75, 250):
        for x1 in grid(-0.375, 0.625, 400):
            f.write('%.17g %.17g %.17g %.17g %d %.17g\n' % (1, 2, x1, x2, 60, 0.001))
count = 400 * 250

def cpu_of(argv):
    """Processor time of one child reading the cases, started and waited for."""
    with open(cases) as stdin:
        child = subprocess.Popen(argv, cwd=work, env=env, stdin=stdin,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(child.pid, 0)
        err = child.stderr.read()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f'{argv} ended with status {status}: {err.decode(errors="replace")}')
    return usage.ru_utime + usage.ru_stime

solvers = f'{top}/bench/python_solvers.py'
entries = [
    ('principal03-batch --jobs 1', [f'{build}/principal03-batch', '--jobs', '1']),
    ('run_newton a case, lines rendered', [f'{build}/bench/lanes_cases', 'one-by-one', 'bytes']),
    ('run_cases in lanes, lines rendered', [f'{build}/bench/lanes_cases', 'lanes', 'bytes']),
    ('run_cases in lanes, last iterates only', [f'{build}/bench/lanes_cases', 'lanes', 'iterates']),
]
if baseline:
    entries += [
        ('baseline: principal03-batch --jobs 1', [f'{baseline}/principal03-batch', '--jobs', '1']),
        ('baseline: run_cases, last iterates only',
         [f'{baseline}/bench/lanes_cases', 'lanes', 'iterates']),
    ]
entries += [
    ('plain double, scalar C++ loop', [f'{build}/bench/plain_double', 'scalar']),
    ('plain double, 32 cases in AVX2 lanes', [f'{build}/bench/plain_double', 'lanes']),
]
with open('/proc/cpuinfo') as f:
    if ' avx512f' in f.read():
        entries.append(('plain double, 32 cases in AVX-512 lanes',
                        [f'{build}/bench/plain_double_wide', 'lanes']))
have = lambda module: subprocess.run([python, '-c', f'import {module}'],
                                     capture_output=True).returncode == 0
if have('numpy'):
    entries.append(('NumPy over the whole grid', [python, solvers, 'numpy', cases]))
else:
    print('NumPy is not installed (python3-numpy): left out')
if have('scipy'):
    entries.append(('scipy.optimize.fsolve a case', [python, solvers, 'fsolve', cases]))
else:
    print('SciPy is not installed (python3-scipy): left out')

times = {name: [] for name, _ in entries}
for _ in range(rounds):
    for name, argv in entries:
        times[name].append(cpu_of(argv) / count)

print(f'{count} cases, niter 60; processor time per case, median (and range) of {rounds} '
      'alternating rounds:')
base = statistics.median(times[entries[0][0]])
for name, _ in entries:
    t = statistics.median(times[name])
    how = 'the project' if name == entries[0][0] else (
        f'{base / t:5.2f} times less than the project' if t < base else
        f'{t / base:5.2f} times more than the project')
    spread = f'({min(times[name]) * 1e6:.2f}-{max(times[name]) * 1e6:.2f})'
    print(f'  {name:40} {t * 1e6:8.2f} us {spread:>15}   {how}')
PY
