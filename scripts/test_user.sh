# Sourced by the test scripts run as root: an ordinary user to run the tests as, so that they
# prove the library as the user it serves. The user is a uid that no account of this machine
# has. Its home, XDG folders and temporary folder lie in a scratch folder it owns. Programs
# such as dbus-daemon refuse a uid without a passwd line, so when a private mount namespace can
# be made, the user's commands see a passwd and group file with a line of its own; the
# machine's own account files stay as they are.
#
#   test_user_start          picks the uid, makes its folders (test_user_uid, test_user_scratch)
#   as_test_user COMMAND...  runs COMMAND as that user, in the current folder
#   test_user_give PATH...   makes PATH (made when missing) and all below it the user's
#   test_user_take PATH...   gives PATH and all below it back to root
#   test_user_stop           removes the scratch folder, undoes what test_user_start changed

test_user_uid=""
test_user_scratch=""
test_user_namespace=0
test_user_opened=()

test_user_pick_uid() {
  local id
  for ((id = 50000; id < 60000; id += 1)); do
    if ! getent passwd "$id" >/dev/null && ! getent group "$id" >/dev/null; then
      echo "$id"
      return 0
    fi
  done
  echo "test user: no unused uid between 50000 and 59999" >&2
  return 1
}

# Lets the user pass through every folder above PATH (search only, not listing): a tree under
# root's home is otherwise out of its reach. test_user_stop takes the right back.
test_user_open_path() {
  local dir
  dir=$(cd "$1" && pwd -P)
  while [[ "$dir" != / ]]; do
    if [[ $(( 0$(stat -c '%a' "$dir") & 1 )) -eq 0 ]]; then
      chmod o+x "$dir"
      test_user_opened+=("$dir")
    fi
    dir=$(dirname "$dir")
  done
}

test_user_start() {
  test_user_uid=$(test_user_pick_uid)
  test_user_scratch=$(mktemp -d /tmp/sorn-test-user.XXXXXX)
  chmod 755 "$test_user_scratch"
  local folder
  for folder in home config data cache state tmp etc; do mkdir "$test_user_scratch/$folder"; done
  mkdir -m 700 "$test_user_scratch/runtime"
  chown -R "$test_user_uid:$test_user_uid" "$test_user_scratch"
  chown 0:0 "$test_user_scratch" "$test_user_scratch/etc"

  local name=sorn-test
  { cat /etc/passwd
    echo "$name:x:$test_user_uid:$test_user_uid:sorn tests:$test_user_scratch/home:/bin/sh"
  } >"$test_user_scratch/etc/passwd"
  { cat /etc/group; echo "$name:x:$test_user_uid:"; } >"$test_user_scratch/etc/group"
  chmod 644 "$test_user_scratch/etc/passwd" "$test_user_scratch/etc/group"
  if unshare --mount --propagation private -- \
    mount --bind "$test_user_scratch/etc/passwd" /etc/passwd 2>/dev/null; then
    test_user_namespace=1
  else
    echo "test user: no private mount namespace here; uid $test_user_uid has no passwd line" \
      "(the keyring tests skip: dbus-daemon refuses such a uid)"
  fi
  test_user_open_path "$PWD"
  if ! as_test_user test -r "$PWD/CMakeLists.txt"; then
    echo "test user: uid $test_user_uid cannot read $PWD (checked out with a private umask?)" >&2
    return 1
  fi
  echo "test user: uid $test_user_uid, home $test_user_scratch/home"
}

as_test_user() {
  local home="$test_user_scratch" name
  local -a kept=()
  for name in LANG LC_ALL TERM CI; do
    if [[ -v $name ]]; then kept+=("$name=${!name}"); fi
  done
  local -a run=(setpriv "--reuid=$test_user_uid" "--regid=$test_user_uid" --clear-groups
    env -i "PATH=$PATH" "${kept[@]}" USER=sorn-test LOGNAME=sorn-test SHELL=/bin/sh
    "HOME=$home/home"
    "XDG_CONFIG_HOME=$home/config" "XDG_DATA_HOME=$home/data" "XDG_CACHE_HOME=$home/cache"
    "XDG_STATE_HOME=$home/state" "XDG_RUNTIME_DIR=$home/runtime" "TMPDIR=$home/tmp" "$@")
  if ((test_user_namespace)); then
    unshare --mount --propagation private -- sh -c \
      'mount --bind "$1/etc/passwd" /etc/passwd && mount --bind "$1/etc/group" /etc/group &&
       shift && exec "$@"' sh "$home" "${run[@]}"
  else
    "${run[@]}"
  fi
}

test_user_give() {
  mkdir -p "$@"
  chown -R "$test_user_uid:$test_user_uid" "$@"
}

test_user_take() {
  chown -R 0:0 "$@"
}

test_user_stop() {
  local dir
  for dir in "${test_user_opened[@]}"; do chmod o-x "$dir"; done
  test_user_opened=()
  if [[ -n "$test_user_scratch" ]]; then
    # What the user's tests left behind may be read-only to its owner; root removes it all.
    rm -rf "$test_user_scratch"
    test_user_scratch=""
  fi
}
