"""principal03-batch for data tools: csv and jsonl read by Python, NumPy and pandas into the
doubles they stand for; a header row of names as input (what pandas writes); a grid made
on the fly; shards whose merged output is the one-machine output.

Usage: batch_formats_test.py BATCH GENERATOR [CASES]
"""

import decimal
import io
import json
import os
import subprocess
import sys
import tempfile
import unittest

import numpy
import pandas

BATCH, GENERATOR = (os.path.abspath(p) for p in sys.argv[1:3])
CASES = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
del sys.argv[1:4]

COLUMNS = ["line", "outcome", "verdict", "lines", "repeat_from", "repeat_length", "x1", "x2",
           "residual", "last_step"]


def batch(*args, data=b""):
    run = subprocess.run([BATCH, *args], input=data, capture_output=True)
    return run


def with_exponent_letter(field):
    """A saida.txt field as a float text: 8.457468595971064+171 has its E put back."""
    if "E" in field or field == "-":
        return field
    at = max(field.rfind("+"), field.rfind("-"))
    return field[:at] + "E" + field[at:]


def as_printed(value):
    """The field saida.txt prints for a double: its exact decimal value rounded half up to
    17 significant digits, and those to 16."""
    exact = decimal.Decimal(value)
    with decimal.localcontext() as context:
        context.rounding = decimal.ROUND_HALF_UP
        context.prec = 17
        seventeen = +exact
        context.prec = 16
        sixteen = +seventeen
    digits, exponent = format(sixteen, ".15E").split("E")
    return "%sE%s%02d" % (digits, exponent[0], abs(int(exponent)))


class Formats(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        generated = subprocess.run([GENERATOR, "41", str(CASES)], capture_output=True,
                                   check=True)
        cls.data = generated.stdout
        cls.tsv = [line.split("\t") for line in
                   batch(data=cls.data).stdout.decode().splitlines()]
        cls.outcomes = {row[1] for row in cls.tsv}

    def test_every_outcome_is_there(self):
        for outcome in ("settled", "cycle", "running"):
            self.assertIn(outcome, self.outcomes)
        self.assertTrue(any(o.startswith("M") for o in self.outcomes))
        # Exponents from 100 up, which saida.txt prints without their E.
        self.assertTrue(any("E" not in row[5] and row[5] != "-" for row in self.tsv))

    def check_frame(self, frame, what):
        self.assertEqual(list(frame.columns), COLUMNS, what)
        self.assertEqual(len(frame), len(self.tsv), what)
        # The library's verdict: failed for a report, and a settled case is a root.
        for outcome, verdict in zip(frame["outcome"], frame["verdict"]):
            if outcome.startswith(("F", "M")):
                self.assertEqual(verdict, "failed", what)
            else:
                self.assertIn(verdict, ("root", "cycle", "running"), what)
            if outcome == "settled":
                self.assertEqual(verdict, "root", what)
        self.assertTrue((frame["residual"].dropna() >= 0).all(), what)
        for row, (_, got) in zip(self.tsv, frame.iterrows()):
            self.assertEqual(int(got["line"]), int(row[0]), what)
            self.assertEqual(got["outcome"], row[1], what)
            for column, field in zip(COLUMNS[3:], row[2:]):
                value = got[column]
                if field == "-":
                    self.assertTrue(pandas.isna(value), (what, row, column))
                elif column in ("x1", "x2"):
                    # The very double that the printed digits stand for.
                    self.assertEqual(float(value), float(with_exponent_letter(field)),
                                     (what, row, column))
                else:
                    self.assertEqual(int(value), int(field), (what, row, column))

    def test_csv_and_jsonl_read_by_pandas_numpy_and_python(self):
        csv = batch("--format", "csv", data=self.data)
        self.assertEqual(csv.returncode, 0, csv.stderr[:300])
        # pandas' own fast number parsers are not correctly rounded (about one value in
        # eight of these comes out an ulp off whatever the text): its exact ones are asked
        # for, as the manual says.
        self.check_frame(pandas.read_csv(io.BytesIO(csv.stdout), float_precision="round_trip"),
                         "pandas csv")
        jsonl = batch("--format", "jsonl", data=self.data)
        self.check_frame(pandas.read_json(io.BytesIO(jsonl.stdout), lines=True,
                                          precise_float=True)[COLUMNS], "pandas jsonl")
        objects = [json.loads(line) for line in jsonl.stdout.splitlines()]
        self.assertEqual([list(o) for o in objects[:1]], [COLUMNS])
        table = numpy.genfromtxt(io.BytesIO(csv.stdout), delimiter=",", names=True,
                                 dtype=None, encoding="ascii")
        for row, got, obj in zip(self.tsv, table, objects):
            for column, field in zip(("x1", "x2"), row[5:]):
                if field == "-":
                    self.assertTrue(numpy.isnan(got[column]))
                    self.assertIsNone(obj[column])
                else:
                    want = float(with_exponent_letter(field))
                    self.assertEqual(got[column], want, row)
                    self.assertEqual(obj[column], want, row)
                    self.assertEqual(float(with_exponent_letter(field)), want)

    def test_exact_digits_are_the_double(self):
        exact = batch("--format", "csv", "--exact", data=self.data)
        frame = pandas.read_csv(io.BytesIO(exact.stdout), float_precision="round_trip")
        rows = exact.stdout.decode().splitlines()[1:]
        for row, text, (_, got) in zip(self.tsv, rows, frame.iterrows()):
            fields = text.split(",")
            for column, field, printed in zip(("x1", "x2"), fields[6:], row[5:]):
                if printed == "-":
                    self.assertEqual(field, "")
                    continue
                # 17 significant digits: the double itself, which prints as saida.txt's
                # 16 digits when rounded again.
                value = float(field)
                self.assertEqual(repr(value), repr(float(got[column])))
                self.assertEqual(len(field.split("e")[0].replace("-", "").replace(".", "")), 17)
                self.assertEqual(as_printed(value), with_exponent_letter(printed), row)

    def test_a_header_row_from_pandas_orders_the_values(self):
        cases = [line.split() for line in self.data.decode().splitlines()[:300]
                 if line.strip() and not line.startswith("#")]
        frame = pandas.DataFrame(
            [[line.replace(",", " ").split() for line in [" ".join(c)]][0] for c in cases],
            columns=["c1", "c2", "x1", "x2", "niter", "delta"])
        shuffled = frame[["niter", "x2", "delta", "c1", "x1", "c2"]]
        with tempfile.NamedTemporaryFile(suffix=".csv") as f:
            shuffled.to_csv(f.name, index=False)
            run = batch(f.name)
            plain = "\n".join(" ".join(row) for row in frame.values.tolist()) + "\n"
        self.assertEqual(run.returncode, 0, run.stderr[:300])
        want = batch(data=plain.encode()).stdout.decode().splitlines()
        got = run.stdout.decode().splitlines()
        # Numbered as lines of the file: the header is line 1.
        self.assertEqual([g.split("\t", 1)[1] for g in got],
                         [w.split("\t", 1)[1] for w in want])
        self.assertEqual(got[0].split("\t")[0], "2")
        # Names that are not the six, each once, are told.
        for header, message in ((b"c1,c2,x1,x2,niter\n", b"naming only 5"),
                                (b"c1 c2 x1 x2 niter niter\n", b"naming niter twice"),
                                (b"c1 c2 x1 x2 niter delta2\n", b"names other than")):
            run = batch(data=header + b"1 2 0.125 0.25 8 0.001\n")
            self.assertEqual(run.returncode, 1)
            self.assertIn(message, run.stderr)
            self.assertEqual(run.stdout.decode().splitlines()[0], "1\tbad\t-\t-\t-\t-\t-")

    def test_a_grid_is_the_file_of_its_cases(self):
        grid = batch("--grid", "x1=-1:1:7", "--grid", "niter=5:45:3", "--grid",
                     "x2=0.25:0.5:4", "--set", "c1=1", "--set", "c2=2", "--set",
                     "delta=1E-3")
        self.assertEqual(grid.returncode, 0, grid.stderr)
        lines = []
        for i in range(7):
            for n in (5, 25, 45):
                for j in range(4):
                    x1 = 1.0 if i == 6 else -1 + 2 * (i / 6)
                    x2 = 0.5 if j == 3 else 0.25 + 0.25 * (j / 3)
                    lines.append("1 2 %r %r %d 0.001" % (x1, x2, n))
        self.assertEqual(grid.stdout, batch(data=("\n".join(lines) + "\n").encode()).stdout)
        for args, message in ((["--grid", "x1=0:1:3"], b"no value of c1"),
                              (["--grid", "x1=-1e308:1e308:3"], b"too wide"),
                              (["--grid", "x1=0:1:0"], b"invalid COUNT"),
                              (["--grid", "q=0:1:2"], b"unknown value 'q'"),
                              (["--set", "c1=1"], b"needs at least one --grid")):
            run = batch(*args)
            self.assertEqual(run.returncode, 2, args)
            self.assertIn(message, run.stderr)

    def test_shards_merge_into_the_whole(self):
        with tempfile.NamedTemporaryFile() as f:
            f.write(self.data)
            f.flush()
            whole = batch(f.name).stdout
            for count in (1, 3, 7):
                parts = b"".join(batch("--shard", "%d/%d" % (k, count), f.name).stdout
                                 for k in range(count))
                merged = subprocess.run(["sort", "-n"], input=parts, capture_output=True,
                                        env={"LC_ALL": "C"}).stdout
                self.assertEqual(merged, whole, count)
        self.assertEqual(batch("--shard", "3/3").returncode, 2)


if __name__ == "__main__":
    unittest.main(verbosity=2)
