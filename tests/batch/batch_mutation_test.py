"""The batch reads a case line as the program reads dados.txt: mutated case lines, batch
against program.

Valid case lines in several spellings are mutated at every position by a byte of every
class (digits, signs, the point, exponent letters, other letters, separators, quotes,
parentheses, the slash, the repeat mark, other punctuation, control bytes, CR, bytes from
0x80 up): one inserted, one replaced, one deleted, and pairs of those. The batch reads
every mutated line in one run. Each line whose fields are six, as the batch splits them,
is also given to the program as dados.txt, one field a line (the program reads a value a
line), and the two must agree: the program refusing the data (a READ report) where the
batch answers `bad`, and the same outcome line where both run. A line the batch refuses
and the program runs is a departure the manual names (the batch's stricter reading of a
field that the program's record end would cut short); any other disagreement fails.

Usage: batch_mutation_test.py PROGRAM BATCH INTERPRETER [LINES] [SEED]
"""

import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from batch_differential_test import expected_line  # noqa: E402

PROGRAM, BATCH, INTERPRETER = (os.path.abspath(p) for p in sys.argv[1:4])
LINES = int(sys.argv[4]) if len(sys.argv) > 4 else 100000
SEED = int(sys.argv[5]) if len(sys.argv) > 5 else 29

# One or two of each class of byte a line may hold (no LF: that ends the line).
BYTE_CLASSES = {
    "digit": b"07", "sign": b"+-", "point": b".", "exponent letter": b"EeDdQq",
    "other letter": b"axZT", "separator": b", \t", "quote": b"'\"", "parenthesis": b"()",
    "slash": b"/", "repeat mark": b"*", "remark mark": b"#", "based number mark": b"#",
    "punctuation": b"!:;=&$_\\", "control": b"\x00\x01\x0b\x0c\x1a\x1b\x7f", "CR": b"\r",
    "high": b"\x80\xa0\xe7\xff",
}
BYTES = sorted(set(b"".join(BYTE_CLASSES.values())))
SEPARATORS = re.compile(rb"[ \t]*,[ \t]*|[ \t]+")
READ_REPORT = re.compile(rb"^\r\nrun-time error (F\d{4}): READ\(dados\.txt\)\r\n- ([^\r\n]*)\r\n$")
# The batch refuses what the program's record end cuts short: text after a value that a
# slash, a quote or a parenthesis ended within its field.
# A null value ("8*", "*") keeps what the program's variable held before (zero): the batch
# asks for the value itself.
STRICTER = ("text after the value", "a carriage return within the value",
            "a null value; the case needs the value itself")


def spellings(rng):
    """Valid case lines: the example's values and random ones, in several spellings."""
    forms = [
        lambda v: b"%r %r %r %r %d %r" % v,
        lambda v: b"%r,%r\t%r , %r\t %d,%r" % v,
        lambda v: b"%.15E %.15E %.15E %.15E %05d %.15E" % v,
        lambda v: (b"%.6e %.6e %.6e %.6e +%d %.6e" % v).replace(b"e", b"D"),
        lambda v: b"%g %g %g %g 16#%x %g" % v,
        lambda v: b"  %r\t%r\t%r\t%r\t%d\t%r  " % v,
    ]
    values = [(1.0, 2.0, 0.125, 0.25, 8, 0.001)]
    while len(values) < 2:
        values.append((rng.uniform(-3, 3), rng.uniform(-3, 3), rng.uniform(-3, 3),
                       rng.uniform(-3, 3), rng.randint(1, 60), 10 ** rng.uniform(-9, -1)))
    return [form(v) for v in values for form in forms]


def mutations(base):
    for p in range(len(base) + 1):
        for b in BYTES:
            yield base[:p] + bytes([b]) + base[p:]
            if p < len(base):
                yield base[:p] + bytes([b]) + base[p + 1:]
        if p < len(base):
            yield base[:p] + base[p + 1:]


def random_mutation(line, rng):
    p = rng.randrange(len(line) + 1)
    b = bytes([rng.choice(BYTES)])
    how = rng.randrange(3) if p < len(line) else 0
    if how == 0:
        return line[:p] + b + line[p:]
    return line[:p] + (b if how == 1 else b"") + line[p + 1:]


def six_fields(line):
    """The fields as the batch splits a line, when they are six and the line is a case."""
    if line.endswith(b"\r"):  # CR LF: the CR is part of the line end
        line = line[:-1]
    text = line.strip(b" \t")
    if not text or text.startswith(b"#") or text.startswith(b","):
        return None
    fields = SEPARATORS.split(text)
    return tuple(fields) if len(fields) == 6 else None


workspace = {}


def run_program(scratch, fields):
    # One folder for each worker process, used case after case.
    if "folder" not in workspace:
        workspace["folder"] = tempfile.mkdtemp(dir=scratch)
    folder = workspace["folder"]
    saida_path = os.path.join(folder, "saida.txt")
    if os.path.exists(saida_path):
        os.remove(saida_path)
    with open(os.path.join(folder, "dados.txt"), "wb") as f:
        f.write(b"\n".join(fields) + b"\n")
    env = {"PATH": "/usr/bin:/bin", "COMSPEC": INTERPRETER,
           "EDITOR_LOG": os.path.join(folder, "editor.log"), "CASE_DIR": folder}
    run = subprocess.run([PROGRAM], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                         capture_output=True)
    read = READ_REPORT.match(run.stderr)
    if read and run.returncode == 1:
        return fields, ("refused", read.group(1).decode() + " " + read.group(2).decode())
    saida = None
    if os.path.exists(saida_path):
        with open(saida_path, "rb") as f:
            saida = f.read()
    line, problem = expected_line(0, saida, run.stderr, run.returncode)
    if problem:
        return fields, ("trouble", problem)
    return fields, ("ran", line.split("\t", 1)[1])


def main():
    rng = random.Random(SEED)
    bases = spellings(rng)
    lines = []
    for base in bases:
        lines.extend(mutations(base))
    # Pairs of mutations make up the rest.
    singles = len(lines)
    while len(lines) < LINES:
        lines.append(random_mutation(rng.choice(lines[:singles]), rng))
    lines = bases + lines
    scratch = tempfile.mkdtemp(prefix="principal03-batch-mutation-")
    failures, departures, counts = [], {}, {}
    try:
        data = os.path.join(scratch, "cases.txt")
        with open(data, "wb") as f:
            # The first line a case, so that no mutated line is taken for a header.
            f.write(b"\n".join(lines) + b"\n")
        run = subprocess.run([BATCH, data], capture_output=True)
        if run.returncode not in (0, 1):
            print("FAIL: the batch's status %d" % run.returncode)
            return 1
        answers = {}
        for text in run.stdout.decode().splitlines():
            number, rest = text.split("\t", 1)
            answers[int(number)] = rest
        messages = {}
        for text in run.stderr.decode(errors="replace").splitlines():
            m = re.match(r"principal03-batch: line (\d+), column \d+: (.*)", text)
            if m:
                messages[int(m.group(1))] = m.group(2)
        wanted = {}
        for n, line in enumerate(lines, 1):
            fields = six_fields(line)
            if fields is not None:
                wanted.setdefault(fields, []).append(n)
            elif n in answers and not answers[n].startswith("bad"):
                failures.append("line %d %r: not six fields, yet answered %r"
                                % (n, line, answers[n]))
        workers = min(16, len(os.sched_getaffinity(0)))
        with concurrent.futures.ProcessPoolExecutor(workers) as pool:
            for fields, (kind, what) in pool.map(run_program, [scratch] * len(wanted), wanted,
                                                 chunksize=64):
                counts[kind] = counts.get(kind, 0) + len(wanted[fields])
                for n in wanted[fields]:
                    line = lines[n - 1]
                    batch = answers.get(n)
                    if kind == "trouble":
                        failures.append("line %d %r: the program: %s" % (n, line, what))
                    elif batch is None:
                        failures.append("line %d %r: no answer from the batch" % (n, line))
                    elif kind == "refused" and not batch.startswith("bad"):
                        failures.append("line %d %r: the program refuses it (%s), the batch "
                                        "runs it: %r" % (n, line, what, batch))
                    elif kind == "ran" and batch.startswith("bad"):
                        message = messages.get(n, "?")
                        reason = message.split(": ", 1)[-1]
                        if reason in STRICTER:
                            departures[reason] = departures.get(reason, 0) + 1
                        else:
                            failures.append("line %d %r: the batch refuses it (%s), the "
                                            "program runs it: %r" % (n, line, message, what))
                    elif kind == "ran" and batch != what:
                        failures.append("line %d %r: batch %r, program %r"
                                        % (n, line, batch, what))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for text in failures[:40]:
        print("FAIL: " + text)
    print("%d mutated lines from %d valid ones; %d distinct six-field cases run by the "
          "program: %s" % (len(lines) - len(bases), len(bases), len(wanted),
                           ", ".join("%s %d" % kv for kv in sorted(counts.items()))))
    print("departures named in the manual: %s"
          % (", ".join("%s %d" % kv for kv in departures.items()) or "none"))
    print("%d disagreements" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
