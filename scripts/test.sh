#!/usr/bin/env bash
# Sets up, builds and runs every test: the suite, the same suite built with the address and
# undefined-behaviour sanitizers (build-asan/), and a short run of every fuzz target
# (build-fuzz/), then the Windows target cross-built (build-windows/) with its tests under Wine.
# QN_QUICK=1 runs the suite alone. QN_SANITIZE=1 runs only the sanitized suite. QN_WINDOWS=1
# runs only the Windows target's tests. Every stage first checks the layering of the sources
# (scripts/check-layering.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

# The layering of the sources (what includes what), in every stage: it takes a moment.
"$root/scripts/check-layering.sh"
"$root/scripts/check-layering-test.sh" >/dev/null

suite() { # build folder, extra CMake arguments...
  local dir=$1
  shift
  QN_BUILD_DIR=$dir "$root/scripts/build.sh" "$@"
  (cd "$dir" && ctest --output-on-failure -j"${QN_JOBS:-2}")
}

if [ "${QN_SANITIZE:-0}" = 1 ]; then
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1:strict_string_checks=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  # Leaks inside the system's font libraries under Qt, which no caller can free.
  export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}
  suite "${QN_BUILD_DIR:-$root/build-asan}" -DQN_SANITIZE=ON -DQN_BUILD_BENCH=OFF
  exit 0
fi

windows() {
  "$root/scripts/build-windows.sh"
  # Wine draws its windows on an X server of its own.
  (cd "${QN_WINDOWS_BUILD_DIR:-$root/build-windows}" && xvfb-run -a ctest --output-on-failure -j1)
}
if [ "${QN_WINDOWS:-0}" = 1 ]; then
  windows
  exit 0
fi

suite "${QN_BUILD_DIR:-$root/build}"
[ "${QN_QUICK:-0}" = 1 ] && exit 0

echo "== the suite again, with the address and undefined-behaviour sanitizers"
QN_SANITIZE=1 QN_BUILD_DIR="$root/build-asan" "$root/scripts/test.sh"

echo "== every fuzz target for ${QN_FUZZ_SECONDS:-15} seconds"
"$root/scripts/fuzz.sh" "${QN_FUZZ_SECONDS:-15}"

echo "== the Windows target, cross-built, its tests under Wine"
windows
