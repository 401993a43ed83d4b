#!/bin/bash
# The installer under Wine, silently: the files and keys are there after the install (the English
# module only when asked for), and gone after the uninstaller ran.
#
#   installer.sh SETUP_EXE
set -u
setup=$1
source "$(dirname "$0")/wine-prefix.sh"
status=0
fail() { echo "FAILED: $*"; status=1; }

folder="$prefix/drive_c/Program Files/Brantwell Fernwick"
clsid='{52B2003D-6A23-47C3-81F4-86EA37EA58BA}'
addins='HKLM\Software\Microsoft\Office\Outlook\Addins\QnFernwickExt.QnFernwickAddin'
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QnFernwick'
present() { wine reg query "$1" >/dev/null 2>&1 || fail "$1 is missing"; }
absent() { wine reg query "$1" >/dev/null 2>&1 && fail "$1 is still there"; }

wine "$setup" /S || fail "the silent install"
wineserver -w
for f in QnFernwickExt.dll QnRes.dll QnResEN.dll uninstall.exe; do
  [ -f "$folder/$f" ] || fail "$f was not installed"
done
[ -f "$folder/ResEN.dll" ] && fail "the English module was installed without being asked for"
wine reg query "$addins" /v LoadBehavior 2>/dev/null | grep -q '0x3' || fail "$addins has no LoadBehavior 3"
present "HKCR\\CLSID\\$clsid\\InprocServer32"
present "$uninstall"

# Again, with the English dialogs: the same folder, one module more.
wine "$setup" /S /ENGLISH || fail "the silent install with /ENGLISH"
wineserver -w
[ -f "$folder/ResEN.dll" ] || fail "/ENGLISH did not install ResEN.dll"

wine "C:\\Program Files\\Brantwell Fernwick\\uninstall.exe" /S || fail "the silent uninstall"
wineserver -w
[ -e "$folder" ] && fail "the folder is still there: $(ls "$folder")"
absent "$addins"
absent "HKCR\\CLSID\\$clsid"
absent "HKCR\\QnFernwickExt.QnFernwickAddin"
absent "$uninstall"
exit $status
