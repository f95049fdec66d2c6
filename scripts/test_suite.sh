# Sourced by the test scripts: runs the tests of one build folder as an ordinary user.
#
#   run_test_suite BUILD_DIR [NAME=VALUE...]
#
# As an ordinary user: every test runs as that user; the ones that need root (they start with
# SORN_NEEDS_ROOT) are skipped and listed with their reasons at the end.
# As root (after test_user_start): every test runs as the test user; then exactly the tests
# that asked for root run again as root. Each test that skips for root adds its name to a list
# (SORN_NEEDS_ROOT_LIST), so the second run is that list and nothing else.
# NAME=VALUE pairs are set for the tests (sanitizer options, say). A function
# before_root_pass, when defined, runs between the two.

source "$(dirname "${BASH_SOURCE[0]}")/test_user.sh"

# The ctest regular expression that matches exactly the tests named in the list file `$1`.
needs_root_pattern() {
  cut -f1 "$1" | sort -u | sed -e 's/[][\.*^$+?(){}|]/\\&/g' | paste -sd '|' |
    sed -e 's/.*/^(&)( |$)/'
}

say_needs_root() {
  local count
  count=$(cut -f1 "$1" | sort -u | wc -l)
  echo "$count tests need root:"
  sort -u "$1" | sed -e 's/\t/: /' -e 's/^/  /'
}

run_test_suite() {
  local build=$1
  shift
  local jobs status=0
  jobs=$(nproc)
  local -a ctest=(ctest --test-dir "$build" --output-on-failure -j "$jobs")
  if [[ $(id -u) -ne 0 ]]; then
    local list
    list=$(mktemp)
    env "$@" SORN_NEEDS_ROOT_LIST="$list" "${ctest[@]}" || status=$?
    if ((status == 0)) && [[ -s "$list" ]]; then
      say_needs_root "$list"
      echo "(skipped here: run as root to take them too)"
    fi
    rm -f "$list"
    return "$status"
  fi

  # The test lists are found now, as root: the test user cannot write them in the build tree.
  ctest --test-dir "$build" -N >/dev/null
  local list="$test_user_scratch/needs-root.list"
  : >"$list"
  chown "$test_user_uid:$test_user_uid" "$list"
  test_user_give "$build/Testing"
  echo "--- every test as uid $test_user_uid"
  as_test_user "$@" SORN_NEEDS_ROOT_LIST="$list" "${ctest[@]}" || status=$?
  test_user_take "$build/Testing"
  ((status == 0)) || return "$status"
  # A test that skips for root without the macro would not be on the list: none may.
  local skipped
  skipped=$(grep -c '^needs root' "$build/Testing/Temporary/LastTest.log" || true)
  if [[ "$skipped" != "$(cut -f1 "$list" | sort -u | wc -l)" ]]; then
    echo "$skipped tests said they need root, but not all of them start with SORN_NEEDS_ROOT" >&2
    return 1
  fi
  if [[ ! -s "$list" ]]; then
    echo "--- no test needs root"
    return 0
  fi

  say_needs_root "$list"
  if declare -F before_root_pass >/dev/null; then before_root_pass; fi
  local pattern expected found
  pattern=$(needs_root_pattern "$list")
  expected=$(cut -f1 "$list" | sort -u | wc -l)
  found=$(ctest --test-dir "$build" -N -R "$pattern" | sed -n 's/^Total Tests: //p')
  if [[ "$found" != "$expected" ]]; then
    echo "the run as root would take $found tests, not the $expected that asked for root" >&2
    return 1
  fi
  echo "--- the $expected tests that need root, as root"
  env "$@" "${ctest[@]}" --no-tests=error -R "$pattern"
}
