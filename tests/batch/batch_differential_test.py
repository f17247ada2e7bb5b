"""principal03-batch against the program itself, on random cases.

The cases come from batch_cases (settling, cycling, never repeating, failing in each step
of a pass; niter up to 10^4). Each case is run by principal03 as a process of its own in a
scratch folder, with the conformance stand-in as COMSPEC, and its expected output line is
worked out here from that run's saida.txt, standard error and exit status. The batch must
give the same lines and, with --saida, the same result files byte for byte, with its
default number of jobs, with one and with fifteen. The library's C interface, driven from C
by library_cases, must give the same result files, the same failure reports byte for byte
and the same repeat, which p03_repeat_of_result_file must find in the result file's bytes
too; and --check, on every tenth case, must name that repeat as well.

Usage: batch_differential_test.py PROGRAM BATCH GENERATOR INTERPRETER LIBRARY_CASES
                                  [CASES] [SEED]
"""

import concurrent.futures
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

if __name__ == "__main__":  # the mutation test imports expected_line alone
    PROGRAM, BATCH, GENERATOR, INTERPRETER, LIBRARY_CASES = (
        os.path.abspath(p) for p in sys.argv[1:6])
    CASES = int(sys.argv[6]) if len(sys.argv) > 6 else 10000
    SEED = int(sys.argv[7]) if len(sys.argv) > 7 else 19
CHECK_REPEAT = re.compile(r"The lines (?:settle from iteration (\d+) on|run through a cycle of "
                          r"(\d+) from iteration (\d+) on)")
CHUNK = 1000  # cases per batch input, so that the result files of one chunk at a time exist

HEADER = b"itera\xe7\xe3o" + b" " * 11 + b"X(1)" + b" " * 26 + b"X(2)\r\n"
REPORT = re.compile(rb"^\r\nrun-time error ([FM]\d{4}): [^\r\n]*\r\n- [^\r\n]*\r\n$")
SEPARATORS = re.compile(r"[ \t]*,[ \t]*|[ \t]+")
KINDS = ["settled", "cycle", "running", "fails in residuals", "fails in jacobian",
         "fails in correction", "fails in update"]

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def repetition(fields):
    """(k, L): the lines from k on repeat with length L, seen at least twice, reaching back
    furthest and of those the shortest; None when the last lines do not repeat."""
    n = len(fields)
    best = None
    for length in range(1, min(1024, n // 2) + 1):
        if fields[n - 1] != fields[n - 1 - length]:
            continue
        limit = n - 2 * length + 1
        if best is not None:
            limit = min(limit, best[0] - 1)
        if limit < 1 or fields[limit - 1] != fields[limit - 1 + length]:
            continue
        if fields[limit - 1:n - length] != fields[limit - 1 + length:n]:
            continue
        k = limit
        while k > 1 and fields[k - 2] == fields[k - 2 + length]:
            k -= 1
        best = (k, length)
    return best


def expected_line(line_number, saida, stderr, status):
    """The output line the batch must give, from what the program did."""
    if status == 0 and stderr == b"":
        code = None
    else:
        m = REPORT.match(stderr)
        if status != 1 or not m:
            return None, "status %d, standard error %r" % (status, stderr[:200])
        code = m.group(1).decode()
    if saida is None or not saida.startswith(HEADER) or (len(saida) - 55) % 66 != 0:
        return None, "saida.txt not a header and whole lines"
    records = [saida[i:i + 66] for i in range(55, len(saida), 66)]
    if any(not r.endswith(b"\r\n") for r in records):
        return None, "a result line without CR LF"
    fields = [(r[9:34], r[39:64]) for r in records]
    rep = repetition(fields)
    outcome = code or ("running" if rep is None else "settled" if rep[1] == 1 else "cycle")
    last = [f.lstrip(b" ").decode() for f in fields[-1]] if fields else ["-", "-"]
    parts = [str(line_number), outcome, str(len(fields)),
             "-" if rep is None else str(rep[0]), "-" if rep is None else str(rep[1])] + last
    return "\t".join(parts), None


def run_program(scratch, line_number, values):
    folder = os.path.join(scratch, "p%d" % line_number)
    os.mkdir(folder)
    with open(os.path.join(folder, "dados.txt"), "w") as f:
        f.write("\n".join(values) + "\n")
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "COMSPEC": INTERPRETER,
           "EDITOR_LOG": os.path.join(folder, "editor.log"), "CASE_DIR": folder}
    run = subprocess.run([PROGRAM], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        with open(os.path.join(folder, "saida.txt"), "rb") as f:
            saida = f.read()
    except FileNotFoundError:
        saida = None
    line, problem = expected_line(line_number, saida, run.stderr, run.returncode)
    if run.stdout:
        problem = "wrote on standard output: %r" % run.stdout[:100]
    digest = hashlib.sha256(saida).hexdigest() if saida is not None else None
    check = None
    if line_number % 10 == 0:
        run_check = subprocess.run([PROGRAM, "--check"], cwd=folder, env=env,
                                   stdin=subprocess.DEVNULL, capture_output=True)
        m = CHECK_REPEAT.search(run_check.stdout.decode("latin-1"))
        check = (0, 0) if m is None else (int(m.group(1)), 1) if m.group(1) else (
            int(m.group(3)), int(m.group(2)))
    shutil.rmtree(folder)
    return line_number, (line, run.stderr, check), digest, problem


def check_batch(scratch, chunk_file, expected, jobs, width):
    out_dir = os.path.join(scratch, "saida-%s" % (jobs or "default"))
    args = [BATCH, "--saida", out_dir, chunk_file] + (["--jobs", str(jobs)] if jobs else [])
    run = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True)
    what = "%s (jobs %s)" % (os.path.basename(chunk_file), jobs or "default")
    if run.returncode != 0 or run.stderr:
        fail("%s: status %d, %r" % (what, run.returncode, run.stderr[:300]))
    lines = run.stdout.decode().splitlines()
    want = [expected[n][0][0] for n in sorted(expected)]
    if lines != want:
        wrong = [(a, b) for a, b in zip(lines, want) if a != b][:5]
        fail("%s: %d lines for %d cases; first differences (batch, program): %r"
             % (what, len(lines), len(want), wrong))
    written = sorted(os.listdir(out_dir))
    # Named with the digits of the last line number, so that the names sort.
    if written != sorted("%0*d.txt" % (width, n) for n in expected):
        fail("%s: result files %r..." % (what, written[:10]))
    for n, (_, digest) in expected.items():
        path = os.path.join(out_dir, "%0*d.txt" % (width, n))
        if os.path.exists(path):
            with open(path, "rb") as f:
                if hashlib.sha256(f.read()).hexdigest() != digest:
                    fail("%s: %d.txt differs from the program's saida.txt" % (what, n))
    shutil.rmtree(out_dir)


def check_library(scratch, chunk_file, expected):
    """The C interface on the chunk: result files, reports and repeats."""
    out_dir = os.path.join(scratch, "library")
    os.mkdir(out_dir)
    with open(chunk_file, "rb") as cases:
        run = subprocess.run([LIBRARY_CASES, out_dir], stdin=cases, capture_output=True)
    what = "library_cases on %s" % os.path.basename(chunk_file)
    if run.returncode != 0 or run.stderr:
        fail("%s: status %d, %r" % (what, run.returncode, run.stderr[:300]))
    repeats = {}
    for text in run.stdout.decode().splitlines():
        n, code, lines, k, length, verdict, file_k, file_length = text.split("\t")
        repeats[int(n)] = (int(k), int(length))
        if code == "complete" and (file_k, file_length) != (k, length):
            fail("%s: case %s: the run's repeat %s %s, its result file's %s %s"
                 % (what, n, k, length, file_k, file_length))
    for n, ((line, stderr, check), digest) in expected.items():
        with open(os.path.join(out_dir, "%d.txt" % n), "rb") as f:
            if hashlib.sha256(f.read()).hexdigest() != digest:
                fail("%s: case %d: the bytes differ from the program's saida.txt" % (what, n))
        with open(os.path.join(out_dir, "%d.err" % n), "rb") as f:
            report = f.read()
        if report != stderr:
            fail("%s: case %d: report %r, the program's %r" % (what, n, report, stderr))
        fields = line.split("\t")
        batch_repeat = (0, 0) if fields[3] == "-" else (int(fields[3]), int(fields[4]))
        if repeats.get(n) != batch_repeat:
            fail("%s: case %d: repeat %r, the batch's %r" % (what, n, repeats.get(n), batch_repeat))
        if check is not None and fields[1] in ("settled", "cycle", "running") and check != repeats.get(n):
            fail("%s: case %d: repeat %r, --check's %r" % (what, n, repeats.get(n), check))
    shutil.rmtree(out_dir)


def main():
    generated = subprocess.run([GENERATOR, str(SEED), str(CASES)], capture_output=True,
                               text=True, check=True)
    kinds = dict(line.rsplit(" ", 1) for line in generated.stderr.splitlines())
    print("cases by kind: %s" % ", ".join("%s %s" % kv for kv in sorted(kinds.items())))
    for kind in KINDS:
        if int(kinds.get(kind, 0)) < CASES // 100:
            fail("only %s cases of kind %r" % (kinds.get(kind, 0), kind))
    text_lines = generated.stdout.splitlines()
    workers = min(16, len(os.sched_getaffinity(0)))
    outcomes = {}
    scratch = tempfile.mkdtemp(prefix="principal03-batch-test-")
    try:
        chunks = [text_lines[i:i + CHUNK] for i in range(0, len(text_lines), CHUNK)]
        for index, chunk in enumerate(chunks):
            chunk_file = os.path.join(scratch, "chunk%d.txt" % index)
            with open(chunk_file, "w") as f:
                f.write("\n".join(chunk) + "\n")
            cases = [(n, SEPARATORS.split(text.strip()))
                     for n, text in enumerate(chunk, 1)
                     if text.strip() and not text.lstrip().startswith("#")]
            expected = {}
            with concurrent.futures.ThreadPoolExecutor(workers) as pool:
                for n, line, digest, problem in pool.map(
                        lambda case: run_program(scratch, *case), cases):
                    if problem:
                        fail("chunk %d line %d: the program: %s" % (index, n, problem))
                        continue
                    expected[n] = (line, digest)
                    outcome = line[0].split("\t")[1]
                    outcomes[outcome] = outcomes.get(outcome, 0) + 1
            for jobs in (None, 1, 15):
                check_batch(scratch, chunk_file, expected, jobs, len(str(len(chunk))))
            check_library(scratch, chunk_file, expected)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("outcomes: %s" % ", ".join("%s %d" % kv for kv in sorted(outcomes.items())))
    print("%d cases, each compared with the default jobs, --jobs 1 and --jobs 15: %s"
          % (sum(outcomes.values()), "%d failures" % len(failures) if failures else "all equal"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
