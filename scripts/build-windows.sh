#!/usr/bin/env bash
# Sets up (scripts/setup.sh) and cross-builds the Windows target into build-windows/ (or
# $QN_WINDOWS_BUILD_DIR) with Debian's mingw-w64: the add-in's code over the real Windows API and
# its resource modules.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build=${QN_WINDOWS_BUILD_DIR:-$root/build-windows}
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
      -DCMAKE_BUILD_TYPE=${QN_BUILD_TYPE:-Release} "$@" >/dev/null
cmake --build "$build" -j"${QN_JOBS:-2}"
