#!/usr/bin/env bash
# Checks the packages that scripts/package made, then uses the Debian ones:
#
#   check_packages.sh SOURCE_DIR LINUX_PACKAGE_DIR [WINDOWS_PACKAGE_DIR]
#
#   .deb     three packages, each lintian-clean (no error, no warning), at the
#            project's version and the machine's architecture:
#              libvarnokgamenews1     the shared library under its SONAME, its
#                                     shlibs, symbols and ldconfig trigger;
#              libvarnokgamenews-dev  headers, the .so link, static C++
#                                     libraries, the CMake package and
#                                     varnok-datemath.pc in the multiarch
#                                     directory, naming /usr;
#              varnok                 the programs and their man pages;
#   .tar.gz  the files of the three, under one top directory (lib/ for
#            lib/<triplet>/, man pages not compressed, its own README and
#            LICENSE in place of Debian's documentation);
#   .zip     bin/VarnokGameNews.exe, README.md and LICENSE, and no files for
#            developers (headers, libraries, CMake package).
#
# Then the Debian packages are unpacked into a scratch root (dpkg -x, the root
# file system untouched) and the autopkgtest debian/tests/installed uses them
# from there (both programs, the Python package and its tests, the SQLite
# extension, pkg-config and the CMake package); a C program linked against
# the library runs with the library package alone unpacked.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
linux_dir=$2
windows_dir=${3:-}

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
# expect_file LIST PATTERN WHAT: LIST (one path a line) has a line matching PATTERN.
expect_file() { grep -qE "$2" <<<"$1" || fail "$3: no file matching $2"; }
only_one() {
  local matches=("$@")
  if [ ${#matches[@]} != 1 ] || ! [ -e "${matches[0]}" ]; then
    echo "expected one package, found: ${matches[*]}" >&2
    exit 1
  fi
  echo "${matches[0]}"
}
# The files (no directories) of a .deb, as absolute paths.
deb_files() { dpkg-deb --fsys-tarfile "$1" | tar -t | grep -v '/$' | sed 's|^\./|/|' | sort; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
version=$(sed -n 's/^project(VarnokGameNews VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
architecture=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
library_dir=/usr/lib/$multiarch

# ---------------------------------------------------------------- .deb
library_deb=$(only_one "$linux_dir"/libvarnokgamenews1_*.deb)
dev_deb=$(only_one "$linux_dir"/libvarnokgamenews-dev_*.deb)
programs_deb=$(only_one "$linux_dir"/varnok_*.deb)
python_deb=$(only_one "$linux_dir"/python3-varnok_*.deb)
sqlite_deb=$(only_one "$linux_dir"/libsqlite3-mod-varnok_*.deb)
for deb in "$library_deb" "$dev_deb" "$programs_deb" "$python_deb" "$sqlite_deb"; do
  echo "== $deb"
  dpkg-deb --field "$deb"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb: version is not $version"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$architecture" ] || fail "$deb: architecture"
  [ "$(dpkg-deb -f "$deb" Maintainer)" != "" ] || fail "$deb: no maintainer"
  files=$(deb_files "$deb")
  echo "$files"
  grep -vE '^/usr/' <<<"$files" && fail "$deb: files outside /usr"
  expect_file "$files" "^/usr/share/doc/$(dpkg-deb -f "$deb" Package)/copyright\$" "$deb"
  # Every tag lintian knows, overrides shown (O:); errors and warnings fail.
  # lintian 2.116 fails a run that shows an override at the overridden tag's
  # severity, so the verdict comes from a second run that does not show them.
  lintian --show-overrides --fail-on none "$deb"
  lintian --fail-on error,warning "$deb" >/dev/null || fail "$deb: lintian"
done

library_files=$(deb_files "$library_deb")
[ "$(dpkg-deb -f "$library_deb" Multi-Arch)" = same ] || fail "libvarnokgamenews1: not Multi-Arch: same"
expect_file "$library_files" "^$library_dir/libVarnokGameNews\\.so\\.$version\$" libvarnokgamenews1
expect_file "$library_files" "^$library_dir/libVarnokGameNews\\.so\\.1\$" libvarnokgamenews1
grep -E '\.so$|\.h$|\.a$|/bin/' <<<"$library_files" && fail "libvarnokgamenews1: files for developers or programs"
control=$scratch/library-control
dpkg-deb -e "$library_deb" "$control"
grep -qE "^libVarnokGameNews 1 libvarnokgamenews1( \(>= [0-9.]+\))?$" "$control/shlibs" ||
  fail "libvarnokgamenews1: shlibs: $(cat "$control/shlibs" 2>/dev/null)"
for symbol in DATEMATH SysAllocStringByteLen SysFreeString SysStringByteLen; do
  grep -qE "^ $symbol@Base " "$control/symbols" || fail "libvarnokgamenews1: symbols file without $symbol"
done
grep -qE '^activate-noawait ldconfig$' "$control/triggers" || fail "libvarnokgamenews1: no ldconfig trigger"

dev_files=$(deb_files "$dev_deb")
[ "$(dpkg-deb -f "$dev_deb" Multi-Arch)" = same ] || fail "libvarnokgamenews-dev: not Multi-Arch: same"
dpkg-deb -f "$dev_deb" Depends | grep -qF "libvarnokgamenews1 (= $version)" ||
  fail "libvarnokgamenews-dev: does not depend on libvarnokgamenews1 (= $version)"
expect_file "$dev_files" '^/usr/include/VarnokGameNews\.h$' libvarnokgamenews-dev
expect_file "$dev_files" '^/usr/include/varnok/calendar/calendar\.hpp$' libvarnokgamenews-dev
expect_file "$dev_files" "^$library_dir/libVarnokGameNews\\.so\$" libvarnokgamenews-dev
expect_file "$dev_files" "^$library_dir/libvarnok_calendar\\.a\$" libvarnokgamenews-dev
expect_file "$dev_files" "^$library_dir/cmake/VarnokGameNews/VarnokGameNewsConfig\\.cmake\$" libvarnokgamenews-dev
expect_file "$dev_files" "^$library_dir/pkgconfig/varnok-datemath\\.pc\$" libvarnokgamenews-dev

programs_files=$(deb_files "$programs_deb")
dpkg-deb -f "$programs_deb" Depends | grep -q 'libc6' || fail "varnok: Depends names no libc6"
expect_file "$programs_files" '^/usr/bin/VarnokGameNews$' varnok
expect_file "$programs_files" '^/usr/bin/varnok$' varnok
expect_file "$programs_files" '^/usr/share/man/man1/VarnokGameNews\.1\.gz$' varnok
expect_file "$programs_files" '^/usr/share/man/man1/varnok\.1\.gz$' varnok
expect_file "$programs_files" '^/usr/share/doc/varnok/README\.md(\.gz)?$' varnok
expect_file "$programs_files" '^/usr/share/bash-completion/completions/varnok$' varnok
expect_file "$programs_files" '^/usr/share/zsh/vendor-completions/_varnok$' varnok
expect_file "$programs_files" '^/usr/share/fish/vendor_completions\.d/varnok\.fish$' varnok

python_files=$(deb_files "$python_deb")
dpkg-deb -f "$python_deb" Depends | grep -q 'python3 (' || fail "python3-varnok: Depends names no python3 version"
dpkg-deb -f "$python_deb" Depends | grep -q 'python3-numpy' || fail "python3-varnok: Depends names no python3-numpy"
dpkg-deb -f "$python_deb" Recommends | grep -q 'python3-pandas' || fail "python3-varnok: does not recommend python3-pandas"
expect_file "$python_files" '^/usr/lib/python3/dist-packages/varnok/__init__\.py$' python3-varnok
expect_file "$python_files" '^/usr/lib/python3/dist-packages/varnok/py\.typed$' python3-varnok
expect_file "$python_files" '^/usr/lib/python3/dist-packages/varnok/_varnok\.cpython-[^/]+\.so$' python3-varnok

sqlite_files=$(deb_files "$sqlite_deb")
[ "$(dpkg-deb -f "$sqlite_deb" Multi-Arch)" = same ] || fail "libsqlite3-mod-varnok: not Multi-Arch: same"
expect_file "$sqlite_files" "^$library_dir/mod_varnok\\.so\$" libsqlite3-mod-varnok

# ---------------------------------------------------------------- .tar.gz
tgz=$(only_one "$linux_dir"/*.tar.gz)
echo "== $tgz"
top=$(basename "$tgz" .tar.gz)
tgz_files=$(tar -tzf "$tgz" | grep -v '/$' | sort)
grep -v "^$top/" <<<"$tgz_files" && fail ".tar.gz: files outside $top/"
expect_file "$tgz_files" "^$top/share/doc/[^/]+/LICENSE\$" .tar.gz
expect_file "$tgz_files" "^$top/share/doc/[^/]+/README\\.md\$" .tar.gz
# The files of the Debian packages as the install tree has them; each side's
# documentation is its own, and lintian's overrides are the .debs' own.
# shellcheck disable=SC2001 # anchored replacements
# The CMake package's per-configuration file is named after the build type:
# Release for the .tar.gz, None (debhelper's choice) for the .debs.
config_named() { sed 's|/VarnokGameNewsTargets-[a-z]*\.cmake$|/VarnokGameNewsTargets-CONFIG.cmake|'; }
tgz_as_debs=$(printf '%s\n' "$tgz_files" | sed "s|^$top/||" | grep -v '^share/doc/' | config_named | sort)
debs_as_tgz=$(printf '%s\n%s\n%s\n%s\n' "$library_files" "$dev_files" "$programs_files" "$sqlite_files" |
  sed "s|^/usr/||; s|^lib/$multiarch/|lib/|; s|^\(share/man/.*\)\.gz\$|\1|" | grep -v '^share/\(doc\|lintian\)/' |
  config_named | sort)
[ "$tgz_as_debs" = "$debs_as_tgz" ] ||
  fail ".tar.gz: not the files of the .debs: $(diff <(echo "$tgz_as_debs") <(echo "$debs_as_tgz") | tr '\n' ' ')"

# ---------------------------------------------------------------- .zip
if [ -n "$windows_dir" ]; then
  zip=$(only_one "$windows_dir"/*.zip)
  echo "== $zip"
  zip_files=$(python3 -c 'import sys, zipfile; print("\n".join(n for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/")))' "$zip" | sort)
  echo "$zip_files"
  ztop=$(basename "$zip" .zip)
  expect_file "$zip_files" "^$ztop/bin/VarnokGameNews\.exe\$" .zip
  expect_file "$zip_files" "^$ztop/README\.md\$" .zip
  expect_file "$zip_files" "^$ztop/LICENSE\$" .zip
  grep -E '\.(h|hpp|a|cmake|pc)$' <<<"$zip_files" && fail ".zip: files for developers"
  python3 - "$zip" "$ztop" <<'PY' || fail ".zip: the executable is not a PE32 (i386) program"
import struct, sys, zipfile
data = zipfile.ZipFile(sys.argv[1]).read(sys.argv[2] + "/bin/VarnokGameNews.exe")
offset = struct.unpack_from("<I", data, 0x3C)[0]
sys.exit(0 if data[offset:offset + 4] == b"PE\0\0" and struct.unpack_from("<H", data, offset + 4)[0] == 0x14C else 1)
PY
fi

# ---------------------------------------------------------------- the .debs in use
# autopkgtest's test (debian/tests/installed) against the packages unpacked
# into a scratch root: its null runner would install them into this
# machine's /usr, so the same script runs with ROOT set instead.
root=$scratch/root
for deb in "$library_deb" "$dev_deb" "$programs_deb" "$python_deb" "$sqlite_deb"; do dpkg -x "$deb" "$root"; done
echo "== unpacked into $root; debian/tests/installed runs against it (ROOT=$root), not autopkgtest"
mkdir "$scratch/installed"
(cd "$source_dir" && ROOT=$root AUTOPKGTEST_TMP=$scratch/installed debian/tests/installed) ||
  fail "debian/tests/installed against the unpacked packages"

# The library package alone runs a program linked against the library: the
# SONAME's file is in it.
flags=$(PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_PATH=$root$library_dir/pkgconfig PKG_CONFIG_LIBDIR='' \
  pkg-config --cflags --libs varnok-datemath)
# shellcheck disable=SC2086 # the flags are words
if cc -std=c99 -Wall -Werror -o "$scratch/datemath_c" "$source_dir/examples/consumer/datemath.c" $flags; then
  library_root=$scratch/library-only
  dpkg -x "$library_deb" "$library_root"
  output=$(LD_LIBRARY_PATH=$library_root$library_dir "$scratch/datemath_c" 03-01-2008 -1) || true
  grep -qx '03-01-2008 -1 -> 02-29-2008' <<<"$output" ||
    fail "libvarnokgamenews1 alone does not run a program linked against the library: $output"
else
  fail "the C program does not build with pkg-config's flags"
fi

if [ "$failures" -gt 0 ]; then
  echo "packages: $failures check(s) failed" >&2
  exit 1
fi
echo "packages: contents as expected; the .deb works from a scratch root"
