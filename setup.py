"""pip install --no-build-isolation . : the Python package varnok, built by
CMake (the target varnok_python) with Debian's setuptools; nothing is fetched.

The package's metadata is pyproject.toml's [project] table; its version is
the project's, from the project() line of CMakeLists.txt, so that the wheel,
varnok.__version__ and the Debian packages say the same. The extension module
is CMake's build of src/python/, copied where setuptools puts the package's
extension; the Python files come from src/python/varnok.
"""
import os
import re
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = os.path.dirname(os.path.abspath(__file__))


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as cmake_lists:
        found = re.search(r"^project\(\s*\S+\s+VERSION\s+([0-9][0-9.]*)", cmake_lists.read(),
                          re.MULTILINE)
    if not found:
        sys.exit("setup.py: no project(NAME VERSION x.y.z) line in CMakeLists.txt")
    return found.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, extension):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        subprocess.run(
            ["cmake", "-S", SOURCE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
             "-DVARNOK_BUILD_TESTS=OFF", "-DVARNOK_BUILD_PYTHON=ON",
             "-DPython_EXECUTABLE=" + sys.executable],
            check=True)
        # On every core unless CMAKE_BUILD_PARALLEL_LEVEL says otherwise
        # (which cmake --build reads itself).
        parallel = [] if os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") else [
            "--parallel", str(os.cpu_count() or 1)]
        subprocess.run(["cmake", "--build", build, "--target", "varnok_python"] + parallel,
                       check=True)
        built = os.path.join(build, "python", "varnok", os.path.basename(self.get_ext_filename(
            extension.name)))
        target = self.get_ext_fullpath(extension.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        self.copy_file(built, target)


setup(
    version=project_version(),
    packages=["varnok"],
    package_dir={"": "src/python"},
    package_data={"varnok": ["py.typed", "__init__.pyi", "dask.pyi"]},
    ext_modules=[Extension("varnok._varnok", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
