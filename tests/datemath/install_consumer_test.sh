#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds examples/consumer against
# it with find_package(VarnokGameNews) and runs both of its programs, then
# builds its C program again with nothing but the flags pkg-config gives.
#   install_consumer_test.sh CMAKE BUILD_DIR CONSUMER_SOURCE_DIR PKG_CONFIG CC
set -euo pipefail
cmake_command=$1
build_dir=$2
consumer_dir=$3
pkg_config=$4
c_compiler=$5

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

"$cmake_command" --install "$build_dir" --prefix "$prefix" > "$scratch/install.log"
for installed in bin/VarnokGameNews bin/varnok share/man/man1/varnok.1 share/man/man1/VarnokGameNews.1 include/VarnokGameNews.h include/varnok/calendar/calendar.hpp \
                 include/varnok/text/text.hpp; do
  [ -e "$prefix/$installed" ] || { echo "not installed: $installed"; exit 1; }
done
find "$prefix" -name 'libVarnokGameNews.so*' | grep -q . || { echo "no shared library"; exit 1; }

"$cmake_command" -S "$consumer_dir" -B "$scratch/build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release > "$scratch/configure.log" || { cat "$scratch/configure.log"; exit 1; }
"$cmake_command" --build "$scratch/build" > "$scratch/build.log" || { cat "$scratch/build.log"; exit 1; }

c_output=$("$scratch/build/datemath_c" 12/25/2008 7 03-01-2008 -1)
echo "$c_output"
grep -qx '12/25/2008 7 -> 01-01-2009' <<< "$c_output"
grep -qx '03-01-2008 -1 -> 02-29-2008' <<< "$c_output"
grep -qE '^today -> [0-9]{2}-[0-9]{2}-[0-9]{4}$' <<< "$c_output"

cxx_output=$("$scratch/build/calendar_cxx" 2/29/08)
echo "$cxx_output"
grep -qx '2-29-08: day 39506, weekday 6, a week later 03-07-2008' <<< "$cxx_output"

# pkg-config from the installed .pc file, found through PKG_CONFIG_PATH only.
# The file names the configured prefix's real directories (no path relative
# to the .pc file): its own directories are pkg-config's system ones there,
# so --cflags gives nothing. This tree went to another prefix, which
# --define-variable=prefix names.
pc_file=$(find "$prefix" -name varnok-datemath.pc)
[ -n "$pc_file" ] || { echo "not installed: varnok-datemath.pc"; exit 1; }
pc() { PKG_CONFIG_PATH=$(dirname "$pc_file") PKG_CONFIG_LIBDIR='' "$pkg_config" "$@" varnok-datemath; }
configured_includedir=$(pc --variable=includedir)
case $configured_includedir in
  /*/../* | /*/.. | *pcfiledir*) echo "includedir is not a real path: $configured_includedir"; exit 1 ;;
  /*) ;;
  *) echo "includedir is not absolute: $configured_includedir"; exit 1 ;;
esac
system_cflags=$(PKG_CONFIG_SYSTEM_INCLUDE_PATH=$configured_includedir pc --cflags)
[ -z "$system_cflags" ] || { echo "--cflags on the configured prefix: $system_cflags"; exit 1; }
flags=$(pc --define-variable=prefix="$prefix" --cflags --libs)
echo "pkg-config --cflags --libs varnok-datemath: $flags"
libdir=$(pc --define-variable=prefix="$prefix" --variable=libdir)
# shellcheck disable=SC2086 # the flags are words
"$c_compiler" -std=c99 -Wall -Werror -o "$scratch/datemath_pkg_config" "$consumer_dir/datemath.c" $flags
pc_output=$(LD_LIBRARY_PATH=$libdir "$scratch/datemath_pkg_config" 01-31-2008 29)
echo "$pc_output"
grep -qx '01-31-2008 29 -> 02-29-2008' <<< "$pc_output"
echo "installed package works from C and C++, and through pkg-config"
