#!/usr/bin/env bash
# Builds the release configuration (library, sornctl, tests) into build/release.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DSORN_WERROR=ON >/dev/null
cmake --build build/release -j "$(nproc)"
