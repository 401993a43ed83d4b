#!/usr/bin/env bash
# Configures and builds the project into build/ (or $QN_BUILD_DIR). Extra arguments go to CMake.
# $QN_TARGETS (names separated by blanks) builds only those targets and what they need.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QN_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=${QN_BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
targets=()
for t in ${QN_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" -j"${QN_JOBS:-2}" "${targets[@]}"
