#!/usr/bin/env python3
"""--check past the passes it simulates (10^6): where the iterate runs through an exact
cycle, --check foresees the last line of a longer run, and that line must be the real one.
The cases are the eight-iteration example and cycling and settling cases among random ones
(batch_cases); each is run for real at a niter just past 10^6, under a file-size limit of
its own, and its last line compared with the one --check names.

Usage: check_beyond_a_million_test.py PROGRAM GENERATOR INTERPRETER
"""
import os
import re
import resource
import subprocess
import sys
import tempfile

PROGRAM, GENERATOR, INTERPRETER = (os.path.abspath(p) for p in sys.argv[1:4])
FORESEEN = re.compile(r"The last line: X\(1\) = (\S+), X\(2\) = (\S+)\.")
EXACT = "so every later line is foreseen"
NITERS = [1000001, 1000003, 1234567]
WANTED = 6  # cases with an exact cycle, beside the example


def case_dir(scratch, name, values):
    folder = os.path.join(scratch, name)
    os.mkdir(folder)
    with open(os.path.join(folder, "dados.txt"), "w") as f:
        f.write("\n".join(values) + "\n")
    return folder


def env_for(folder):
    return {"PATH": "/usr/bin:/bin", "COMSPEC": INTERPRETER, "CASE_DIR": folder,
            "EDITOR_LOG": os.path.join(folder, "editor.log")}


def foreseen(folder):
    run = subprocess.run([PROGRAM, "--check"], cwd=folder, env=env_for(folder),
                         stdin=subprocess.DEVNULL, capture_output=True)
    text = run.stdout.decode("latin-1")
    m = FORESEEN.search(text)
    return (m.groups() if m and EXACT in text else None), text


def limit_file_size(size):
    def apply():
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return apply


def real_last_line(folder, niter):
    size = 55 + 66 * niter
    subprocess.run([PROGRAM], cwd=folder, env=env_for(folder), stdin=subprocess.DEVNULL,
                   capture_output=True, check=True, preexec_fn=limit_file_size(size + 4096))
    path = os.path.join(folder, "saida.txt")
    if os.path.getsize(path) != size:
        return None
    with open(path, "rb") as f:
        f.seek(-66, os.SEEK_END)
        line = f.read(66).decode("latin-1")
    os.remove(path)
    return line[9:34].strip(), line[39:64].strip()


def main():
    generated = subprocess.run([GENERATOR, "23", "400"], capture_output=True, text=True,
                               check=True).stdout.splitlines()
    candidates = [["1", "2", "0.125", "0.25", None, "0.001"]]
    candidates += [re.split(r"[ \t]*,[ \t]*|[ \t]+", line.strip())
                   for line in generated if line.strip() and not line.startswith("#")]
    failures, checked, with_cycle = [], 0, 0
    with tempfile.TemporaryDirectory() as scratch:
        for index, values in enumerate(candidates):
            if with_cycle > WANTED:
                break
            niter = NITERS[index % len(NITERS)]
            values = values[:4] + [str(niter), values[5]]
            folder = case_dir(scratch, "case%d" % index, values)
            line, text = foreseen(folder)
            if line is None:
                if index == 0:
                    failures.append("the example: --check foresees no last line:\n" + text)
                continue
            with_cycle += 1
            real = real_last_line(folder, niter)
            checked += 1
            if real != line:
                failures.append("%s: --check foresees %r, the run ends with %r"
                                % (" ".join(values), line, real))
    for failure in failures:
        print("FAIL: " + failure)
    print("%d runs past 10^6 iterations, each last line against --check's: %s"
          % (checked, "%d failures" % len(failures) if failures else "all equal"))
    return 1 if failures or checked < 3 else 0


if __name__ == "__main__":
    sys.exit(main())
