"""pip installs the package with the filter beside the native module, and it works from there
alone."""

import os
import shutil
import subprocess
import sys

import pytest
import ruzur

from conftest import EXAMPLES, SOURCE_DIR, run_cli


def test_pip_installs_a_package_that_finds_its_own_filter(tmp_path):
    build = os.environ.get("RUZUR_BUILD_DIR")
    if not build:
        pytest.skip("RUZUR_BUILD_DIR is not set (ctest sets it)")
    if subprocess.run([sys.executable, "-m", "pip", "--version"], capture_output=True).returncode:
        pytest.skip("no pip for this interpreter (Debian: python3-pip)")
    # A copy, so pip's in-tree build leaves nothing in the sources.
    project = tmp_path / "python"
    shutil.copytree(SOURCE_DIR / "python", project,
                    ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__", "tests"))
    site = tmp_path / "site"
    env = dict(os.environ, RUZUR_BUILD_DIR=os.path.abspath(build), RUZUR_SOURCE_DIR=str(SOURCE_DIR))
    subprocess.run([sys.executable, "-m", "pip", "install", "-q", "--no-build-isolation",
                    "--no-deps", "--no-index", "--target", str(site), str(project)],
                   env=env, check=True, capture_output=True)
    script = ("import sys, ruzur, ruzur.dask\n"
              "print(ruzur.__file__); print(ruzur.load_filter())\n"
              "sys.stdout.write(ruzur.convert(sys.argv[1]))\n")
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "RUZUR_FILTER")}
    env["PYTHONPATH"] = str(site)
    out = subprocess.run([sys.executable, "-c", script, str(EXAMPLES[0])], env=env,
                         check=True, capture_output=True, text=True, cwd=tmp_path).stdout
    module, filter_path, text = out.split("\n", 2)
    assert module.startswith(str(site / "ruzur"))
    assert filter_path == str(site / "ruzur" / "libruzur_ar.so.1")
    assert text.encode() == run_cli(EXAMPLES[0])[1]
    for name in ("py.typed", "_ruzur.pyi"):
        assert (site / "ruzur" / name).is_file()
    # The PDF renderer is a module of its own, installed beside the native module too.
    if any(f.name == "pdf" for f in ruzur.formats()):
        script = "import sys, ruzur; sys.stdout.buffer.write(ruzur.convert(sys.argv[1], to='pdf'))"
        pdf = subprocess.run([sys.executable, "-c", script, str(EXAMPLES[0])], env=env,
                             check=True, capture_output=True, cwd=tmp_path).stdout
        assert pdf.startswith(b"%PDF-")
        assert (site / "ruzur" / "ruzur_pdf.so").is_file()
