#!/usr/bin/env bash
# Where principal03-batch --jobs 1 spends its processor time on the niter-60 grid of
# starting points over the map's default square (the cases of bench/side_by_side.sh,
# 400 x 250 points): perf's samples of self time, by function and by the part of the
# program the function belongs to. Needs perf (Debian's linux-perf) and leave to sample
# (kernel.perf_event_paranoid at most 2 samples the user's own processes).
# Usage: bench/profile_batch.sh [build directory, default build-release] [top, default 20]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$top/build-release}")
shown=${2:-20}
command -v perf >/dev/null || { echo "profile_batch.sh: perf is not installed" >&2; exit 1; }
cmake --build "$build" -j"$(nproc)" --target principal03-batch >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work/cases.txt" <<'PY'
import sys

def grid(low, high, n):
    return [low + (high - low) * i / (n - 1) for i in range(n)]

with open(sys.argv[1], 'w') as f:
    for x2 in grid(-0.25, 0.75, 250):
        for x1 in grid(-0.375, 0.625, 400):
            f.write(f'1 2 {x1!r} {x2!r} 60 0.001\n')
PY

# The kernel's call chains too (not the program's, which has no frame pointers), to tell
# what the kernel's share is spent on.
COMSPEC=/nonexistent-interpreter perf record -q -F 4999 -g --kernel-callchains \
    -o "$work/perf.data" \
    "$build/principal03-batch" --jobs 1 <"$work/cases.txt" >"$work/out.txt" 2>/dev/null
perf report -i "$work/perf.data" --no-children --sort sym --stdio -g none -t $'\t' 2>/dev/null |
    grep -v '^#' | grep -v '^$' >"$work/symbols.txt"
perf script -i "$work/perf.data" -F tid,ip,sym 2>/dev/null >"$work/chains.txt"

/usr/bin/python3 - "$work/symbols.txt" "$work/out.txt" "$shown" "$work/chains.txt" <<'PY'
import collections, re, sys

symbols, out, shown, chains = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
# Each function's part of the program, by its name; the first pattern that matches.
parts = [
    ('lanes: residuals, filter, Jacobian, sweeps', r'in_lanes|fused_sweeps|run_cases|lane'),
    ('x87 power routine', r'x87_powers?_real_two|powers_in_power_word|product_as_the_core_rounds'),
    ('one case at a time (redone lanes, lone cases)', r'residuals_by_flags|fused_products|sweeps_by|'
                                   r'newton|gauss_seidel|jacobiana|funcoes|power_filter'),
    ('repeat watch and verdict', r'watch|same_field|surely_different|may_repeat|analyse|'
                                 r'describe_run|find_repeat|verdict'),
    ('rendering the lines', r'decimal_digits|render|digits_of|report_line|'
                            r'result_line|big_number'),
    ('reading the cases', r'read_field|convert_real|convert_field|short_decimal|rounded|'
                          r'nearest_double_bits|round_small_quotient|value_scanner|'
                          r'read_case_line|case_line|set_value|read_inputs'),
    ('the batch engine', r'batch::|output_format|write_done|submit'),
    ('floating-point environment', r'fesetenv|fegetenv|control_word|mxcsr'),
    ('C library', r'^__|malloc|free|memc|memmove|strlen|_int_'),
]
tally, rows = collections.Counter(), []
for line in open(symbols):
    fields = line.rstrip('\n').split('\t')
    if len(fields) < 2:
        continue
    share = float(fields[0].strip().rstrip('%'))
    name = re.sub(r'^\[[.k]\]\s*', '', fields[1].strip())
    kernel = fields[1].strip().startswith('[k]')
    part = 'kernel' if kernel else next(
        (label for label, pattern in parts if re.search(pattern, name)), 'other')
    tally[part] += share
    rows.append((share, name, part))
outcomes = collections.Counter(line.split('\t')[1] for line in open(out) if '\t' in line)
print(f'principal03-batch --jobs 1, {sum(outcomes.values())} cases: ' +
      ', '.join(f'{n} {word}' for word, n in outcomes.most_common()))
print('self time by part of the program:')
for part, share in tally.most_common():
    print(f'  {share:6.2f} %  {part}')
# The kernel's samples by what brought the program there, from their call chains: a
# sample is a line with the thread, then its kernel frames, if any, one a line.
causes = [
    ('floating-point traps and their signals', r'exc_coprocessor_error|math_error|force_sig|'
                                               r'setup_rt_frame|do_signal|get_signal|'
                                               r'sigreturn'),
    ('page faults', r'exc_page_fault'),
    ('futex (threads waiting and waking)', r'sys_futex'),
    ('signal mask and actions', r'sys_rt_sigprocmask|sys_rt_sigaction'),
    ('reads and writes', r'ksys_read|ksys_write|sys_read|sys_write'),
    ('other system calls', r'do_syscall_64'),
]
samples, kernel = 0, collections.Counter()
frames = []
def settle():
    if frames:
        text = ' '.join(frames)
        kernel[next((label for label, pattern in causes if re.search(pattern, text)),
                    'other (interrupts, scheduling)')] += 1
for line in open(chains):
    if line.startswith('\t'):
        frames.append(line.split()[-1])
    elif line.strip():
        settle()
        frames = []
        samples += 1
settle()
if samples:
    print('kernel samples by cause, of all samples:')
    for cause, n in kernel.most_common():
        print(f'  {100 * n / samples:6.2f} %  {cause}')
print(f'the {shown} functions with the most self time:')
for share, name, part in rows[:shown]:
    print(f'  {share:6.2f} %  {name[:60]:60}  ({part})')
PY
