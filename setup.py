"""The extension of the Python module is built by the project's CMake
(-DQUORVANE_PYTHON=ON, target quorvane_python) for the interpreter that runs
this build, then copied where setuptools puts extensions. Everything else is
in pyproject.toml."""

import os
import pathlib
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("QUORVANE_BUILD_JOBS", str(min(4, os.cpu_count() or 1)))
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DQUORVANE_PYTHON=ON", "-DQUORVANE_TESTS=OFF",
                        f"-DPython3_EXECUTABLE={sys.executable}"], check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "quorvane_python", "-j", jobs],
                       check=True)
        built = next((build / "python" / "quorvane").glob("_quorvane*.so"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        self.copy_file(str(built), str(target))


# Out of CMake's own build/ folder.
setup(ext_modules=[Extension("quorvane._quorvane", sources=[])], cmdclass={"build_ext": CMakeBuild},
      options={"build": {"build_base": "build-pip"}})
