"""The installed package varnok, as pip put it into a virtual environment:

    python installed_smoke.py VERSION SCRATCH_DIR

Run by venv_install_test.sh with the environment's interpreter, from a folder
outside the source tree, so that only the installed package can be imported.
It checks that the package is the environment's own (not a build tree's, not
Debian's python3-varnok), that its metadata is pyproject.toml's (name, the
project's VERSION, requirements, extra, licence) and that its C++ core reads,
writes and checks an archive. Prints one line per failed check; exits 1 if
any failed.
"""
import datetime
import importlib.metadata
import os
import sys
import sysconfig

failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)
        print(f"  FAILED: {what}", file=sys.stderr)


version, scratch = sys.argv[1], sys.argv[2]

import varnok  # noqa: E402 (after the arguments: a failed import is the first finding)

# The environment's own copy, compiled core included.
purelib = os.path.realpath(sysconfig.get_paths()["purelib"])
platlib = os.path.realpath(sysconfig.get_paths()["platlib"])
expect(sys.prefix != sys.base_prefix, f"not run in a virtual environment: {sys.prefix}")
expect(os.path.realpath(varnok.__file__).startswith(purelib + os.sep),
       f"varnok imported from {varnok.__file__}, not from {purelib}")
expect(os.path.realpath(varnok._varnok.__file__).startswith(platlib + os.sep),
       f"varnok._varnok imported from {varnok._varnok.__file__}, not from {platlib}")
package_dir = os.path.dirname(varnok.__file__)
for name in ("py.typed", "__init__.pyi", "dask.py", "dask.pyi"):
    expect(os.path.isfile(os.path.join(package_dir, name)), f"{name} not installed")

# The metadata pip recorded: pyproject.toml's [project] with the project's version.
expect(varnok.__version__ == version, f"varnok.__version__ is {varnok.__version__!r}, not {version!r}")
try:
    meta = importlib.metadata.metadata("varnok")
except importlib.metadata.PackageNotFoundError:
    meta = None
expect(meta is not None, "no installed metadata for varnok")
if meta is not None:
    expect(meta["Name"] == "varnok", f"Name: {meta['Name']!r}")
    expect(meta["Version"] == version, f"Version: {meta['Version']!r}, not {version!r}")
    expect(meta["Requires-Python"] == ">=3.9", f"Requires-Python: {meta['Requires-Python']!r}")
    expect(bool(meta["Summary"]), "no Summary")
    expect(meta["License"] == "MIT", f"License: {meta['License']!r}")
    expect(meta["Description-Content-Type"] == "text/markdown",
           f"Description-Content-Type: {meta['Description-Content-Type']!r} (the README)")
    requires = meta.get_all("Requires-Dist") or []
    plain = sorted(r for r in requires if "extra ==" not in r)
    expect(plain == ["numpy", "pandas"], f"Requires-Dist without an extra: {plain}")
    expect(any(r.startswith("dask") and r.replace("'", '"').endswith('extra == "dask"') for r in requires),
           f"no dask extra in Requires-Dist: {requires}")
    expect("dask" in (meta.get_all("Provides-Extra") or []), "Provides-Extra lacks dask")
    classifiers = meta.get_all("Classifier") or []
    expect("License :: OSI Approved :: MIT License" in classifiers, f"Classifier: {classifiers}")

# The C++ core: write, read, read_frame, check, and a lossless round trip.
archive = os.path.join(scratch, "smoke.qrn")
rows = [(datetime.date(2008, 12, 25), "Caf\u00e9 opens"), ("2009-01-01", "New year")]
varnok.write(archive, rows)
entries = list(varnok.read(archive))
expect([(e.date, e.text) for e in entries]
       == [(datetime.date(2008, 12, 25), "Caf\u00e9 opens"), (datetime.date(2009, 1, 1), "New year")],
       f"read gave {[(e.date, e.text) for e in entries]}")
frame = varnok.read_frame(archive)
expect(list(frame.columns) == ["entry", "day", "date", "text"], f"read_frame columns {list(frame.columns)}")
expect(frame.text.tolist() == ["Caf\u00e9 opens", "New year"], f"read_frame texts {frame.text.tolist()}")
expect(varnok.check(archive)["sound"] is True, f"check: {varnok.check(archive)}")
copy = os.path.join(scratch, "copy.qrn")
varnok.write(copy, varnok.read_frame(archive, lossless=True))
with open(archive, "rb") as first, open(copy, "rb") as second:
    expect(first.read() == second.read(), "a lossless round trip changed the archive")
expect(varnok.datemath("2008-12-25", 7) == "2009-01-01", "datemath")
sys.exit(1 if failures else 0)
