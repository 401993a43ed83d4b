#!/bin/bash
# Runs a Windows program under Wine in a temporary prefix of its own (made on the first start,
# removed at the end), with Wine's own messages off and a Polish user locale, as a Polish
# desktop would have it. The program's exit status is the script's.
#
#   run-wine.sh PROGRAM [ARGS...]
set -u
prefix=$(mktemp -d "${TMPDIR:-/tmp}/qnwine.XXXXXX")
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$prefix"' EXIT
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=${QN_WINE_LANG:-pl_PL.UTF-8} LC_ALL=${QN_WINE_LANG:-pl_PL.UTF-8}
wine "$@"
status=$?
wineserver -w
exit $status
