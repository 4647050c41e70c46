#!/usr/bin/env bash
# The Python package installed as its users install it, in fresh virtual
# environments, from a clean copy of the source tree (its tracked files as
# they are in the working tree: no build/ of yours goes in):
#
#   venv_install_test.sh [SOURCE_DIR]
#
#   pip    python3 -m venv --system-site-packages env
#          env/bin/pip install --no-build-isolation .
#   wheel  python3 -m build --no-isolation --wheel   (in a second copy), the
#          wheel's files checked, then pip install WHEEL into a second fresh
#          environment
#
# Each route then runs installed_smoke.py with the environment's interpreter:
# import, metadata, read, read_frame, write, check, version. Nothing is
# fetched: pip runs with --no-index (numpy and pandas are Debian's, seen
# through --system-site-packages), the build with Debian's setuptools.
# One C++ build of the module per route; ccache serves the second where it
# is installed. The interpreter is /usr/bin/python3 (Debian's, as the
# project's CMake build takes it), or $PYTHON. Ends with the line
# "venv install: N passed, M failed"; exits 1 if any route failed.
set -euo pipefail
source_dir=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
test_dir=$(cd "$(dirname "$0")" && pwd)
python=${PYTHON:-/usr/bin/python3}
[ -x "$python" ] || python=$(command -v python3)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
version=$(sed -n 's/^project(VarnokGameNews VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")

# Offline, quiet about pip's own version, no wheel cache outside the scratch folder.
export PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_CACHE_DIR=1 PYTHONDONTWRITEBYTECODE=1
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
  export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
  # Paths under the scratch folder hash as relative ones, so that the second
  # copy (and the next run's) finds the first one's objects.
  export CCACHE_BASEDIR=$scratch
fi
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# clean_copy DIR: the tracked files of the source tree, as in its working
# tree, in DIR (or the whole tree but build/ where it is no git checkout).
clean_copy() {
  mkdir -p "$1"
  if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$source_dir" && git ls-files -z --cached | tar --null -T - -cf -) | tar -C "$1" -xf -
  else
    tar -C "$source_dir" --exclude=./build -cf - . | tar -C "$1" -xf -
  fi
}

passed=0
failed=0
# route NAME COMMAND...: runs COMMAND in a subshell that stops at its first
# failing step (set -e; not in an if, where bash would ignore it), its output
# in $scratch/NAME.log, shown when it fails.
route() {
  local name=$1 status
  shift
  echo "== $name"
  set +e
  (
    set -e
    "$@"
  ) >"$scratch/$name.log" 2>&1
  status=$?
  set -e
  if [ "$status" = 0 ]; then
    echo "$name: passed"
    passed=$((passed + 1))
  else
    tail -n 40 "$scratch/$name.log" >&2
    echo "$name: FAILED (above: the end of its log)" >&2
    failed=$((failed + 1))
  fi
}

# smoke ENV: the smoke test with ENV's interpreter, from a folder of its own.
smoke() {
  mkdir -p "$scratch/run-$(basename "$1")"
  (cd "$scratch/run-$(basename "$1")" && "$1/bin/python" "$test_dir/installed_smoke.py" "$version" "$PWD")
}

pip_route() {
  clean_copy "$scratch/pip/src"
  "$python" -m venv --system-site-packages "$scratch/pip-env"
  (cd "$scratch/pip/src" && "$scratch/pip-env/bin/pip" install --no-build-isolation .)
  smoke "$scratch/pip-env"
}

wheel_route() {
  clean_copy "$scratch/wheel/src"
  (cd "$scratch/wheel/src" && "$python" -m build --no-isolation --wheel --outdir "$scratch/dist")
  local wheels=("$scratch"/dist/varnok-"$version"-*.whl)
  if [ ${#wheels[@]} != 1 ] || ! [ -f "${wheels[0]}" ]; then
    echo "expected one wheel varnok-$version-*.whl in dist/, found: $(ls "$scratch/dist")"
    return 1
  fi
  # The wheel holds the compiled core and the typing files beside the Python ones.
  "$python" - "${wheels[0]}" <<'EOF'
import sys, zipfile
names = zipfile.ZipFile(sys.argv[1]).namelist()
wanted = ["varnok/__init__.py", "varnok/__init__.pyi", "varnok/py.typed", "varnok/dask.py",
          "varnok/dask.pyi"]
missing = [n for n in wanted if n not in names]
if not any(n.startswith("varnok/_varnok.") and n.endswith(".so") for n in names):
    missing.append("varnok/_varnok.*.so")
if not any(n.endswith(".dist-info/METADATA") for n in names):
    missing.append("*.dist-info/METADATA")
if missing:
    sys.exit(f"the wheel lacks {missing}; it holds {names}")
EOF
  "$python" -m venv --system-site-packages "$scratch/wheel-env"
  "$scratch/wheel-env/bin/pip" install "${wheels[0]}"
  smoke "$scratch/wheel-env"
}

route pip pip_route
route wheel wheel_route
echo "venv install: $passed passed, $failed failed"
[ "$failed" = 0 ]
