#!/bin/bash
# Runs a Windows program under Wine in a temporary prefix of its own (made on the first start,
# removed at the end), with Wine's own messages off and a Polish user locale, as a Polish
# desktop would have it. The program's exit status is the script's.
#
#   run-wine.sh PROGRAM [ARGS...]
set -u
source "$(dirname "$0")/wine-prefix.sh"
wine "$@"
status=$?
wineserver -w
exit $status
