#!/usr/bin/env bash
# The Debian packages: libsorn1, libsorn-dev and sornctl, built by CPack into build/packages.
# Usage: scripts/packages.sh [build]
#   build   only build the packages
#   (none)  build them, install them with apt-get, build and run a consumer through
#           pkg-config and through find_package(sorn), run the installed sornctl and its
#           manual page, then remove the packages again (needs root or sudo)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs="$(nproc)"
build=build/packages

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DSORN_WERROR=ON \
  -DSORN_BUILD_TESTS=OFF -DSORN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)
debs=("$PWD/$build"/*.deb)
for deb in "${debs[@]}"; do
  echo "--- $(basename "$deb")"
  dpkg-deb --field "$deb" Package Version Depends
done
[[ "${1:-}" == build ]] && exit 0

sudo=""; [[ $(id -u) -eq 0 ]] || sudo="sudo"
packages=(sornctl libsorn-dev libsorn1)
work="$(mktemp -d)"
cleanup() {
  DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -q --purge "${packages[@]}" >/dev/null || true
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
echo "packages: built, installed, used and removed"
