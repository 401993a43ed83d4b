#!/bin/bash
# The installer speaks the language of the user's Windows (QN_WINE_LANG; Polish by default):
# its own message that no classic Outlook was found, and NSIS's pages (the first page's buttons),
# read from the windows as they show.
#
#   installer-language.sh SETUP_EXE WINDOW_TEXTS_EXE pl|en
set -u
setup=$1
texts=$2
language=$3
source "$(dirname "$0")/wine-prefix.sh"
status=0
fail() { echo "FAILED: $*"; status=1; }
if [ "$language" = pl ]; then
  no_outlook='Na tym komputerze nie znaleziono klasycznego Outlooka dla Windows.'
  next='&Dalej >'
  cancel='Anuluj'
else
  no_outlook='No classic Outlook for Windows was found on this computer.'
  next='&Next >'
  cancel='Cancel'
fi
shown() { # what the window showed, to the log
  echo "--- $1"
  cat "$prefix/texts.out"
}

# Without Outlook: the message, then the setup ends with status 2 once it is closed.
wine "$setup" &
installer=$!
wine "$texts" 'Brantwell Fernwick' close >"$prefix/texts.out" 2>/dev/null || fail "no window of the installer came"
shown "the installer without Outlook"
grep -qF "$no_outlook" "$prefix/texts.out" || fail "the message is not [$no_outlook]"
wait $installer
[ $? = 2 ] || fail "the installer without Outlook did not end with status 2"

# With Outlook: the first page.
wine reg add 'HKLM\Software\Classes\Outlook.Application\CLSID' /ve /d '{0006F03A-0000-0000-C000-000000000046}' /f \
  >/dev/null 2>&1 || fail "cannot stand in for Outlook"
wine "$setup" &
installer=$!
wine "$texts" 'Brantwell Fernwick' >"$prefix/texts.out" 2>/dev/null || fail "no page of the installer came"
shown "the installer's first page"
grep -qxF "$next" "$prefix/texts.out" || fail "no button [$next]"
grep -qxF "$cancel" "$prefix/texts.out" || fail "no button [$cancel]"
kill $installer 2>/dev/null
wineserver -k
exit $status
