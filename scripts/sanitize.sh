#!/usr/bin/env bash
# The whole test suite built with the address and undefined-behaviour sanitizers (build-asan/):
# any report, leaks included, fails the test that triggered it.
set -euo pipefail
QN_SANITIZE=1 exec "$(cd "$(dirname "$0")" && pwd)/test.sh" "$@"
