#!/usr/bin/env bash
# Every test: release build with warnings as errors; the ASan+UBSan build; the Debian
# packages; a short run of every fuzz target; the Windows build under Wine. Stops at the
# first failing stage.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
stage() { printf '\n=== %s\n' "$*"; }

stage "dependencies"
bash scripts/deps.sh

stage "release build and tests"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DSORN_WERROR=ON >/dev/null
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

stage "sanitizer build and tests"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DSORN_WERROR=ON -DSORN_SANITIZE=ON \
  -DSORN_BUILD_BENCH=OFF >/dev/null
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

stage "Debian packages: built, installed, used by a host, removed"
bash scripts/packages.sh

stage "fuzz targets"
bash scripts/fuzz.sh "${SORN_FUZZ_SECONDS:-30}"

if [[ -f tests/wine/run_windows_tests.sh ]]; then
  stage "Windows build under Wine"
  bash tests/wine/run_windows_tests.sh
fi
