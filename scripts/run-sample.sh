#!/usr/bin/env bash
# Sets up, builds and runs the exporter on the embedded sample mailbox.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
exec "${QN_BUILD_DIR:-$root/build}/host/fernwick-export" --store "$root/examples/sample-mailbox.json" --list "$@"
