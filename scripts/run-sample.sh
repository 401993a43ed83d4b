#!/usr/bin/env bash
# Sets up, builds and runs the exporter on the embedded sample mailbox: lists its folders, then
# exports every folder that holds items into out/<folder>.csv with the default columns.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# Only the exporter and the libraries it loads: not the test programs, the add-in or qnoutlook.
QN_TARGETS=fernwick-export "$root/scripts/build.sh"
tool=${QN_BUILD_DIR:-$root/build}/host/fernwick-export
store=$root/examples/sample-mailbox.json
out=${QN_OUT_DIR:-$root/out}
"$tool" --store "$store" --list
"$tool" --store "$store" --all "$out"
