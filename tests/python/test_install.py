"""The package as `cmake --install` lays it out: importable from the prefix's Python path
alone, finding the library installed beside it."""

import os
import subprocess
import sys

from conftest import path_of

PROBE = """
import os, principal03, principal03.dask
from principal03 import _library
print(os.path.realpath(_library._find()))
r = principal03.run(1, 2, 0.125, 0.25, 8, 0.001)
print(r.verdict, r.lines, len(principal03.run_many(1, 2, [0.125, 0.2], 0.25, 8, 0.001)))
"""


def test_the_installed_package_runs_on_the_installed_library(tmp_path):
    prefix = tmp_path / "prefix"
    for component in ("library", "python"):
        subprocess.run(["cmake", "--install", path_of("PRINCIPAL03_BUILD"), "--prefix", prefix,
                        "--component", component], check=True, capture_output=True)
    site = prefix / "lib" / "python3" / "dist-packages"
    assert (site / "principal03" / "__init__.py").exists()
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PRINCIPAL03_", "PYTHON"))}
    env["PYTHONPATH"] = str(site)
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    out = subprocess.run([sys.executable, "-c", PROBE], cwd=tmp_path, env=env,
                         capture_output=True, text=True, check=True).stdout.splitlines()
    assert out[0].startswith(str(prefix.resolve()) + os.sep) and "libprincipal03.so" in out[0]
    assert out[1] == "root 8 2"
