"""Builds the ruzur package with the project's own CMake build, so the native module, the
host library and the filter are compiled exactly as for the converter.

    pip install --no-build-isolation ./python

The filter library and the PDF renderer's module are installed beside the native module,
where the package looks first.
RUZUR_BUILD_DIR names an existing build tree to take them from instead of building one, and
RUZUR_SOURCE_DIR the project when this directory has been copied out of it.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = Path(os.environ.get("RUZUR_SOURCE_DIR", HERE.parent)).resolve()


def version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(ruzur_ar VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        given = os.environ.get("RUZUR_BUILD_DIR")
        build = Path(given).resolve() if given else Path(tempfile.mkdtemp(prefix="ruzur-python-"))
        try:
            if not given:
                subprocess.check_call([
                    "cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                    "-DRUZUR_PYTHON=ON", "-DRUZUR_BUILD_TESTS=OFF",
                    f"-DPython3_EXECUTABLE={sys.executable}",
                ])
                jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(
                    max(1, min(8, os.cpu_count() or 1)))
                subprocess.check_call(["cmake", "--build", str(build), "-j", jobs,
                                       "--target", "ruzur_python"])
            package = build / "python" / "ruzur"
            built = next(package.glob("_ruzur*.so"))
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(built, target)
            # The filter and the PDF renderer's module: the real files under the names the
            # module looks for, not the build's links.
            for library in [*package.glob("libruzur_ar.so.*"), *package.glob("ruzur_pdf.so")]:
                shutil.copyfile(library.resolve(), target.parent / library.name)
        finally:
            if not given:
                shutil.rmtree(build, ignore_errors=True)


setup(
    name="ruzur",
    version=version(),
    description="WordStar documents to text, Markdown, HTML, RTF and more, "
    "one by one or whole trees on Dask",
    python_requires=">=3.9",
    packages=["ruzur"],
    package_data={"ruzur": ["py.typed", "*.pyi"]},
    ext_modules=[Extension("ruzur._ruzur", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    extras_require={"dask": ["dask", "distributed"]},
    zip_safe=False,
)
