#!/usr/bin/env bash
# Line and branch coverage of the library's own sources by the POSIX tests, as a table per
# folder: clang's source-based coverage. The counters live in the profile files while the
# programs run (continuous mode), so the processes the tests fork, which end with _Exit, are
# counted too. The tests run as in scripts/test.sh: started as root, as an unused uid, then the
# tests that need root as root.
# Usage: scripts/coverage.sh   (the table is also left in build/coverage/coverage.txt)
set -euo pipefail
cd "$(dirname "$0")/.."
umask 022
source scripts/test_suite.sh
bash scripts/deps.sh coverage
jobs="$(nproc)"
build=build/coverage
source_dir=$PWD

# Counters are reached through a bias the runtime sets, which continuous mode needs on Linux.
flags="-fprofile-instr-generate -fcoverage-mapping -mllvm -runtime-counter-relocation"
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug \
  -DSORN_BUILD_BENCH=OFF -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate \
  -DCMAKE_SHARED_LINKER_FLAGS=-fprofile-instr-generate >/dev/null
cmake --build "$build" -j "$jobs"

# One profile file per program (%m), which every process of it adds its counts to (%c). The
# test user's processes and root's write to folders of their own: neither may open the
# other's files.
profiles=$source_dir/$build/profiles
rm -rf "$profiles"
mkdir -p "$profiles/own" "$profiles/root"
export LLVM_PROFILE_FILE="$profiles/root/%m.profraw%c"
status=0
if [[ $(id -u) -eq 0 ]]; then
  test_user_start
  trap test_user_stop EXIT
  test_user_give "$profiles/own"
  # The tests as root fork processes of other uids that add to the same profile files.
  before_root_pass() { chmod 0777 "$profiles/own" && chmod 0666 "$profiles/own"/*; }
  run_test_suite "$build" LLVM_PROFILE_FILE="$profiles/own/%m.profraw%c" || status=$?
else
  run_test_suite "$build" LLVM_PROFILE_FILE="$profiles/own/%m.profraw%c" || status=$?
fi
((status == 0)) || echo "coverage: some tests failed; the table counts what ran"

shopt -s nullglob
raw=("$profiles"/*/*.profraw)
((${#raw[@]})) || { echo "coverage: no profiles were written" >&2; exit 1; }
llvm-profdata-14 merge -sparse --failure-mode=all -o "$build/tests.profdata" "${raw[@]}"

# Every program that ran library code: the library, its command-line tool, the test programs.
objects=()
for program in "$build"/libsorn.so "$build"/tools/sornctl/sornctl "$build"/tests/*_tests \
  "$build"/tests/sorn_test_helper; do
  [[ -f "$program" ]] && objects+=(-object "$program")
done
sources=()
while IFS= read -r file; do sources+=("$source_dir/$file"); done < <(
  git ls-files -- 'core/*.cpp' 'store/*.cpp' 'net/*.cpp' 'profile/*.cpp' 'platform/*.cpp' \
    'core/*.h' 'store/*.h' 'net/*.h' 'profile/*.h' 'platform/*.h' | grep -v '^platform/fake/' |
    grep -v '^platform/win32/')

# Per file: lines, lines missed, branches, branches missed; summed per folder.
llvm-cov-14 report -instr-profile "$build/tests.profdata" "${objects[@]:1}" \
  -show-branch-summary "${sources[@]}" >"$build/coverage-files.txt"
percent() { awk -v total="$1" -v missed="$2" \
  'BEGIN { if (total) printf "%.1f %%", 100 * (total - missed) / total; else printf "-" }'; }
{
  printf '%-22s %9s %9s %9s %9s\n' folder lines covered branches covered
  awk -v root="$source_dir/" '
    $1 == "Filename" || $1 == "TOTAL" || NF < 13 { next }
    { file = $1; sub(root, "", file); folder = file; sub(/\/[^\/]*$/, "", folder)
      print folder, $8, $9, $11, $12 }' "$build/coverage-files.txt" | sort |
    awk '{ l[$1] += $2; lm[$1] += $3; b[$1] += $4; bm[$1] += $5 }
         END { for (f in l) print f, l[f], lm[f], b[f], bm[f] }' | sort |
    while read -r folder lines lines_missed branches branches_missed; do
      printf '%-22s %9d %9s %9d %9s\n' "$folder" "$lines" "$(percent "$lines" "$lines_missed")" \
        "$branches" "$(percent "$branches" "$branches_missed")"
    done
  read -r lines lines_missed branches branches_missed < <(
    awk '$1 == "TOTAL" { print $8, $9, $11, $12 }' "$build/coverage-files.txt")
  printf '%-22s %9d %9s %9d %9s\n' all "$lines" "$(percent "$lines" "$lines_missed")" \
    "$branches" "$(percent "$branches" "$branches_missed")"
} | tee "$build/coverage.txt"
exit "$status"
