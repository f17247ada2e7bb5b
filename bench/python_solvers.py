"""The Newton stage as a Python user would write it, for bench/side_by_side.sh.

Usage: python_solvers.py numpy|fsolve CASES

numpy: the whole set of cases at once, each array operation over every case (plain
double, NumPy's own loops), every pass in full. fsolve: scipy.optimize.fsolve on each
case from its start (its own method, not Newton's with a Gauss-Seidel solve; what a user
reaches for). Each prints how many cases end finite, so that nothing is left out. Its
digits may differ from the program's: a yardstick only.
"""

import sys


def read_cases(path):
    import numpy as np
    cases = np.loadtxt(path, ndmin=2)
    return cases[:, 0], cases[:, 1], cases[:, 2], cases[:, 3], cases[:, 4], cases[:, 5]


def with_numpy(path):
    import numpy as np
    c1, c2, x1, x2, niter, delta = read_cases(path)
    if not np.all(niter == niter[0]):
        sys.exit("python_solvers.py: the numpy form takes cases of one niter")

    def funcoes(p1, p2):
        s = 2 * p1 + p2
        den = 1 - 2 * p1 - 2 * p2
        u = p1 + p2 + 1
        return c1 - (s / den) ** 2.0 * (p1 / u), c2 - (2 * p2 / den) ** 2.0 * (s / u)

    with np.errstate(all="ignore"):
        for _ in range(int(niter[0])):
            f1, f2 = funcoes(x1, x2)
            a1, d1 = x1 - x1 * delta, x1 * delta + x1
            c_1, c_2 = funcoes(a1, x2)
            b_1, b_2 = funcoes(d1, x2)
            j11, j21 = (b_1 - c_1) / (d1 - a1), (b_2 - c_2) / (d1 - a1)
            a2, d2 = x2 - x2 * delta, x2 * delta + x2
            c_1, c_2 = funcoes(x1, a2)
            b_1, b_2 = funcoes(x1, d2)
            j12, j22 = (b_1 - c_1) / (d2 - a2), (b_2 - c_2) / (d2 - a2)
            dx1 = np.zeros_like(x1)
            dx2 = np.zeros_like(x2)
            for _ in range(50):
                dx1 = (-f1 - j12 * dx2) / j11
                dx2 = (-f2 - j21 * dx1) / j22
            x1 = x1 + dx1
            x2 = x2 + dx2
        print(len(x1), "cases,", int(np.sum(np.isfinite(x1) & np.isfinite(x2))), "finite")


def with_fsolve(path):
    import warnings
    import numpy as np
    from scipy.optimize import fsolve
    c1, c2, x1, x2, _, _ = read_cases(path)
    finite = 0
    warnings.simplefilter("ignore")
    with np.errstate(all="ignore"):
        for k in range(len(x1)):
            a, b = c1[k], c2[k]

            def residuals(p):
                s = 2 * p[0] + p[1]
                den = 1 - 2 * p[0] - 2 * p[1]
                u = p[0] + p[1] + 1
                return [a - (s / den) ** 2.0 * (p[0] / u), b - (2 * p[1] / den) ** 2.0 * (s / u)]

            root = fsolve(residuals, [x1[k], x2[k]])
            finite += bool(np.all(np.isfinite(root)))
    print(len(x1), "cases,", finite, "finite")


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("numpy", "fsolve"):
        sys.exit("usage: python_solvers.py numpy|fsolve CASES")
    (with_numpy if sys.argv[1] == "numpy" else with_fsolve)(sys.argv[2])
