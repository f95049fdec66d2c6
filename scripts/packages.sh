#!/usr/bin/env bash
# The Debian packages: libsorn1, libsorn-dev and sornctl, built by CPack into build/packages
# with Debian's hardening flags (dpkg-buildflags, every hardening feature).
# Usage: scripts/packages.sh [build]
#   build   only build the packages
#   (none)  build them, check them with lintian (no error, no warning) and hardening-check,
#           install them with apt-get, build and run a consumer through pkg-config and
#           through find_package(sorn), run the installed sornctl and its manual page, then
#           remove them and check that dpkg keeps nothing of them (needs root or sudo)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
sudo=""; [[ $(id -u) -eq 0 ]] || sudo="sudo"
# The checkers of this script's own stage.
checkers=(lintian devscripts)
missing=()
for package in "${checkers[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})) && [[ "${1:-}" != build ]]; then
  echo "installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
jobs="$(nproc)"
build=build/packages

eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DSORN_WERROR=ON \
  -DSORN_BUILD_TESTS=OFF -DSORN_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$CPPFLAGS $CFLAGS" -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" >/dev/null
cmake --build "$build" -j "$jobs"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)
debs=("$PWD/$build"/*.deb)
for deb in "${debs[@]}"; do
  echo "--- $(basename "$deb")"
  dpkg-deb --field "$deb" Package Version Depends Description
done
[[ "${1:-}" == build ]] && exit 0

echo "--- lintian (fails on any error or warning)"
# lintian warns when run as root; the packages are what it checks, not the user.
status=0
report="$(lintian -I -E --pedantic --fail-on error,warning "${debs[@]}" 2>&1)" || status=$?
grep -v '^running with root privileges' <<<"$report" || true
((status == 0))

echo "--- hardening-check"
unpacked="$(mktemp -d)"
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$unpacked"; done
# PIE, stack protector, _FORTIFY_SOURCE, RELRO and BIND_NOW; control-flow protection is not
# among the flags dpkg-buildflags gives on Debian 12.
hardening-check --nocfprotection "$unpacked/usr/bin/sornctl" "$unpacked"/usr/lib/*/libsorn.so.1.*
# sornctl uses the shared library, and its package needs exactly this version of it.
readelf -d "$unpacked/usr/bin/sornctl" | grep -q 'NEEDED.*\[libsorn\.so\.1\]'
dpkg-deb --field "$build"/sornctl_*.deb Depends | grep -q "libsorn1 (= "
rm -rf "$unpacked"

packages=(sornctl libsorn-dev libsorn1)
work="$(mktemp -d)"
cleanup() {
  DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -q --purge "${packages[@]}" &>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A host of the library, in a private home so that it touches no one's store.
mkdir -p "$work/home" "$work/cmake"
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
cat >"$work/host.c" <<'HOST'
#include <sorn/sorn.h>
#include <stdio.h>

int main(void) {
    int32_t value = 0;
    SetAppDataInt("Check", "n", 7);
    GetAppDataInt("Check", "n", &value, -1);
    printf("host read %d\n", value);
    return value == 7 ? 0 : 1;
}
HOST

# Before the packages: the tree installed elsewhere, where the pkg-config file follows
# the files it describes.
cmake --install "$build" --prefix "$work/relocated" >/dev/null
relocated_pc="$(dirname "$(find "$work/relocated" -name sorn.pc)")"
echo "--- relocated pkg-config: $(PKG_CONFIG_PATH="$relocated_pc" pkg-config --cflags --libs sorn)"
cc -std=c11 -Wall -Werror "$work/host.c" -o "$work/host-relocated" \
  $(PKG_CONFIG_PATH="$relocated_pc" pkg-config --cflags --libs sorn) \
  -Wl,-rpath,"$(PKG_CONFIG_PATH="$relocated_pc" pkg-config --variable=libdir sorn)"
"$work/host-relocated"

DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${debs[@]}"
echo "--- pkg-config: $(pkg-config --cflags --libs sorn)"
cc -std=c11 -Wall -Werror "$work/host.c" $(pkg-config --cflags --libs sorn) -o "$work/host-pc"
"$work/host-pc"

cat >"$work/cmake/CMakeLists.txt" <<'CONSUMER'
cmake_minimum_required(VERSION 3.25)
project(host C)
find_package(sorn 1 REQUIRED)
add_executable(host ../host.c)
target_link_libraries(host PRIVATE sorn::sorn)
CONSUMER
cmake -S "$work/cmake" -B "$work/cmake/build" >/dev/null
cmake --build "$work/cmake/build"
"$work/cmake/build/host"

echo "--- the installed sornctl"
command -v sornctl
sornctl --version
sornctl status
sornctl status --json
MANPAGER=cat MANWIDTH=100 man sornctl | grep -A3 "EXIT STATUS"

# A removal without purge leaves nothing: no maintainer scripts, no configuration files.
DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -q "${packages[@]}" >/dev/null
left="$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null |
  grep -v '^un ' || true)"
if [[ -n "$left" ]]; then
  echo "dpkg keeps removed packages: $left" >&2
  exit 1
fi
echo "packages: built, checked, installed, used and removed"
