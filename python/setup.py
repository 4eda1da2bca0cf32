"""Builds the extension module oxlan._engine with the repository's own CMake
build, so that the engine is compiled exactly as the program is: C++20,
-O3 -DNDEBUG -ffp-contract=off, no fast-math.

OXLAN_PY_BUILD_DIR names a CMake build folder to keep between installs (the
checks use it so that a second install recompiles nothing); OXLAN_PY_JOBS
the compile jobs (default: every processor).
"""
import os
import re
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
REPO = HERE.parent


def version():
    text = (REPO / "data" / "version.h").read_text()
    return re.search(r'kVersion = "([^"]+)"', text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = Path(os.environ.get("OXLAN_PY_BUILD_DIR") or Path(self.build_temp) / "cmake").resolve()
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        jobs = os.environ.get("OXLAN_PY_JOBS") or str(os.cpu_count() or 2)
        configure = [
            "cmake", "-S", str(REPO), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release", "-DOXLAN_PYTHON=ON", "-DOXLAN_TESTS=OFF",
            f"-DPYTHON_EXECUTABLE={sys.executable}",
            f"-DOXLAN_PYTHON_MODULE={target}",
        ]
        try:
            import pybind11
            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass  # CMake looks for pybind11-dev's configuration itself
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "_engine", "-j", jobs], check=True)


setup(
    version=version(),
    ext_modules=[Extension("oxlan._engine", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
