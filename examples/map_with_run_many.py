#!/usr/bin/python3
"""The starting plane of c1 = 1, c2 = 2 mapped with principal03.run_many, drawn with
matplotlib: a notebook in a plain script (each "# %%" a cell).

Run it where the package is importable (after `cmake --install build --prefix PREFIX`:
PYTHONPATH=PREFIX/lib/python3/dist-packages; in the tree: PYTHONPATH=python with
PRINCIPAL03_LIBRARY=build/lib/libprincipal03.so.1):

    python3 examples/map_with_run_many.py [picture.png]
"""

# %% The grid: 500 x 500 starts around the example's (0.125, 0.25), as NumPy broadcasts
# them: a row of x1 against a column of x2 is the whole plane, with no loop.
import sys
import time

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from matplotlib.colors import ListedColormap  # noqa: E402

import principal03  # noqa: E402

c1, c2, niter, delta = 1.0, 2.0, 60, 0.001
xs1 = np.linspace(-0.375, 0.625, 500)
xs2 = np.linspace(-0.25, 0.75, 500)

# %% One call runs all 250 000 cases on every core; the result is one row a case.
started = time.monotonic()
rows = principal03.run_many(c1, c2, xs1, xs2[:, None], niter, delta, frame=False)
print(f"{rows.size} cases in {time.monotonic() - started:.2f} s "
      f"(library {principal03.version()}, {principal03.arithmetic()} arithmetic)")

# %% What the runs came to.
codes, counts = np.unique(rows["code"], return_counts=True)
for code, count in zip(codes, counts):
    print(f"  {code or 'complete':8s} {count:7d}")
verdicts, counts = np.unique(rows["verdict"], return_counts=True)
print("  " + ", ".join(f"{v} {n}" for v, n in zip(verdicts, counts)))
messages = dict(principal03.catalogue())

# %% Left: the outcome of each start; the root's basin shaded by the iteration from which
# its lines repeat. Right: how far the last iterate is from solving the equations.
root = rows["verdict"] == "root"
outcome = np.select([root, rows["verdict"] == "cycle", rows["verdict"] == "running"],
                    [0, 1, 2], 3)
fig, (left, right) = plt.subplots(1, 2, figsize=(13, 6), constrained_layout=True)
extent = (xs1[0], xs1[-1], xs2[0], xs2[-1])
left.imshow(outcome, origin="lower", extent=extent, interpolation="nearest",
            cmap=ListedColormap(["#2ca02c", "#1f77b4", "#b0b0b0", "#d62728"]), vmin=0, vmax=3)
settled_from = np.where(root, rows["repeat_from"], np.nan)
shade = left.imshow(settled_from, origin="lower", extent=extent, interpolation="nearest",
                    cmap="Greens_r", vmin=4, vmax=30)
fig.colorbar(shade, ax=left, shrink=0.8, label="root: lines repeat from iteration")
failures = ", ".join(f"{c} {messages.get(c, '')}" for c in codes if c)
left.set_title(f"outcome: green root, grey running after {niter} passes,\n"
               f"red failed ({failures})", fontsize=9)
# A failed run's residual is its last line's, before the pass that failed: left out here.
shown = np.isfinite(rows["residual"]) & (rows["verdict"] != "failed")
residual = np.log10(np.where(shown, rows["residual"], np.nan))
magma = matplotlib.colormaps["magma"].with_extremes(bad="#3b6fb6")
field = right.imshow(residual, origin="lower", extent=extent, interpolation="nearest",
                     cmap=magma, vmin=-16, vmax=4)
fig.colorbar(field, ax=right, shrink=0.8, label="log10 max(|f1|, |f2|) at the last iterate")
right.set_title("residual at the last iterate (blue: failed, or not finite)", fontsize=9)
line = np.linspace(-0.375, 0.625, 2)
for ax in (left, right):
    ax.plot(line, 0.5 - line, "k--", lw=0.8)            # x1 + x2 = 1/2: singular
    ax.plot([0.125], [0.25], marker="*", ms=14, mfc="white", mec="black")
    ax.set_xlim(extent[:2])
    ax.set_ylim(extent[2:])
    ax.set_xlabel("x1 at the start")
    ax.set_ylabel("x2 at the start")
fig.suptitle(f"c1 = {c1:g}, c2 = {c2:g}, niter {niter}, delta {delta:g}: "
             f"{len(xs1)} x {len(xs2)} starts by run_many (star: the example's start)")

# %% Keep the picture.
target = sys.argv[1] if len(sys.argv) > 1 else "run_many_map.png"
fig.savefig(target, dpi=100, bbox_inches="tight")
print(f"wrote {target}")
