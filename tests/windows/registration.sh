#!/bin/bash
# The add-in's registration under Wine, as a user's installation does it: the add-in and its
# resource modules in a folder of Program Files with Polish letters and blanks (QN_ADDIN_FOLDER
# names another; with QN_WINE_LANG=en_US.UTF-8 letters outside the ANSI code page), Wine's own
# "regsvr32 /s" registers it; the keys are read back with Wine's "reg"; the test program creates
# the add-in through Wine's COM; "regsvr32 /u /s" removes every key again.
#
#   registration.sh BUILD_DIR TEST_PROGRAM
set -u
build=$1
program=$2
source "$(dirname "$0")/wine-prefix.sh"
status=0
fail() { echo "FAILED: $*"; status=1; }

# The folder's name: QN_ADDIN_FOLDER, or one with Polish letters and a blank.
name=${QN_ADDIN_FOLDER:-Brantwell Żółw}
folder="$prefix/drive_c/Program Files/$name"
winfolder="C:\\Program Files\\$name"
mkdir -p "$folder"
cp "$build"/QnFernwickExt.dll "$build"/ResEN.dll "$build"/QnRes.dll "$build"/QnResEN.dll "$folder"/
# The English module is optional: the add-in speaks Polish without it.
rm "$folder/ResEN.dll"

clsid='{52B2003D-6A23-47C3-81F4-86EA37EA58BA}'
libid='{411ABB77-D284-4DDB-89F6-4CC91E755C33}'
appid='{03C3B14B-B2DE-49C2-ACF1-52FA210EDB93}'
addins='HKLM\Software\Microsoft\Office\Outlook\Addins\QnFernwickExt.QnFernwickAddin'

# A key's values as UTF-8 text (Wine's "reg export" writes UTF-16).
values() {
  rm -f "$prefix/key.reg"
  wine reg export "$1" 'C:\key.reg' /y >/dev/null 2>&1 || return 1
  iconv -f UTF-16 -t UTF-8 "$prefix/drive_c/key.reg" | tr -d '\r'
}
expect() { # KEY LINE: the key holds the line (a value as the .reg file writes it)
  values "$1" | grep -qxF -- "$2" || fail "$1 should hold $2"
}
absent() {
  wine reg query "$1" >/dev/null 2>&1 && fail "$1 is still there"
}

# The system's own interfaces that the add-in's library refers to (stdole's), as the system has
# them before the add-in: the registration and the unregistration leave them as they are, and a
# picture can be marshalled before, in between and after.
system_interfaces=('{7BF80981-BF32-101A-8BBB-00AA00300CAB}' '{00020400-0000-0000-C000-000000000046}')
system_keys() {
  for iid in "${system_interfaces[@]}"; do values "HKCR\\Interface\\$iid"; done
}
system_before=$(system_keys)
[ -n "$system_before" ] || fail "the system's interface keys could not be read"
same_system() { # STEP
  [ "$(system_keys)" = "$system_before" ] ||
    fail "$1 changed the system's interface keys: $(diff <(echo "$system_before") <(system_keys))"
}
marshals() { # STEP
  wine "$program" --gtest_filter='SystemPicture.*' >/dev/null || fail "no picture can be marshalled $1"
}
marshals "before the registration"

wine regsvr32 /s "$winfolder\\QnFernwickExt.dll" || fail "regsvr32 /s"
same_system "the registration"
module="$(printf '%s' "$winfolder\\QnFernwickExt.dll" | sed 's/\\/\\\\/g')"
expect "HKCR\\CLSID\\$clsid\\InprocServer32" "@=\"$module\""
expect "HKCR\\CLSID\\$clsid\\InprocServer32" '"ThreadingModel"="Apartment"'
expect "HKCR\\QnFernwickExt.QnFernwickAddin\\CLSID" "@=\"$clsid\""
expect "HKCR\\AppID\\QnFernwickExt.DLL" "\"AppID\"=\"$appid\""
expect "HKCR\\TypeLib\\$libid\\1.0\\0\\win64" "@=\"$module\""
expect "$addins" '"LoadBehavior"=dword:00000003'
expect "$addins" '"FriendlyName"="Brantwell Fernwick"'

wine "$program" || fail "the add-in under Wine's COM"

wine regsvr32 /u /s "$winfolder\\QnFernwickExt.dll" || fail "regsvr32 /u /s"
same_system "the unregistration"
marshals "after the unregistration"
absent "HKCR\\CLSID\\$clsid"
absent "HKCR\\QnFernwickExt.QnFernwickAddin"
absent "HKCR\\QnFernwickExt.QnFernwickAdd.1"
absent "HKCR\\AppID\\QnFernwickExt.DLL"
absent "HKCR\\TypeLib\\$libid"
absent "$addins"
# A second unregistration finds nothing to remove and says so without harm.
wine regsvr32 /u /s "$winfolder\\QnFernwickExt.dll"
absent "HKCR\\CLSID\\$clsid"
wineserver -w
exit $status
