#!/usr/bin/env bash
# Every test: release build with warnings as errors; the ASan+UBSan build; the Debian
# packages; a short run of every fuzz target; the Windows build under Wine. Stops at the
# first failing stage. The tests run as an ordinary user: started as root (as CI does), they
# run as an unused uid, and only the tests that need root run again as root.
set -euo pipefail
cd "$(dirname "$0")/.."
umask 022  # the build trees stay readable by the test user
jobs="$(nproc)"
stage() { printf '\n=== %s\n' "$*"; }
source scripts/test_suite.sh

stage "dependencies"
bash scripts/deps.sh

if [[ $(id -u) -eq 0 ]]; then
  test_user_start
  trap test_user_stop EXIT
fi

stage "release build and tests"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DSORN_WERROR=ON >/dev/null
cmake --build build/release -j "$jobs"
run_test_suite build/release
# The figures of the cases where both builds must answer alike (the Wine stage prints the DLL's).
runner=()
[[ $(id -u) -eq 0 ]] && runner=(as_test_user)
"${runner[@]}" build/release/tests/parity/parity_tests 2>&1 | grep '^\[ figures' || true

stage "sanitizer build and tests"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DSORN_WERROR=ON -DSORN_SANITIZE=ON \
  -DSORN_BUILD_BENCH=OFF >/dev/null
cmake --build build/sanitize -j "$jobs"
run_test_suite build/sanitize ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1

stage "Debian packages: built, installed, used by a host, removed"
bash scripts/packages.sh

stage "fuzz targets"
bash scripts/fuzz.sh "${SORN_FUZZ_SECONDS:-30}"

if [[ -f tests/wine/run_windows_tests.sh ]]; then
  stage "Windows build under Wine"
  if [[ $(id -u) -eq 0 ]]; then
    # Packages, locale, build and the list of tests as root; then the tests as the test user,
    # in the build tree handed to it for the run, with a Wine prefix of its own.
    bash tests/wine/run_windows_tests.sh "$PWD/build/windows" -N -Q
    test_user_give build/windows
    status=0
    as_test_user bash tests/wine/run_windows_tests.sh "$PWD/build/windows" || status=$?
    test_user_take build/windows
    exit "$status"
  fi
  bash tests/wine/run_windows_tests.sh
fi
