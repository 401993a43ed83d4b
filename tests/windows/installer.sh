#!/bin/bash
# The installer under Wine, silently: the files and keys are there after the install (the English
# module only when asked for), and gone after the uninstaller ran; for all users (Wine runs as an
# administrator: the default) nothing of HKCU is written, for the current user ("/CurrentUser")
# nothing of HKLM.
#
#   installer.sh SETUP_EXE HOLD_MODULE_EXE
set -u
setup=$1
hold=$2
source "$(dirname "$0")/wine-prefix.sh"
status=0
fail() { echo "FAILED: $*"; status=1; }

folder="$prefix/drive_c/Program Files/Brantwell Fernwick"
clsid='{52B2003D-6A23-47C3-81F4-86EA37EA58BA}'
addins='HKLM\Software\Microsoft\Office\Outlook\Addins\QnFernwickExt.QnFernwickAddin'
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QnFernwick'
present() { wine reg query "$1" >/dev/null 2>&1 || fail "$1 is missing"; }
absent() { wine reg query "$1" >/dev/null 2>&1 && fail "$1 is still there"; }

hive() { # ROOT: the whole hive as text
  rm -f "$prefix/drive_c/hive.reg"
  wine reg export "$1" 'C:\hive.reg' /y >/dev/null 2>&1 || return 1
  iconv -f UTF-16 -t UTF-8 "$prefix/drive_c/hive.reg" | tr -d '\r'
}
# Without the classic Outlook (no Outlook.Application: none at all, or only the new Outlook,
# which has no COM add-ins) the installer refuses, silently with status 2, and installs nothing.
wine "$setup" /S
[ $? = 2 ] || fail "the install without Outlook did not end with status 2"
wineserver -w
[ -e "$folder" ] && fail "the install without Outlook left $folder"
wine reg query "$uninstall" >/dev/null 2>&1 && fail "the install without Outlook wrote $uninstall"
# The classic Outlook's class, as its setup registers it.
wine reg add 'HKLM\Software\Classes\Outlook.Application\CLSID' /ve /d '{0006F03A-0000-0000-C000-000000000046}' /f \
  >/dev/null 2>&1 || fail "cannot stand in for Outlook"
# A 64-bit one (installer-bitness.sh tries the others).
wine reg add 'HKLM\Software\Microsoft\Office\ClickToRun\Configuration' /v Platform /d x64 /f /reg:64 \
  >/dev/null 2>&1 || fail "cannot stand in for a 64-bit Outlook"

user_before=$(hive HKCU)

wine "$setup" /S || fail "the silent install"
wineserver -w
for f in QnFernwickExt.dll QnRes.dll QnResEN.dll uninstall.exe; do
  [ -f "$folder/$f" ] || fail "$f was not installed"
done
[ -f "$folder/ResEN.dll" ] && fail "the English module was installed without being asked for"
wine reg query "$addins" /v LoadBehavior 2>/dev/null | grep -q '0x3' || fail "$addins has no LoadBehavior 3"
present "HKCR\\CLSID\\$clsid\\InprocServer32"
present "$uninstall"

# Outlook left open: with the add-in held loaded by another process, an upgrade and an uninstall
# both refuse (the setup silently with status 5) and leave every file and key as they were.
snapshot() { (cd "$folder" && md5sum * 2>/dev/null; ls -la --time-style=+%s . | awk '{print $6, $7}'); }
files_before=$(snapshot)
rm -f "$prefix/drive_c/stop"
wine "$hold" 'C:\Program Files\Brantwell Fernwick\QnFernwickExt.dll' 'C:\stop' >"$prefix/hold.out" 2>/dev/null &
holder=$!
for i in $(seq 50); do grep -q loaded "$prefix/hold.out" 2>/dev/null && break; sleep 0.2; done
grep -q loaded "$prefix/hold.out" || fail "the add-in could not be held loaded"
wine "$setup" /S
[ $? = 5 ] || fail "the upgrade over a loaded add-in did not end with status 5"
# The uninstaller hands over to a copy of itself in the temporary folder and ends at once (with
# 0, as every NSIS uninstaller does); the copy refuses within a moment.
wine "C:\\Program Files\\Brantwell Fernwick\\uninstall.exe" /S
sleep 3
[ "$(snapshot)" = "$files_before" ] || fail "the refused runs changed the files: $(diff <(echo "$files_before") <(snapshot))"
present "HKCR\\CLSID\\$clsid\\InprocServer32"
present "$uninstall"
touch "$prefix/drive_c/stop"
wait $holder

# Again, with the English dialogs and for all users by name: the same folder, one module more.
wine "$setup" /S /ENGLISH /AllUsers || fail "the silent install with /ENGLISH /AllUsers"
wineserver -w
[ -f "$folder/ResEN.dll" ] || fail "/ENGLISH did not install ResEN.dll"

wine "C:\\Program Files\\Brantwell Fernwick\\uninstall.exe" /S || fail "the silent uninstall"
wineserver -w
# An installation for all users writes nothing of the user's.
[ "$(hive HKCU)" = "$user_before" ] ||
  fail "the installation for all users changed HKCU: $(diff <(echo "$user_before") <(hive HKCU) | head -20)"
[ -e "$folder" ] && fail "the folder is still there: $(ls "$folder")"
absent "$addins"
absent "HKCR\\CLSID\\$clsid"
absent "HKCR\\QnFernwickExt.QnFernwickAddin"
absent "$uninstall"

# For the current user alone ("/CurrentUser", what the installer chooses by itself without
# administrator rights): his own Programs folder, the keys under HKCU, the machine's hive as it
# was (its software part: Wine's display driver rewrites its own keys under HKLM\System when a
# window opens); the uninstaller finds the choice again and removes it all.
machine_before=$(hive 'HKLM\Software')
wine "$setup" /S /CurrentUser || fail "the silent install for the current user"
wineserver -w
user_folder=$(find "$prefix/drive_c/users" -type d -path '*/Programs/Brantwell Fernwick' | head -1)
[ -n "$user_folder" ] && [ -f "$user_folder/QnFernwickExt.dll" ] || fail "nothing in the user's Programs folder"
[ -e "$folder" ] && fail "the user's installation went into Program Files"
user_addins=${addins/HKLM/HKCU}
wine reg query "$user_addins" /v LoadBehavior 2>/dev/null | grep -q '0x3' || fail "$user_addins has no LoadBehavior 3"
present "HKCU\\Software\\Classes\\CLSID\\$clsid\\InprocServer32"
present "${uninstall/HKLM/HKCU}"
[ "$(hive 'HKLM\Software')" = "$machine_before" ] ||
  fail "the user's installation changed HKLM: $(diff <(echo "$machine_before") <(hive 'HKLM\Software') | head -20)"
winuser=$(printf '%s' "${user_folder#$prefix/drive_c/}" | tr / '\\')
wine "C:\\$winuser\\uninstall.exe" /S || fail "the silent uninstall for the current user"
wineserver -w
[ -e "$user_folder" ] && fail "the user's folder is still there: $(ls "$user_folder")"
absent "$user_addins"
absent "HKCU\\Software\\Classes\\CLSID\\$clsid"
absent "${uninstall/HKLM/HKCU}"
[ "$(hive 'HKLM\Software')" = "$machine_before" ] || fail "the user's uninstallation changed HKLM"
exit $status
