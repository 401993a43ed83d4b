# Sourced by the Windows test scripts: a temporary WINEPREFIX of the script's own (made on Wine's
# first start, removed when the script ends), Wine's own messages off, a Polish user locale as a
# Polish desktop has it (QN_WINE_LANG chooses another). Sets `prefix`.
prefix=$(mktemp -d "${TMPDIR:-/tmp}/qnwine.XXXXXX")
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$prefix"' EXIT
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=${QN_WINE_LANG:-pl_PL.UTF-8} LC_ALL=${QN_WINE_LANG:-pl_PL.UTF-8}
# The prefix made in full before the script goes on: a program started while Wine's first start
# still sets it up can find its shell not there yet (regsvr32's ShellExecuteEx then fails).
wine wineboot -i >/dev/null 2>&1
wineserver -w
