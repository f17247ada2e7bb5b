"""What `principal03 --check` says a run would do, against the real run, over random data.

Each data file is checked, then run for real in the same fresh directory. The prediction's
line and byte count, its outcome (complete, or the report with the iteration it stops in),
where the lines settle or cycle and its last line must all be what the run's saida.txt and
report show; the settling and cycling are found here from the file itself. The data mix
ordinary starts with starts on and near the singular lines, zero components and deltas,
deltas too small to move a component and huge starts, so that every outcome is met.
Usage: check_prediction_test.py PROGRAM [CASES [SEED]]
"""

import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

PROGRAM = os.path.abspath(sys.argv[1])
CASES = int(sys.argv[2]) if len(sys.argv) > 2 else 1200
SEED = int(sys.argv[3]) if len(sys.argv) > 3 else 20261218
LONGEST_CYCLE = 1024

SIZE = re.compile(r"^  saida\.txt would get (\d+) lines?, (\d+) bytes: .*; exit status (\d)\.$",
                  re.M)
STOP = re.compile(r"^  The run would stop in iteration (\d+), [^\n]*\n    run-time error "
                  r"([FM]\d{4}): ", re.M)
SETTLE = re.compile(r"^  The lines settle from iteration (\d+) on", re.M)
CYCLE = re.compile(r"^  The lines run through a cycle of (\d+) from iteration (\d+) on", re.M)
NEITHER = re.compile(r"^  The lines neither settle nor run through a cycle", re.M)
LAST = re.compile(r"^  The last line: X\(1\) = (\S+), X\(2\) = (\S+)\.$", re.M)
REPORT = re.compile(rb"run-time error ([FM]\d{4}): ")


def random_data(rng):
    """Six values and the kind of start they make."""
    c1, c2 = rng.uniform(0.05, 3), rng.uniform(0.05, 3)
    x1, x2 = rng.uniform(-1, 1), rng.uniform(-1, 1)
    niter = rng.choice([rng.randint(-2, 3), rng.randint(1, 40), rng.randint(1, 40),
                        rng.randint(40, 400), rng.randint(400, 3000)])
    delta = 10 ** rng.uniform(-9, -2)
    kind = rng.choice(["ordinary"] * 6 + ["singular", "near singular", "minus one", "zero",
                                          "zero delta", "tiny delta", "huge", "near root"])
    if kind == "singular":
        x1 = rng.choice([0.25, 0.125, 0.375, -0.5, 1.0])
        x2 = 0.5 - x1
    elif kind == "near singular":
        x2 = 0.5 - x1 + rng.choice([1, -1]) * 10 ** rng.uniform(-16, -3)
    elif kind == "minus one":
        x1 = rng.choice([-0.5, -0.25, 0.5, -2.0])
        x2 = -1 - x1
    elif kind == "zero":
        if rng.random() < 0.5:
            x1 = 0.0
        else:
            x2 = 0.0
    elif kind == "zero delta":
        delta = 0.0
    elif kind == "tiny delta":
        delta = 10 ** rng.uniform(-22, -16)
    elif kind == "huge":
        x1 = rng.choice([1, -1]) * 10 ** rng.uniform(150, 300)
    elif kind == "near root":
        c1, c2 = 1.0, 2.0
        x1, x2 = 0.1747845412011440 + rng.uniform(-0.05, 0.05), 0.2238 + rng.uniform(-0.05, 0.05)
    return (c1, c2, x1, x2, niter, delta), kind


def data_text(values):
    c1, c2, x1, x2, niter, delta = values
    return ("%r\n%r\n%r\n%r\n%d\n%r\n" % (c1, c2, x1, x2, niter, delta)).encode()


def repetition(fields):
    """(period, first iteration) of the cycle of printed lines the file ends in, seen twice
    over at least, beginning earliest (the shorter period where two begin alike)."""
    n, best = len(fields), None
    for period in range(1, min(LONGEST_CYCLE, n // 2) + 1):
        k = n - 1
        while k - period >= 0 and fields[k] == fields[k - period]:
            k -= 1
        first = k + 1 - period
        if n - first >= 2 * period and (best is None or first < best[1] - 1):
            best = (period, first + 1)
    return best


def real_run(directory):
    run = subprocess.run([PROGRAM], cwd=directory, env={"COMSPEC": "/bin/true"},
                         stdin=subprocess.DEVNULL, capture_output=True)
    with open(os.path.join(directory, "saida.txt"), "rb") as f:
        saida = f.read()
    lines = saida.split(b"\r\n")[1:-1]
    fields = [(line[9:34].strip(), line[39:64].strip()) for line in lines]
    report = REPORT.search(run.stderr)
    return run.returncode, saida, fields, report.group(1).decode() if report else None


def prediction_of(directory):
    run = subprocess.run([PROGRAM, "--check"], cwd=directory, env={"COMSPEC": "/bin/true"},
                         stdin=subprocess.DEVNULL, capture_output=True)
    return run.returncode, run.stdout.decode("latin-1"), run.stderr


def compare(values, kind, directory):
    """The differences between the prediction and the run, as texts (none: they agree), and
    the outcome met."""
    check_status, said, check_err = prediction_of(directory)
    status, saida, fields, code = real_run(directory)
    problems = []
    if check_status not in (0, 3) or check_err:
        return ["--check status %d: %r" % (check_status, check_err)], None
    size = SIZE.search(said)
    if not size:
        return ["no size in:\n" + said], None
    lines, size_bytes, predicted_status = (int(g) for g in size.groups())
    if (lines, size_bytes, predicted_status) != (len(fields) + 1, len(saida), status):
        problems.append("size %s, the run gave %d lines, %d bytes, status %d"
                        % (size.groups(), len(fields) + 1, len(saida), status))
    stop = STOP.search(said)
    if status == 1:
        outcome = code
        if not stop:
            problems.append("no stop foreseen; the run ended with %s" % code)
        elif (int(stop.group(1)), stop.group(2)) != (len(fields) + 1, code):
            problems.append("stop %s, the run stopped in %d with %s"
                            % (stop.groups(), len(fields) + 1, code))
        if check_status != 3:
            problems.append("a failing run without a warning")
        return problems, outcome
    if stop:
        problems.append("stop %s foreseen for a complete run" % (stop.groups(),))
    found = repetition(fields)
    settle, cycle, neither = SETTLE.search(said), CYCLE.search(said), NEITHER.search(said)
    if found and found[0] == 1:
        outcome = "settles"
        if not settle or int(settle.group(1)) != found[1]:
            problems.append("the run settles from %d" % found[1])
    elif found:
        outcome = "cycles"
        if not cycle or (int(cycle.group(1)), int(cycle.group(2))) != found:
            problems.append("the run cycles %s" % (found,))
    else:
        outcome = "neither" if fields else "no lines"
        if settle or cycle or (len(fields) >= 2 and not neither):
            problems.append("the run neither settles nor cycles")
    last = LAST.search(said)
    if fields and (not last or tuple(g.encode() for g in last.groups()) != fields[-1]):
        problems.append("last line %s, the run's %s" % (last and last.groups(), fields[-1]))
    if not fields and last:
        problems.append("a last line foreseen for a file of the header only")
    return problems, outcome


def main():
    rng = random.Random(SEED)
    scratch = tempfile.mkdtemp(prefix="principal03-prediction-")
    outcomes, failures = {}, []
    try:
        for case in range(CASES):
            values, kind = random_data(rng)
            directory = os.path.join(scratch, "c%d" % case)
            os.mkdir(directory)
            with open(os.path.join(directory, "dados.txt"), "wb") as f:
                f.write(data_text(values))
            problems, outcome = compare(values, kind, directory)
            outcomes[outcome] = outcomes.get(outcome, 0) + 1
            if problems:
                failures.append("case %d (%s) %r:\n    %s" % (case, kind, values,
                                                            "\n    ".join(problems)))
            shutil.rmtree(directory)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("%d random data files, seed %d: %s" % (
        CASES, SEED, ", ".join("%s %d" % item for item in sorted(outcomes.items(),
                                                                  key=lambda i: str(i[0])))))
    # Every kind of outcome must have been met for the comparison to mean something.
    missing = [o for o in ("settles", "cycles", "neither", "no lines", "M6101", "M6103",
                           "M6104") if outcomes.get(o, 0) < 5]
    if missing:
        failures.append("outcomes met fewer than 5 times: %s" % ", ".join(missing))
    for failure in failures[:20]:
        print("FAILED: " + failure)
    if failures:
        print("%d of %d cases differ" % (len(failures), CASES))
        sys.exit(1)
    print("every prediction agrees with its run")


if __name__ == "__main__":
    main()
