"""principal03-plot and principal03-map, checked for what their pictures show.

The pictures are drawn as SVG, whose elements carry ids: the points of each curve and
marker are read back from them and compared with the result files and data of the shipped
examples. Usage: picture_tools_test.py PROGRAM TOOLS_DIR EXAMPLES_DIR
"""

import base64
import io
import math
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM, BATCH, TOOLS, EXAMPLES = (os.path.abspath(p) for p in sys.argv[1:5])
del sys.argv[1:5]
PLOT = os.path.join(TOOLS, "principal03-plot")
MAP = os.path.join(TOOLS, "principal03-map")


def example(name, file):
    return os.path.join(EXAMPLES, name, file)


def values_of(saida):
    """(x1, x2) of every result line, read independently of the tools' own reader."""
    with open(saida, "rb") as f:
        lines = f.read().split(b"\r\n")[1:-1]
    return [(float(line[9:34]), float(line[39:64])) for line in lines]


def group(svg, gid):
    start = svg.find('<g id="%s">' % gid)
    if start < 0:
        return None
    depth = 0
    for m in re.finditer(r"<g\b|</g>", svg[start:]):
        depth += 1 if m.group(0) == "<g" else -1
        if depth == 0:
            return svg[start:start + m.end()]
    return svg[start:]


def path_points(svg, gid):
    """The vertices of the first path drawn in the group, as (x, y) in picture units."""
    g = group(svg, gid)
    d = re.search(r'<path d="([^"]*)"', g).group(1)
    return [(float(x), float(y)) for x, y in re.findall(r"[ML] (-?[\d.]+) (-?[\d.]+)", d)]


def marker_points(svg, gid):
    return [(float(x), float(y))
            for x, y in re.findall(r'<use [^>]*x="(-?[\d.]+)" y="(-?[\d.]+)"', group(svg, gid))]


def texts(svg):
    return re.findall(r"<text[^>]*>([^<]*)</text>", svg)


def assert_affine(test, picture, data, what):
    """Picture coordinates must be one linear map of the data: the points are the data."""
    (p0, d0), (p1, d1) = (picture[0], data[0]), (picture[-1], data[-1])
    scale = (p1 - p0) / (d1 - d0)
    for p, d in zip(picture, data):
        test.assertAlmostEqual(p, p0 + (d - d0) * scale, delta=0.01, msg=what)


class Scratch:
    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="principal03-pictures-")
        return self.dir

    def __exit__(self, *exc):
        shutil.rmtree(self.dir)


def run(args, **kw):
    env = dict(os.environ, PRINCIPAL03=PROGRAM, PRINCIPAL03_BATCH=BATCH)
    return subprocess.run(args, capture_output=True, text=True, env=env, **kw)


def plot_svg(test, saida, *extra):
    with Scratch() as scratch:
        out = os.path.join(scratch, "run.svg")
        result = run([PLOT, saida, out] + list(extra))
        test.assertEqual(result.returncode, 0, result.stderr)
        with open(out) as f:
            return f.read(), result.stdout


class Plot(unittest.TestCase):
    def test_a_converging_run(self):
        saida = example("eight_iterations", "saida.txt")
        svg, summary = plot_svg(self, saida)
        points = [(0.125, 0.25)] + values_of(saida)  # the start comes from dados.txt beside
        for component, gid in ((0, "x1"), (1, "x2")):
            drawn = path_points(svg, gid)
            self.assertEqual(len(drawn), 9)
            assert_affine(self, [x for x, _ in drawn], range(9), gid + " iterations")
            assert_affine(self, [y for _, y in drawn], [p[component] for p in points], gid)
        steps = [math.hypot(b[0] - a[0], b[1] - a[1]) for a, b in zip(points, points[1:])]
        self.assertEqual(steps[-1], 0.0)  # iterations 7 and 8 print the same digits
        drawn = path_points(svg, "step")
        self.assertEqual(len(drawn), 7)
        assert_affine(self, [x for x, _ in drawn], range(1, 8), "step iterations")
        assert_affine(self, [y for _, y in drawn], [math.log10(s) for s in steps[:7]], "log step")
        zero = marker_points(svg, "step-zero")
        self.assertEqual(len(zero), 1)
        self.assertAlmostEqual(zero[0][0], drawn[0][0] + 7 * (drawn[1][0] - drawn[0][0]), 2)
        self.assertGreater(zero[0][1], max(y for _, y in drawn))  # below every drawn step
        shown = texts(svg)
        for label in ("x1, X(1)", "x2, X(2)", "|x(k) - x(k-1)|",
                      "0: the line repeats the one before",
                      "8 iterations; the same digits from iteration 7 on"):
            self.assertIn(label, shown)
        self.assertIsNone(group(svg, "stop"))
        self.assertIn("the same digits from iteration 7 on", summary)

    def test_a_run_that_ends_in_a_cycle(self):
        saida = example("poor_start", "saida.txt")
        svg, summary = plot_svg(self, saida)
        self.assertIn("a cycle of 2 lines from iteration 9 on", summary)
        drawn = path_points(svg, "step")
        self.assertEqual(len(drawn), 12)
        # The last digit of X(2) alternates: the last steps are equal and not zero.
        self.assertAlmostEqual(drawn[-1][1], drawn[-2][1], 3)
        self.assertIsNone(group(svg, "step-zero"))

    def test_a_long_cycle_named_as_check_names_it(self):
        # A cycle of 9 lines from iteration 22: beyond the 8 the plot once looked for; the
        # plot and --check both ask the library.
        values = ["1.7383887225252908", "0.18011650647626531", "-2.5325565293403498E+00",
                  "1.1309802625993148E-01", "2000", "0.00071477575628204975"]
        with tempfile.TemporaryDirectory() as scratch:
            with open(os.path.join(scratch, "dados.txt"), "w") as f:
                f.write("\n".join(values) + "\n")
            env = dict(os.environ, COMSPEC="/bin/true")
            subprocess.run([PROGRAM], cwd=scratch, env=env, check=True, capture_output=True)
            check = subprocess.run([PROGRAM, "--check"], cwd=scratch, env=env,
                                   capture_output=True, text=True).stdout
            self.assertIn("a cycle of 9 from iteration 22 on", check)
            svg, summary = plot_svg(self, os.path.join(scratch, "saida.txt"))
            self.assertIn("a cycle of 9 lines from iteration 22 on", summary)

    def test_a_run_stopped_by_a_fault(self):
        svg, summary = plot_svg(self, example("singular_start", "saida.txt"))
        label = "stopped in iteration 1 of 8 (M6103 floating-point error: divide by zero)"
        self.assertIn(label, summary)
        self.assertIn(label, texts(svg))
        self.assertIn("no iteration in the file", texts(svg))
        start = marker_points(svg, "start")
        stop = path_points(svg, "stop")
        # The stop mark stands one iteration right of the start, iteration 0.
        self.assertEqual(len(stop), 2)
        self.assertAlmostEqual(stop[0][0], stop[1][0], 3)
        self.assertGreater(stop[0][0], start[0][0])

    def test_result_files_as_written(self):
        with Scratch() as scratch:
            data = os.path.join(scratch, "dados.txt")
            with open(data, "w") as f:
                f.write("1\n2\n0.125\n0.25\n100001\n0.001\n")
            subprocess.run([PROGRAM], cwd=scratch, check=True, env=dict(COMSPEC="/bin/true"))
            saida = os.path.join(scratch, "saida.txt")
            with open(saida, "rb") as f:
                whole = f.read()
            self.assertEqual(whole[55 + 99999 * 66:55 + 99999 * 66 + 5], b"*****")
            svg, summary = plot_svg(self, saida)
            # From iteration 7 on the last digit of X(2) runs 6, 6, 7, 6, 6, 7, ...
            self.assertIn("100001 iterations; a cycle of 3 lines from iteration 7 on", summary)
            # A run killed while writing leaves a line cut short: the complete lines are
            # drawn and the cut is marked.
            with open(saida, "wb") as f:
                f.write(whole[:55 + 3 * 66 + 20])
            svg, summary = plot_svg(self, saida, "--data", data)
            self.assertIn("the file ends inside the line of iteration 4", summary)
            self.assertEqual(len(path_points(svg, "x1")), 4)  # the start and 3 iterations
            # Fields beyond two exponent digits and fields that are not finite.
            lines = whole.split(b"\r\n")
            lines[1] = lines[1][:9] + b"    1.000000000000000+100" + lines[1][34:]
            lines[2] = lines[2][:39] + b"1#INF" + b"." * 20
            lines[3] = lines[3][:9] + b"*" * 25 + lines[3][34:]
            with open(saida, "wb") as f:
                f.write(b"\r\n".join(lines[:5]) + b"\r\n")
            svg, summary = plot_svg(self, saida, "--data", data)
            self.assertIn("4 iterations", summary)
            self.assertIn("X(2) is 1#INF from iteration 2", texts(svg))
            # The 1e100 of iteration 1 is drawn far above the others; the field of
            # asterisks of iteration 3 leaves a gap, so the curve is drawn in pieces.
            drawn = path_points(svg, "x1")
            self.assertGreater(len(drawn), 1)
            self.assertLess(min(y for _, y in drawn), path_points(svg, "x2")[0][1])

    def test_files_that_are_not_result_files(self):
        with open(example("eight_iterations", "saida.txt"), "rb") as f:
            whole = f.read()
        header, line = whole[:55], whole[55:121]
        cases = {
            "empty": (b"", "the file is empty"),
            "data file": (b"1\r\n2\r\n", "line 1 is not the header"),
            "short line": (header + line[:40] + b"\r\n" + line, "line 2 holds 40 bytes"),
            "wrong number": (header + line + line, "line 3: iteration number '    1' where 2"),
            "not a number": (header + line[:20] + b"x" + line[21:],
                             "line 2: X(1) '    2.13324x011539298E-01' is not a number"),
        }
        with Scratch() as scratch:
            for name, (content, message) in cases.items():
                with self.subTest(case=name):
                    saida = os.path.join(scratch, "saida.txt")
                    with open(saida, "wb") as f:
                        f.write(content)
                    result = run([PLOT, saida, os.path.join(scratch, "out.png")])
                    self.assertEqual(result.returncode, 1)
                    self.assertIn("is not a result file of principal03: " + message,
                                  result.stderr)
                    self.assertFalse(os.path.exists(os.path.join(scratch, "out.png")))


class PlotCareful(unittest.TestCase):
    def test_command_lines(self):
        version = subprocess.run([PROGRAM, "--version"], capture_output=True,
                                 text=True).stdout.split("\n")[0].split()[1]
        for tool in (PLOT, MAP, os.path.join(TOOLS, "principal03-verify"),
                     os.path.join(TOOLS, "principal03-diff"),
                     os.path.join(TOOLS, "principal03-cmd")):
            name = os.path.basename(tool)
            with self.subTest(tool=name):
                result = run([tool, "-V"])
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout.splitlines()[0], "%s %s" % (name, version))
                self.assertIn("NO WARRANTY", result.stdout)
                result = run([tool, "--help"])
                self.assertEqual(result.returncode, 0)
                self.assertLessEqual(max(len(l) for l in result.stdout.splitlines()), 80)
                self.assertIn("Exit status:", result.stdout)
                for args, reason in ((["--bogus", "x"], "unrecognized option '--bogus'"),
                                     (["--dpi"], "unrecognized option '--dpi'"
                                      if tool not in (PLOT, MAP)
                                      else "option '--dpi' requires a value")):
                    result = run([tool] + args)
                    self.assertEqual((result.returncode, result.stdout), (2, ""))
                    self.assertEqual(result.stderr, "%s: %s\nTry '%s --help' for more "
                                     "information.\n" % (name, reason, name))

    def test_one_line_messages(self):
        saida = example("eight_iterations", "saida.txt")
        cases = [
            ([saida, "/nonexistent/run.png"], 1, "cannot write /nonexistent/run.png"),
            ([example("eight_iterations", "dados.txt"), "/dev/null.svg"], 1,
             "it looks like a data file (dados.txt): give the run's saida.txt"),
            ([saida, "run.gif"], 1, "must be a .png, .svg or .pdf file"),
            ([saida, "x.png", "--dpi", "0"], 2, "--dpi must be from 10 to 1200"),
        ]
        with Scratch() as scratch:
            for args, status, message in cases:
                with self.subTest(args=args):
                    result = run([PLOT] + args, cwd=scratch)
                    self.assertEqual(result.returncode, status, result.stderr)
                    self.assertIn(message, result.stderr)
                    self.assertNotIn("Traceback", result.stderr)
                    self.assertEqual(os.listdir(scratch), [])

    def test_pdf_phase_plane_and_the_last_line(self):
        saida = example("eight_iterations", "saida.txt")
        with Scratch() as scratch:
            out = os.path.join(scratch, "run.pdf")
            result = run([PLOT, saida, out])
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(out, "rb") as f:
                self.assertEqual(f.read(5), b"%PDF-")
        self.assertIn("last line X(1) = 1.747845412011440E-01, X(2) = 2.238599165746456E-01",
                      result.stdout)
        svg, _ = plot_svg(self, saida)
        trajectory = path_points(svg, "trajectory")
        self.assertEqual(len(trajectory), 9)  # the start and 8 iterations
        points = [(0.125, 0.25)] + values_of(saida)
        assert_affine(self, [x for x, _ in trajectory], [p[0] for p in points], "x1")
        assert_affine(self, [y for _, y in trajectory], [p[1] for p in points], "x2")
        self.assertIsNotNone(group(svg, "singular"))
        self.assertIn("last line: (1.747845412011440E-01, 2.238599165746456E-01)", texts(svg))

    def test_a_diverging_run_on_a_symmetric_log_scale(self):
        with Scratch() as scratch:
            with open(os.path.join(scratch, "dados.txt"), "w") as f:
                f.write("5\n-3\n10\n-20\n50\n0.1\n")
            subprocess.run([PROGRAM], cwd=scratch, check=True, env=dict(COMSPEC="/bin/true"))
            svg, summary = plot_svg(self, os.path.join(scratch, "saida.txt"))
        self.assertIn("component (symmetric log)", texts(svg))
        self.assertIn("50 iterations", summary)

    def test_a_data_file_beside_is_used_only_when_it_produced_the_file(self):
        with Scratch() as scratch:
            shutil.copy(example("eight_iterations", "saida.txt"), scratch)
            with open(os.path.join(scratch, "dados.txt"), "w") as f:
                f.write("1\n2\n0.125\n0.25\n7\n0.001\n")  # seven iterations, not eight
            svg, summary = plot_svg(self, os.path.join(scratch, "saida.txt"))
        self.assertIn("does not produce this file: not used", summary)
        self.assertIsNone(group(svg, "start"))
        # A failing run's report comes from the checking run when no stderr lies beside.
        with Scratch() as scratch:
            for name in ("dados.txt", "saida.txt"):
                shutil.copy(example("singular_start", name), scratch)
            svg, summary = plot_svg(self, os.path.join(scratch, "saida.txt"))
        self.assertIn("stopped in iteration 1 of 8 (M6103 floating-point error: divide by zero)",
                      summary)

    def test_ctrl_c_cancels(self):
        with Scratch() as scratch:
            for name in ("dados.txt", "saida.txt"):
                shutil.copy(example("eight_iterations", name), scratch)
            # A program that takes its time over the check of dados.txt.
            slow = os.path.join(scratch, "slow")
            with open(slow, "w") as f:
                f.write("#!/bin/sh\nsleep 30\n")
            os.chmod(slow, 0o755)
            out = os.path.join(scratch, "run.png")
            plot = subprocess.Popen([PLOT, os.path.join(scratch, "saida.txt"), out],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    env=dict(os.environ, PRINCIPAL03=slow), text=True)
            time.sleep(1.5)
            plot.send_signal(signal.SIGINT)
            stdout, stderr = plot.communicate(timeout=60)
            self.assertEqual(plot.returncode, 130, stderr)
            self.assertEqual(stderr, "principal03-plot: interrupted while checking the "
                             "dados.txt beside the result file; nothing drawn\n")
            self.assertFalse(os.path.exists(out))


def legend_entries(svg):
    """(fill colour, label) of each coloured entry of the map's legend, in order."""
    legend = group(svg, "legend_1")
    fills = re.findall(r'<g id="patch_\d+">\s*<path d="[^"]*" style="fill: (#[0-9a-f]{6})',
                       legend)[1:]  # the first patch is the legend's frame
    return list(zip(fills, texts(legend)[1:]))  # the first text is the legend's title


def check_cells(test, svg, outcomes, colour_of, grid1, grid2, niter):
    """Every cell of the picture has the colour of its outcome in the legend, a root's
    darkened by how late the point settled: from 0 for the soonest to 0.6 for the latest,
    by the iteration the batch gives for the point's lines to repeat from. Returns the
    picture's image element and its pixels; the shades' range as a third."""
    image = re.search(r'<image xlink:href="data:image/png;base64,([^"]*)" id="outcomes" '
                      r'transform="matrix\(([^)]*)\)"', svg)
    import matplotlib.image
    pixels = matplotlib.image.imread(io.BytesIO(base64.b64decode(image.group(1))))
    test.assertEqual(pixels.shape[:2], (len(grid2), len(grid1)))
    roots = [p for p, label in outcomes.items() if label.startswith("root")]
    cases = "".join("1 2 %r %r %d 0.001\n" % (x1, x2, niter) for x1, x2 in roots)
    answers = subprocess.run([BATCH], input=cases, capture_output=True, text=True).stdout
    # A root whose lines do not repeat yet (its last two agree, the library's verdict) is
    # drawn unshaded.
    settled_from = {p: int(line.split("\t")[3]) for p, line in zip(roots, answers.splitlines())
                    if line.split("\t")[3] != "-"}
    low, high = min(settled_from.values()), max(settled_from.values())
    if low < high:
        test.assertIn("darker: settled later (from iteration %d to %d)" % (low, high),
                      texts(svg))
    for j, x2 in enumerate(grid2):  # drawn from the lowest x2 up
        for i, x1 in enumerate(grid1):
            base = colour_of[outcomes[(x1, x2)]]
            shade = 0.6 * (settled_from[(x1, x2)] - low) / (high - low) \
                if (x1, x2) in settled_from and low < high else 0
            want = tuple(int(base[k:k + 2], 16) / 255 * (1 - shade) for k in (1, 3, 5))
            for got, expected in zip(pixels[j][i][:3], want):
                test.assertAlmostEqual(got, expected, delta=1.5 / 255, msg=(x1, x2))
    return image, pixels, (low, high)


def read_table(path):
    with open(path) as f:
        return {(float(a), float(b)): label
                for a, b, label in (line.rstrip("\n").split(" ", 2) for line in f)}


def long_map(out, points, **popen):
    """A map of points x points far too long to finish (niter 2,000,000 at every point),
    started with its output and errors piped as text."""
    return subprocess.Popen(
        [MAP, example("poor_start", "dados.txt"), out, "--points", str(points), "--force",
         "--niter", "2000000"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        env=dict(os.environ, PRINCIPAL03=PROGRAM), text=True, **popen)


class Map(unittest.TestCase):
    def test_a_small_map_of_the_eight_iteration_data(self):
        with Scratch() as scratch:
            out, table = os.path.join(scratch, "map.svg"), os.path.join(scratch, "map.txt")
            tmp = os.path.join(scratch, "tmp")
            os.mkdir(tmp)
            result = subprocess.run(
                [MAP, example("eight_iterations", "dados.txt"), out, "--points", "5",
                 "--x1", "0:0.25", "--x2", "0:0.5", "--jobs", "4", "--table", table],
                capture_output=True, text=True,
                env=dict(os.environ, PRINCIPAL03=PROGRAM, PRINCIPAL03_BATCH=BATCH, TMPDIR=tmp))
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(os.listdir(tmp), [], "scratch folders left behind")
            with open(out) as f:
                svg = f.read()
            with open(table) as f:
                outcomes = {(float(a), float(b)): label
                            for a, b, label in (line.rstrip("\n").split(" ", 2) for line in f)}
        self.assertEqual(len(outcomes), 25)
        # The data's own start settles on the root of the example's result file.
        last = values_of(example("eight_iterations", "saida.txt"))[-1]
        root = "root 1: (%.9e, %.9e)" % last
        self.assertEqual(outcomes[(0.125, 0.25)], root)
        # A start on the singular line ends as the singular example does.
        with open(example("singular_start", "stderr"), "rb") as f:
            report = f.read().decode().split("\r\n")
        fault = report[1].split()[2].rstrip(":") + " " + report[2][2:]
        self.assertEqual(fault, "M6103 floating-point error: divide by zero")
        self.assertEqual(outcomes[(0.25, 0.25)], fault)
        self.assertEqual(outcomes[(0.0, 0.5)], fault)
        # A start component of zero gives the Jacobian a zero step.
        self.assertEqual({outcomes[(x, 0.0)] for x in (0, 0.0625, 0.125, 0.1875, 0.25)},
                         {"M6101 floating-point error: invalid"})

        entries = legend_entries(svg)
        counts = {}
        for label in outcomes.values():
            counts[label] = counts.get(label, 0) + 1
        self.assertEqual(sorted(label for _, label in entries),
                         sorted("%s: %d" % item for item in counts.items()))
        colour_of = {label.rsplit(": ", 1)[0]: fill for fill, label in entries}
        self.assertEqual(len(set(colour_of.values())), len(colour_of))

        image, _, _ = check_cells(self, svg, outcomes, colour_of,
                                  [0, 0.0625, 0.125, 0.1875, 0.25], [0, 0.125, 0.25, 0.375, 0.5], 8)

        # The singular line and the start, mapped back from the picture to the plane.
        a, _, _, d, e, f = (float(v) for v in image.group(2).split())
        to_x1 = lambda px: -0.03125 + (px - e) / a * 0.0625
        to_x2 = lambda py: -0.0625 + (py - f) / d * 0.125
        for px, py in path_points(svg, "singular"):
            self.assertAlmostEqual(to_x1(px) + to_x2(py), 0.5, delta=0.005)
        (sx, sy), = marker_points(svg, "start")
        self.assertAlmostEqual(to_x1(sx), 0.125, delta=0.005)
        self.assertAlmostEqual(to_x2(sy), 0.25, delta=0.005)
        self.assertIn("25 runs", result.stdout)
        self.assertIn("on 4 cores", result.stdout)
        self.assertNotRegex(" ".join(texts(svg)), r"\d s\b|cores?\b", "a run time drawn")

    def test_roots_shaded_by_the_iteration_they_settled_from(self):
        with Scratch() as scratch:
            out, table = os.path.join(scratch, "map.svg"), os.path.join(scratch, "map.txt")
            result = run([MAP, example("eight_iterations", "dados.txt"), out, "--points", "6",
                          "--x1", "0.05:0.3", "--x2", "0.1:0.35", "--niter", "30",
                          "--table", table])
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(out) as f:
                svg = f.read()
            outcomes = read_table(table)
        colour_of = {label.rsplit(": ", 1)[0]: fill for fill, label in legend_entries(svg)}
        grid1, grid2 = (sorted({p[axis] for p in outcomes}) for axis in (0, 1))
        self.assertEqual((len(grid1), len(grid2)), (6, 6))
        _, _, (low, high) = check_cells(self, svg, outcomes, colour_of, grid1, grid2, 30)
        self.assertLess(low, high, "the grid shows no shading")

    def test_a_failure_named_as_the_programs_report_names_it(self):
        # The power's overflow: its report names the operation ("**: OVERFLOW error"),
        # where the catalogue holds the bare "OVERFLOW".
        values = ("2.4600445956572212\n-2.8191930932747864\n0.5\n1e-200\n45\n"
                  "0.0075859507900324944\n")
        with Scratch() as scratch:
            dados, table = os.path.join(scratch, "dados.txt"), os.path.join(scratch, "map.txt")
            with open(dados, "w") as f:
                f.write(values)
            program = subprocess.run([PROGRAM], cwd=scratch, capture_output=True,
                                     env=dict(COMSPEC="/bin/true"))
            result = run([MAP, dados, os.path.join(scratch, "map.png"), "--points", "3",
                          "--x1", "0:1", "--x2=-1e-200:1e-200", "--table", table])
            self.assertEqual(result.returncode, 0, result.stderr)
            outcomes = read_table(table)
        report = program.stderr.decode().split("\r\n")
        self.assertEqual(report[1], "run-time error M6203: MATH")
        self.assertEqual(outcomes[(0.5, 1e-200)], "M6203 " + report[2][2:])
        self.assertEqual(outcomes[(0.5, 0.0)], "M6103 floating-point error: divide by zero")

    def test_zero_start_lines_and_niter(self):
        # No grid point lies on x1 = 0 or x2 = 0, yet both are drawn as the M6101 they are;
        # --niter replaces the data's 8.
        with Scratch() as scratch:
            out = os.path.join(scratch, "map.svg")
            result = run([MAP, example("eight_iterations", "dados.txt"), out, "--points", "4",
                          "--x1=-0.3:0.3", "--x2=-0.2:0.4", "--niter", "2"])
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(out) as f:
                svg = f.read()
        self.assertIn("not settled after 2 iterations", result.stdout)
        self.assertNotIn("M6101", result.stdout)  # no point of the grid fails so
        self.assertIn("x1 = 0 or x2 = 0: M6101 (zero Jacobian step)", texts(svg))
        for gid in ("zero-x1", "zero-x2"):
            self.assertIn("stroke: #ff7f0e", group(svg, gid))
        vertical, horizontal = path_points(svg, "zero-x1"), path_points(svg, "zero-x2")
        self.assertEqual(vertical[0][0], vertical[1][0])
        self.assertEqual(horizontal[0][1], horizontal[1][1])
        # Each spans the picture and crosses the other where the plane's axes cross it:
        # x1 = 0 half way across (-0.4 to 0.4), x2 = 0 three eighths of the way up (-0.3
        # to 0.5). The vertical one is drawn from the bottom up, the other from the left.
        (x, bottom), (_, top) = vertical
        (left, y), (right, _) = horizontal
        self.assertAlmostEqual((x - left) / (right - left), 0.5, delta=0.01)
        self.assertAlmostEqual((bottom - y) / (bottom - top), 0.375, delta=0.01)

    def test_command_lines_and_refusals_before_any_work(self):
        dados = example("eight_iterations", "dados.txt")
        with Scratch() as scratch:
            out = os.path.join(scratch, "map.png")
            cases = [
                # (arguments, status, text on standard error)
                (["--bogus", dados, out], 2, "principal03-map: unrecognized option '--bogus'\n"
                 "Try 'principal03-map --help' for more information.\n"),
                ([dados, out, "--jobs", "-1"], 2, "principal03-map: --jobs must be from 1 to 4096"),
                ([dados, out, "--dpi", "5"], 2, "--dpi must lie between 10 and 2400"),
                ([dados, os.path.join(scratch, "no", "map.png")], 1, "cannot write"),
                ([example("eight_iterations", "saida.txt"), out], 1,
                 "is a result file (saida.txt); give the data file"),
                ([dados, out, "--points", "502"], 2,
                 "502 x 502 = 252004 points would take about"),
            ]
            for args, status, text in cases:
                with self.subTest(args=args):
                    result = run([MAP] + args)
                    self.assertEqual(result.returncode, status, result.stderr)
                    self.assertIn(text, result.stderr)
                    self.assertIn("--force" if "--points" in args else "", result.stderr)
                    self.assertFalse(os.path.exists(out))
            version = run([MAP, dados, "-V"])
            self.assertEqual(version.returncode, 0)
            self.assertTrue(version.stdout.startswith("principal03-map "), version.stdout)
            # A range with a leading minus as written, options after the operands, and PDF.
            pdf = os.path.join(scratch, "map.pdf")
            result = run([MAP, dados, "--x1", "-0.5:0.5", pdf, "--points", "5", "--dpi", "72"])
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(pdf, "rb") as f:
                self.assertEqual(f.read(5), b"%PDF-")

    def test_ranges_checked_before_a_grid_is_made(self):
        dados = example("eight_iterations", "dados.txt")
        with Scratch() as scratch:
            out = os.path.join(scratch, "map.png")
            far = os.path.join(scratch, "far.txt")
            with open(far, "w") as f:
                f.write("1\n2\n1e308\n-1e308\n8\n0.001\n")
            cases = [
                # (arguments, status, text on standard error)
                ([dados, out, "--points", "4000", "--jobs", "2"], 2,
                 "4000 x 4000 = 16000000 points would take about"),
                ([dados, out, "--x1", "-1e308:1e308"], 2,
                 "the range -1e+308:1e+308 of --x1 is too wide for a grid: HIGH - LOW "
                 "overflows"),
                ([dados, out, "--x2=-1:1e308", "--points", "3"], 2, "of --x2 is too wide"),
                ([dados, out, "--x1", "0:inf"], 2, "LOW and HIGH must be finite numbers"),
                ([dados, out, "--x1", "nan:1"], 2, "LOW and HIGH must be finite numbers"),
                ([far, out], 2, "the data's start (1e+308, -1e+308) is too far out for a grid "
                 "around it; give --x1"),
                ([dados, out, "--jobs", "5000"], 2, "--jobs must be from 1 to 4096"),
                ([dados, out, "--niter", "2147483648"], 2,
                 "--niter must be from -2147483648 to 2147483647"),
            ]
            # Under a limit far below what a 4000 x 4000 grid of points takes (not where the
            # program is built with AddressSanitizer, whose shadow memory no such limit
            # leaves room for).
            limit = (None if os.environ.get("PRINCIPAL03_SANITIZED") else
                     lambda: resource.setrlimit(resource.RLIMIT_DATA, (400 << 20, 400 << 20)))
            for args, status, text in cases:
                with self.subTest(args=args[1:]):
                    result = run([MAP] + args, preexec_fn=limit, timeout=120)
                    self.assertEqual(result.returncode, status, result.stderr)
                    self.assertIn(text, result.stderr)
                    self.assertEqual(len(result.stderr.splitlines()),
                                     2 if "Try '" in result.stderr else 1, result.stderr)
                    self.assertFalse(os.path.exists(out))

    def test_ctrl_c_cancels_the_pending_points(self):
        # A map far too long to finish: Ctrl+C stops the library's runs within a second
        # and says how far they got.
        with Scratch() as scratch:
            out = os.path.join(scratch, "map.png")
            mapping = long_map(out, 400, start_new_session=True)
            time.sleep(3)
            os.killpg(mapping.pid, signal.SIGINT)
            stopped = time.monotonic()
            _, stderr = mapping.communicate(timeout=60)
            self.assertLess(time.monotonic() - stopped, 5)
            self.assertEqual(mapping.returncode, 130, stderr)
            self.assertRegex(stderr, r"^principal03-map: interrupted after \d+ of 160000 "
                             r"points; no picture drawn\n$")
            self.assertFalse(os.path.exists(out))

    def test_a_drawing_process_that_is_killed_is_said(self):
        # The picture is drawn by a child of the tool's: one killed while the runs go ends
        # the map with a line that says so, not silently.
        with Scratch() as scratch:
            out = os.path.join(scratch, "map.png")
            mapping = long_map(out, 100)
            def command(pid):
                try:
                    with open("/proc/%d/cmdline" % pid, "rb") as f:
                        return f.read()
                except OSError:
                    return None

            # The drawing process is a fork of the tool's: the same command line. The data
            # check's program is another child, which has that command line too from its
            # fork to its exec: a child counts once a second look, a quarter of a second
            # later, still finds it so.
            def forks():
                with open("/proc/%d/task/%d/children" % (mapping.pid, mapping.pid)) as f:
                    return {int(c) for c in f.read().split()
                            if command(int(c)) == command(mapping.pid)}

            children, seen = [], set()
            deadline = time.monotonic() + 30
            while not children and time.monotonic() < deadline:
                time.sleep(0.25)
                now = forks()
                children, seen = sorted(now & seen), now
            self.assertTrue(children, "no drawing process was started")
            os.kill(children[0], signal.SIGKILL)
            _, stderr = mapping.communicate(timeout=120)
            self.assertEqual(mapping.returncode, 1, stderr)
            self.assertEqual(stderr, "principal03-map: no picture drawn: the drawing "
                             "process ended by SIGKILL\n")

    def test_a_data_file_that_cannot_be_read(self):
        result = run([MAP, example("label_instead_of_value", "dados.txt"), "/dev/null.png"])
        self.assertEqual(result.returncode, 1)
        self.assertIn("run-time error F6103: READ(dados.txt)", result.stderr)
        self.assertIn("the read of c1 failed on line 1", result.stderr)

    def test_png_pixels_are_those_matplotlib_writes(self):
        # The map crops a PNG picture to a box it makes from its rehearsal and the legend,
        # and deflates the canvas itself: the decoded pixels must be those of matplotlib's
        # own tight PNG of the same figure. Outcomes made up for the purpose, so that the
        # legend is short or taller than the axes (then it sets the bottom of the box).
        import numpy
        from PIL import Image
        tool = map_module()
        cases = [
            # (start, x1 range, x2 range, points, dpi, roots)
            ((0.125, 0.25), (-0.375, 0.625), (-0.25, 0.75), 40, 150, 2),
            ((1e-5, 2e-5), (0.99999, 1.00001), (-3e-5, 7e-5), 17, 72, 1),
            ((-0.4, 0.3), (-2.0, 1.0), (-1.5, 2.5), 23, 333, 40),
        ]
        for start, range1, range2, n, dpi, roots in cases:
            with self.subTest(range1=range1, dpi=dpi, roots=roots):
                grid = tool.Grid(range1, range2, n)
                found = tool.GridOutcomes(grid.count)
                outcomes = [("root", ("%.9e" % (0.1 + k), "%.9e" % (0.2 - k)))
                            for k in range(roots)]
                outcomes += [("cycle", 2), ("unsettled",),
                             ("failure", "M6103", "floating-point error: divide by zero")]
                for o in outcomes:
                    found.index_of(o)
                points = numpy.arange(grid.count)
                found.kinds[:] = points * 7 % len(outcomes)
                found.settled[:] = numpy.where(found.kinds < roots, 3 + points % 11, -1)
                values = {"c1": 1.0, "c2": 2.0, "x(1)": start[0], "x(2)": start[1],
                          "niter": 30, "delta": 0.001}
                drawing = tool.Drawing(values, grid.xs1(), grid.xs2(), "a made-up map",
                                       thread=False)
                drawing.make()
                drawing.rehearse("png", dpi)
                picture = MemoryOutput()
                drawing.finish(picture, "png", found, tool.categories_of(found, 30), dpi)
                mine = numpy.asarray(Image.open(io.BytesIO(picture.data)))
                # matplotlib's own measures of the texts for its picture, not the tool's.
                from matplotlib import text
                shared = text._get_text_metrics_with_cache
                text._get_text_metrics_with_cache = getattr(shared, "original", shared)
                reference = io.BytesIO()
                try:
                    drawing.fig.savefig(reference, format="png", bbox_inches="tight",
                                        dpi=dpi)
                finally:
                    text._get_text_metrics_with_cache = shared
                theirs = numpy.asarray(Image.open(reference))
                self.assertEqual(mine.shape, theirs.shape)
                self.assertTrue((mine == theirs).all(), "%d pixels differ"
                                % (mine != theirs).any(axis=2).sum())
                if roots > 20:
                    legend = drawing.ax.get_legend().get_window_extent()
                    self.assertLess(legend.y0, drawing.ax.get_window_extent().y0)

    def test_png_writer_on_bands_of_every_size(self):
        # The rows go through zlib in bands deflated apart and joined into one stream:
        # random pixels, in pictures of one band, of several and of several rounds of
        # threads, must come back whole, and the stream's checksum must hold.
        import struct
        import zlib
        import numpy
        from PIL import Image
        tool = map_module()
        rng = numpy.random.default_rng(31)
        for shape, band_bytes in (((1, 1), 1 << 22), ((5, 3), 13), ((97, 41), 1000),
                                  ((300, 200), 1 << 22)):
            with self.subTest(shape=shape, band_bytes=band_bytes):
                tool.PNG_BAND_BYTES = band_bytes
                pixels = rng.integers(0, 256, size=shape + (4,), dtype=numpy.uint8)
                data = b"".join(tool.png_pieces(pixels, 150))
                self.assertTrue((numpy.asarray(Image.open(io.BytesIO(data))) == pixels).all())
                at = data.index(b"IDAT")
                size, = struct.unpack(">I", data[at - 4:at])
                rows = zlib.decompress(data[at + 4:at + 4 + size])  # checks the Adler-32
                self.assertEqual(len(rows), shape[0] * (1 + 4 * shape[1]))
                theirs = io.BytesIO()
                Image.fromarray(pixels).save(theirs, format="png", dpi=(150, 150))
                self.assertEqual(Image.open(io.BytesIO(data)).info["dpi"],
                                 Image.open(theirs).info["dpi"])


class MemoryOutput:
    """A picture's output that keeps the bytes."""

    def write_with(self, write):
        f = io.BytesIO()
        write(f)
        self.data = f.getvalue()


def map_module():
    """principal03-map, imported as a module (its main is not run)."""
    import importlib.machinery
    import importlib.util
    loader = importlib.machinery.SourceFileLoader("principal03_map", MAP)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name,
                                                                              loader))
    loader.exec_module(module)
    return module


if __name__ == "__main__":
    unittest.main(verbosity=2)
