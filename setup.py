"""pip install --no-build-isolation . : the Python package varnok, built by
CMake (the target varnok_python) with Debian's setuptools; nothing is fetched.

The extension module is CMake's build of src/python/, copied where
setuptools puts the package's extension; the Python files come from
src/python/varnok.
"""
import os
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = os.path.dirname(os.path.abspath(__file__))


class CMakeBuild(build_ext):
    def build_extension(self, extension):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        subprocess.run(
            ["cmake", "-S", SOURCE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
             "-DVARNOK_BUILD_TESTS=OFF", "-DVARNOK_BUILD_PYTHON=ON",
             "-DPython_EXECUTABLE=" + sys.executable],
            check=True)
        subprocess.run(["cmake", "--build", build, "--target", "varnok_python"], check=True)
        built = os.path.join(build, "python", "varnok", os.path.basename(self.get_ext_filename(
            extension.name)))
        target = self.get_ext_fullpath(extension.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        self.copy_file(built, target)


setup(
    name="varnok",
    version="1.0.1",
    description="News archives and the varnok date library",
    license="see LICENSE",
    packages=["varnok"],
    package_dir={"": "src/python"},
    package_data={"varnok": ["py.typed", "__init__.pyi"]},
    ext_modules=[Extension("varnok._varnok", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    zip_safe=False,
)
