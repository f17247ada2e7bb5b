"""The timing every benchmark script shares: a program started as a plain shell would start
it, in a folder of its own, with no interpreter for the editor command and its output
thrown away, timed by the wall clock or by its processor time; and the side-by-side run of
builds that bench/aarch64_run.sh and bench/wasm_run.sh make."""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from data_sets import data_sets  # noqa: E402

# No editor opens: the command interpreter the program starts is one that is not there.
env = dict(os.environ, COMSPEC='/nonexistent-interpreter')


def write_dados(directory, text):
    """A folder holding dados.txt with the text, created when missing."""
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, 'dados.txt'), 'w', newline='') as f:
        f.write(text)
    return directory


def read_saida(directory):
    with open(os.path.join(directory, 'saida.txt'), 'rb') as f:
        return f.read()


def spawn(argv):
    return os.posix_spawn(argv[0], argv, env, file_actions=[
        (os.POSIX_SPAWN_OPEN, 1, '/dev/null', os.O_WRONLY, 0),
        (os.POSIX_SPAWN_OPEN, 2, '/dev/null', os.O_WRONLY, 0)])


def wall_time(argv, cwd, times=1):
    """Wall time of `times` runs in a row in cwd, each started and waited for; a run that
    does not end with status 0 ends the benchmark."""
    old = os.getcwd()
    os.chdir(cwd)
    try:
        start = time.perf_counter()
        for _ in range(times):
            _, status = os.waitpid(spawn(argv), 0)
            if os.waitstatus_to_exitcode(status) != 0:
                sys.exit(f'{argv} failed in {cwd}')
        return time.perf_counter() - start
    finally:
        os.chdir(old)


def alternating_pairs(variants, cwd, pairs, fresh=False):
    """Start-to-exit times of single runs in cwd: `variants` (names and command lines) run
    one after the other `pairs` times, the order reversed every other time so that neither
    always runs first. With `fresh`, saida.txt is removed before every run, outside the
    timed part. Returns each variant's times, the i-th of each from the same group."""
    times = {name: [] for name in variants}
    names = list(variants)
    for i in range(pairs):
        for name in (names if i % 2 == 0 else names[::-1]):
            if fresh:
                try:
                    os.unlink(os.path.join(cwd, 'saida.txt'))
                except FileNotFoundError:
                    pass
            times[name].append(wall_time(variants[name], cwd))
    return times


def median_ratio(times, a, b):
    """The median over the groups of a's time over b's in the same group."""
    return statistics.median(x / y for x, y in zip(times[a], times[b]))


def processor_time(argv, cwd, stdin=None, statuses=(0,)):
    """Processor time (user and system) of one run in cwd, started and waited for."""
    child = subprocess.Popen(argv, cwd=cwd, env=env, stdin=stdin,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    if os.waitstatus_to_exitcode(status) not in statuses:
        sys.exit(f'{argv[0]} ended with status {status}')
    return usage.ru_utime + usage.ru_stime


def builds_side_by_side(variants, short_name, work, rounds):
    """Times each build of `variants` (a name and its command line; the first is the
    baseline, the last the build under test, named `short_name` in the comparison of its
    saida.txt) on the example with niter = 8 and on every data set with niter = 1000000,
    the variants alternating round by round, and prints each case's medians and ratios."""
    base, tested = next(iter(variants)), list(variants)[-1]

    def case(name, niter, times):
        dirs = {v: write_dados(os.path.join(work, f'{abs(hash((name, niter, v)))}'),
                               data_sets[name].format(n=niter)) for v in variants}
        samples = {v: [] for v in variants}
        for _ in range(rounds):
            for v in variants:
                samples[v].append(wall_time(variants[v], dirs[v], times) / times)
        medians = {v: statistics.median(samples[v]) for v in variants}
        outputs = {v: read_saida(dirs[v]) for v in variants}
        same_soft = outputs['software core (native)'] == outputs[tested]
        same_x87 = outputs[base] == outputs[tested]
        print(f'{name}, niter {niter}: {base.replace(" (native)", " native")} '
              f'{medians[base]*1000:.1f} ms; ' + '; '.join(
                  f'{v} {medians[v]*1000:.1f} ms = {medians[v]/medians[base]:.1f}x'
                  for v in variants if v != base) +
              f'; saida.txt {short_name} = software native: {same_soft}, = x87: {same_x87}')

    case('settles (example)', 8, 20)
    for name in data_sets:
        case(name, 1000000, 1)
