#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each on a copy of its corpus. Everything
# a run makes stays under build/fuzz: the working corpora, the logs and the inputs found
# (crash-*, leak-*, timeout-*, oom-*). A finding is reported with its target, its input,
# the command that reproduces it and the fuzzer's report; the run then fails.
# Usage: scripts/fuzz.sh [seconds per target] [target...]   (default: 30, every target)
# SORN_JOBS: the build's parallel jobs (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
shift || true
build=build/fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DSORN_BUILD_FUZZ=ON \
  -DSORN_BUILD_TESTS=OFF -DSORN_BUILD_BENCH=OFF >/dev/null
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  shopt -s nullglob
  for source in fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
  shopt -u nullglob
fi
[[ ${#targets[@]} -gt 0 ]] || { echo "no fuzz targets"; exit 0; }
cmake --build "$build" -j "${SORN_JOBS:-$(nproc)}" --target "${targets[@]}"

# The fuzzer's report in a log: from the first sanitizer or libFuzzer error line to the end.
report() {
  local log="$1" first
  first="$(grep -n -m1 -E 'runtime error:|^==[0-9]+== ?ERROR:|ERROR: libFuzzer' "$log" |
    cut -d: -f1 || true)"
  if [[ -n "$first" ]]; then tail -n "+$first" "$log"; else tail -n 60 "$log"; fi
}

failed=()
for name in "${targets[@]}"; do
  program="$build/fuzz/$name"
  corpus="$build/corpus/$name"
  findings="$build/findings/$name"
  log="$build/logs/$name.log"
  rm -rf "$corpus"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  if [[ -d "fuzz/corpus/$name" ]]; then cp -r "fuzz/corpus/$name/." "$corpus/"; fi
  echo "fuzzing $name for ${seconds}s (log: $log)"
  status=0
  "$program" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings/" \
    "$corpus" >"$log" 2>&1 || status=$?
  if [[ $status -eq 0 ]]; then
    grep -E '^(#[0-9]+[[:space:]]+DONE|Done [0-9]+ runs)' "$log" || true
    continue
  fi
  failed+=("$name")
  input="$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)"
  echo "FINDING in $name (exit $status)"
  if [[ -n "$input" ]]; then
    echo "  input:     $input"
    echo "  reproduce: $program $input"
    echo "  once fixed, keep it as a test: cp $input fuzz/corpus/$name/<what it shows>"
  else
    echo "  no input was written; the log is $log"
  fi
  echo "----- report of $name -----"
  report "$log"
  echo "----- end of report of $name -----"
done

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "fuzz findings in: ${failed[*]}"
  exit 1
fi
