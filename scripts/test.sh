#!/usr/bin/env bash
# Sets up, builds and runs every test. QN_SANITIZE=1 builds with the address and undefined-
# behaviour sanitizers into build-asan/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
if [ "${QN_SANITIZE:-0}" = 1 ]; then
  export QN_BUILD_DIR=${QN_BUILD_DIR:-$root/build-asan}
  "$root/scripts/build.sh" -DQN_SANITIZE=ON
else
  export QN_BUILD_DIR=${QN_BUILD_DIR:-$root/build}
  "$root/scripts/build.sh"
fi
cd "$QN_BUILD_DIR"
ctest --output-on-failure -j"${QN_JOBS:-2}"
