#!/bin/bash
# The same bytes on both targets: each top folder of the sample mailbox exported with the default
# fields and options by the Linux build's fernwick-export and by the engine built for Windows
# under Wine (Polish locale on both; the program runs beside the Outlook stand-in's MAPI32.dll,
# whose three utility functions Wine's mapi32 lacks), and the two CSV files compared byte for byte.
#
#   same-bytes.sh EXPORT_RUN_EXE LINUX_FERNWICK_EXPORT
set -u
program=$1
linux=$2
[ -x "$linux" ] || { echo "no Linux fernwick-export at $linux (build the Linux target first)"; exit 77; }
root=$(cd "$(dirname "$0")/../.." && pwd)
mailbox=$root/examples/sample-mailbox.json
work=$(mktemp -d "${TMPDIR:-/tmp}/qnbytes.XXXXXX")
prefix=$work/prefix
trap 'WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1; rm -rf "$work"' EXIT
status=0
mkdir -p "$work/home" "$prefix"
# Wine's Polish short date is "d.MM.yyyy" (from CLDR); Windows 10 and 11 say "dd.MM.yyyy", as the
# Linux build does. The prefix gets Windows' format the way a user's choice is kept, in the user's
# regional settings, which the add-in reads.
WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=pl_PL.UTF-8 LANG=pl_PL.UTF-8 \
  wine reg add 'HKCU\Control Panel\International' /v sShortDate /d dd.MM.yyyy /f >/dev/null 2>&1
for folder in Inbox Calendar Contacts Tasks Journal Notes; do
  HOME=$work/home XDG_CONFIG_HOME=$work/home/.config LC_ALL=pl_PL.UTF-8 LANG=pl_PL.UTF-8 \
    "$linux" --store "$mailbox" --folder "$folder" --out "$work/$folder-linux.csv" >/dev/null ||
    { echo "FAILED: fernwick-export on $folder"; status=1; continue; }
  WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mapi32=n,b;mscoree,mshtml=" LC_ALL=pl_PL.UTF-8 LANG=pl_PL.UTF-8 \
    wine "$program" "Z:$mailbox" "$folder" "Z:$work/$folder-windows.csv" ||
    { echo "FAILED: the Windows engine on $folder"; status=1; continue; }
  if cmp "$work/$folder-linux.csv" "$work/$folder-windows.csv"; then
    echo "$folder: $(wc -c < "$work/$folder-linux.csv") bytes, the same"
  else
    echo "FAILED: $folder differs"
    diff <(iconv -f CP1250 -t UTF-8 "$work/$folder-linux.csv") <(iconv -f CP1250 -t UTF-8 "$work/$folder-windows.csv") | head -20
    status=1
  fi
done
WINEPREFIX=$prefix wineserver -w
exit $status
