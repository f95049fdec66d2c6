#!/usr/bin/env bash
# Builds sorn.dll and its test programs with mingw-w64 and runs every test under Wine, in a
# Wine prefix made for this run and removed after it. Installs the cross compiler and Wine
# (Debian packages) when they are missing. Fails when any test fails or no test ran.
#
# Usage: run_windows_tests.sh [BUILD_DIR [ctest arguments...]]
# BUILD_DIR (default: build/windows of this source tree) is configured with the mingw toolchain
# when it has no CMake cache yet.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build_dir=${1:-$source_dir/build/windows}
[ $# -gt 0 ] && shift
jobs=$(nproc)

say() { printf 'wine-tests: %s\n' "$*"; }

have_packages() {
  command -v i686-w64-mingw32-g++-posix >/dev/null &&
    command -v wine >/dev/null && command -v wineboot >/dev/null &&
    dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed' &&
    [ -f /usr/src/googletest/CMakeLists.txt ] && [ -f /usr/share/i18n/locales/ja_JP ] &&
    [ -f /usr/i686-w64-mingw32/lib/libz.a ]
}

install_packages() {
  if [ "$(id -u)" -ne 0 ]; then
    say "missing packages; as root run: dpkg --add-architecture i386 && apt-get update &&" \
      "apt-get install g++-mingw-w64-i686 wine wine32:i386 googletest locales libz-mingw-w64-dev"
    exit 1
  fi
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    g++-mingw-w64-i686 wine wine32:i386 googletest locales libz-mingw-w64-dev
}

start=$SECONDS
if ! have_packages; then
  say "installing the cross compiler and Wine"
  install_packages
fi
say "packages ready in $((SECONDS - start)) s"

# The Japanese locale of the double-byte tests (Wine reads its code page from the locale).
if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf8'; then
  if [ "$(id -u)" -ne 0 ]; then
    say "missing locale; as root run: localedef -i ja_JP -f UTF-8 ja_JP.UTF-8"
    exit 1
  fi
  localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
fi

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S "$source_dir" -B "$build_dir" \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchains/mingw-i686.cmake" \
    -DSORN_WERROR=ON
fi
start=$SECONDS
cmake --build "$build_dir" -j "$jobs"
say "built in $((SECONDS - start)) s"

# A private prefix and home: nothing of the user's own Wine setup is read or changed. No display:
# Wine runs headless, and the .NET and browser add-ons are switched off so nothing asks for them.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/sorn-wine.XXXXXX")
export WINEPREFIX="$scratch/prefix" HOME="$scratch/home"
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$WINEPREFIX" "$HOME"
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# One server and its system services for the whole run, started here with no output: a service
# started by a test program would inherit its output and keep ctest waiting for the end of it.
start=$SECONDS
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1
say "Wine prefix ready in $((SECONDS - start)) s"

start=$SECONDS
status=0
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j "$jobs" "$@" || status=$?
say "tests ran in $((SECONDS - start)) s"

# Only listing (-N): no figures.
listing=0
for argument in "$@"; do [ "$argument" = -N ] && listing=1; done
[ "$listing" -eq 1 ] && exit "$status"

# The figures of the cases where both builds must answer alike (the POSIX stage prints its own),
# each case in a process of its own as ctest runs them: a post given up on keeps sorn.dll
# loaded until the system's connect ends, so a later case in the same process would find the
# settings of the earlier load.
if [ -f "$build_dir/parity_tests.exe" ]; then
  cases=$(cd "$build_dir" && wine ./parity_tests.exe --gtest_list_tests </dev/null 2>/dev/null |
    tr -d '\r' | awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }')
  for name in $cases; do
    (cd "$build_dir" && wine ./parity_tests.exe --gtest_filter="$name" </dev/null 2>&1) |
      tr -d '\r' | { grep '^\[ figures' || true; } |
      while IFS= read -r line; do say "$line"; done || say "the parity case $name failed"
  done
fi

# The checksum speed of the library against a bare read of the same file (a ratio, not a test).
if [ -f "$build_dir/sorn_crc_ratio.exe" ]; then
  wine "$build_dir/sorn_crc_ratio.exe" </dev/null 2>&1 | tr -d '\r' |
    while IFS= read -r line; do say "$line"; done || say "the checksum ratio program failed"
fi
exit "$status"
