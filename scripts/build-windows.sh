#!/usr/bin/env bash
# Sets up (scripts/setup.sh) and cross-builds the Windows target into build-windows/ (or
# $QN_WINDOWS_BUILD_DIR) with Debian's mingw-w64: the add-in's code over the real Windows API and
# its resource modules, 32-bit (in x86/) and 64-bit, and the installer that carries both.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build=${QN_WINDOWS_BUILD_DIR:-$root/build-windows}
# The add-in for 32-bit Outlook, from the same sources, into x86/ of the build folder: the add-in,
# its modules and the tests' 32-bit stand-in of mapi32. First: the installer of the 64-bit build
# carries it.
cmake -S "$root" -B "$build/x86" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake" \
      -DCMAKE_BUILD_TYPE=${QN_BUILD_TYPE:-Release} -DQN_BUILD_TESTS=OFF "$@" >/dev/null
cmake --build "$build/x86" -j"${QN_JOBS:-2}" --target QnFernwickExt ResEN QnRes QnResEN windows_outlook_mapi
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
      -DCMAKE_BUILD_TYPE=${QN_BUILD_TYPE:-Release} "$@" >/dev/null
cmake --build "$build" -j"${QN_JOBS:-2}"
