#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a few seconds on its corpus.
# Usage: scripts/fuzz.sh [seconds per target]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=Debug -DSORN_BUILD_FUZZ=ON \
  -DSORN_BUILD_TESTS=OFF -DSORN_BUILD_BENCH=OFF >/dev/null
shopt -s nullglob
targets=()
for source in fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
[[ ${#targets[@]} -gt 0 ]] || { echo "no fuzz targets"; exit 0; }
cmake --build build/fuzz -j "$(nproc)" --target "${targets[@]}"
for name in "${targets[@]}"; do
  work="$(mktemp -d)"
  [[ -d "fuzz/corpus/$name" ]] && cp -r "fuzz/corpus/$name/." "$work/"
  echo "fuzzing $name for ${seconds}s"
  "build/fuzz/fuzz/$name" -max_total_time="$seconds" -print_final_stats=1 "$work" 2>&1 | tail -n 3
  rm -rf "$work"
done
