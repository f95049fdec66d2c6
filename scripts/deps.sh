#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# Usage: scripts/deps.sh [windows|coverage]
#   windows   adds the cross compiler and the Windows build's libraries
#   coverage  adds clang 14 and its coverage tools (llvm-profdata-14, llvm-cov-14)
set -euo pipefail

packages=(build-essential cmake pkg-config libcurl4-openssl-dev libsodium-dev libisal-dev
          libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libssl-dev libcli11-dev curl
          clang libclang-rt-14-dev zlib1g-dev nlohmann-json3-dev dpkg-dev file man-db
          libsecret-1-dev dbus gnome-keyring libsecret-tools libglib2.0-bin)
# The keyring tests start dbus-daemon and gnome-keyring-daemon on a private bus of their own;
# secret-tool and gdbus look into that keyring. dpkg-dev, file and man-db build and check the
# Debian packages.
if [[ "${1:-}" == windows ]]; then
  packages+=(g++-mingw-w64-i686 googletest libz-mingw-w64-dev)
elif [[ "${1:-}" == coverage ]]; then
  packages+=(clang-14 llvm-14 libclang-rt-14-dev)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo=""; [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
