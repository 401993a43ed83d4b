#!/usr/bin/env bash
# Sets up, builds, registers the add-in and starts qnoutlook, the Outlook stand-in, on the
# embedded sample mailbox (or on the store given as the first argument). Further arguments go to
# qnoutlook (--version 12.0 shows the Outlook 2007 toolbar and menu instead of the ribbon).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build=${QN_BUILD_DIR:-$root/build}
store=${1:-$root/examples/sample-mailbox.json}
[ $# -gt 0 ] && shift
exec "$build/host/qnoutlook" --register --store "$store" "$@"
