#!/usr/bin/env bash
# Checks the packages that scripts/package made, then uses the .deb:
#
#   check_packages.sh SOURCE_DIR LINUX_PACKAGE_DIR [WINDOWS_PACKAGE_DIR]
#
#   .deb     its fields (name, version, architecture, dependencies worked out
#            from the binaries) and its files: the program, the shared library,
#            the headers, the CMake package, varnok-datemath.pc, README and
#            LICENSE;
#   .tar.gz  the same files as the .deb, under one top directory;
#   .zip     bin/VarnokGameNews.exe, README.md and LICENSE, and no files for
#            developers (headers, libraries, CMake package).
#
# Then the .deb is unpacked into a scratch root (dpkg -x, the root file system
# untouched) and used from there: the program converts the sample archive; a
# C program built with the flags pkg-config reads from the unpacked .pc calls
# DATEMATH; examples/consumer finds the unpacked CMake package.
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

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
version=$(sed -n 's/^project(VarnokGameNews VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")

# ---------------------------------------------------------------- .deb
deb=$(only_one "$linux_dir"/*.deb)
echo "== $deb"
dpkg-deb --field "$deb"
[ "$(dpkg-deb -f "$deb" Package)" = varnokgamenews ] || fail ".deb: package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail ".deb: version is not $version"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail ".deb: architecture"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail ".deb: Depends names no libc6"
# The files (no directories), as absolute paths.
deb_files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./|/|' | sort)
echo "$deb_files"
library_dir='/usr/lib(/[a-z0-9_-]+-linux-gnu[a-z0-9_]*)?'
expect_file "$deb_files" '^/usr/bin/VarnokGameNews$' .deb
expect_file "$deb_files" "^$library_dir/libVarnokGameNews\.so\.$version\$" .deb
expect_file "$deb_files" '^/usr/include/VarnokGameNews\.h$' .deb
expect_file "$deb_files" '^/usr/include/varnok/calendar/calendar\.hpp$' .deb
expect_file "$deb_files" "^$library_dir/cmake/VarnokGameNews/VarnokGameNewsConfig\.cmake\$" .deb
expect_file "$deb_files" "^$library_dir/pkgconfig/varnok-datemath\.pc\$" .deb
expect_file "$deb_files" '^/usr/share/doc/[^/]+/LICENSE$' .deb
expect_file "$deb_files" '^/usr/share/doc/[^/]+/README\.md$' .deb
expect_file "$deb_files" '^/usr/share/bash-completion/completions/varnok$' .deb
expect_file "$deb_files" '^/usr/share/zsh/vendor-completions/_varnok$' .deb
expect_file "$deb_files" '^/usr/share/fish/vendor_completions\.d/varnok\.fish$' .deb
grep -vE '^/usr/' <<<"$deb_files" && fail ".deb: files outside /usr"

# ---------------------------------------------------------------- .tar.gz
tgz=$(only_one "$linux_dir"/*.tar.gz)
echo "== $tgz"
top=$(basename "$tgz" .tar.gz)
tgz_files=$(tar -tzf "$tgz" | grep -v '/$' | sort)
grep -v "^$top/" <<<"$tgz_files" && fail ".tar.gz: files outside $top/"
# The prefix is replaced at the start of each line, which a parameter
# expansion cannot anchor.
# shellcheck disable=SC2001
tgz_as_usr=$(sed "s|^$top/|/usr/|" <<<"$tgz_files")
[ "$tgz_as_usr" = "$deb_files" ] ||
  fail ".tar.gz: not the files of the .deb: $(diff <(echo "$tgz_as_usr") <(echo "$deb_files") | tr '\n' ' ')"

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

# ---------------------------------------------------------------- the .deb in use
root=$scratch/root
dpkg -x "$deb" "$root"
echo "== unpacked into $root"

work=$scratch/sample
mkdir "$work"
cp "$source_dir/examples/VARNOKGameNews.qrn" "$work/"
if (cd "$work" && "$root/usr/bin/VarnokGameNews"); then
  printf 'Date,Game News Entry\r\n"01-01-2007","Server up All good"\r\n' >"$scratch/expected-start"
  cmp -s -n "$(stat -c %s "$scratch/expected-start")" "$scratch/expected-start" "$work/VarnokGameNews.csv" ||
    fail "the unpacked program's report of the sample begins otherwise: $(head -c 80 "$work/VarnokGameNews.csv")"
else
  fail "the unpacked program failed on the sample"
fi

pc_dir=$(dirname "$(find "$root" -name varnok-datemath.pc)")
pc() { PKG_CONFIG_PATH=$pc_dir PKG_CONFIG_LIBDIR='' pkg-config "$@" varnok-datemath; }
flags=$(pc --cflags --libs)
echo "pkg-config --cflags --libs varnok-datemath: $flags"
# shellcheck disable=SC2086 # the flags are words
if cc -std=c99 -Wall -Werror -o "$scratch/datemath_c" "$source_dir/examples/consumer/datemath.c" $flags; then
  output=$(LD_LIBRARY_PATH=$(pc --variable=libdir) "$scratch/datemath_c" 12/25/2008 7) || true
  echo "$output"
  grep -qx '12/25/2008 7 -> 01-01-2009' <<<"$output" || fail "DATEMATH through pkg-config"
else
  fail "the C program does not build with pkg-config's flags"
fi

if cmake -S "$source_dir/examples/consumer" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$root/usr" \
  -DCMAKE_BUILD_TYPE=Release >"$scratch/consumer.log" 2>&1 &&
  cmake --build "$scratch/consumer" >>"$scratch/consumer.log" 2>&1; then
  output=$("$scratch/consumer/calendar_cxx" 2/29/08) || true
  echo "$output"
  grep -qx '2-29-08: day 39506, weekday 6, a week later 03-07-2008' <<<"$output" ||
    fail "the C++ library through the unpacked CMake package"
else
  cat "$scratch/consumer.log"
  fail "examples/consumer does not build against the unpacked CMake package"
fi

if [ "$failures" -gt 0 ]; then
  echo "packages: $failures check(s) failed" >&2
  exit 1
fi
echo "packages: contents as expected; the .deb works from a scratch root"
