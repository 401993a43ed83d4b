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
# The add-in's keys under a root of classes (HKLM's or HKCU's), the root's name taken out of the
# text, so that the machine's and the user's registrations can be compared.
add_in_keys() { # ROOT
  local key
  for key in "CLSID\\$clsid" QnFernwickExt.QnFernwickAddin QnFernwickExt.QnFernwickAdd.1 \
             "TypeLib\\$libid" 'Interface\{52820E43-A058-4DCB-8E20-B969D682FBA4}'; do
    values "$1\\$key" | sed 's/^\[HKEY_[A-Z_]*\\Software\\Classes/[CLASSES/'
  done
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
machine_keys=$(add_in_keys 'HKLM\Software\Classes')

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

# The user's own registration, as an installation without administrator rights makes it
# ("regsvr32 /n /i:user", DllInstall): the classes, the type library and Outlook's key under
# HKCU, the machine's hive exactly as it was, and the add-in created through COM all the same.
hive() { # ROOT: the whole hive as text
  rm -f "$prefix/drive_c/hive.reg"
  wine reg export "$1" 'C:\hive.reg' /y >/dev/null 2>&1 || return 1
  iconv -f UTF-16 -t UTF-8 "$prefix/drive_c/hive.reg" | tr -d '\r'
}
machine_before=$(hive HKLM)
classes='HKCU\Software\Classes'
user_addins='HKCU\Software\Microsoft\Office\Outlook\Addins\QnFernwickExt.QnFernwickAddin'
wine regsvr32 /s /n /i:user "$winfolder\\QnFernwickExt.dll" || fail "regsvr32 /s /n /i:user"
expect "$classes\\CLSID\\$clsid\\InprocServer32" "@=\"$module\""
expect "$classes\\QnFernwickExt.QnFernwickAddin\\CLSID" "@=\"$clsid\""
expect "$classes\\TypeLib\\$libid\\1.0\\0\\win64" "@=\"$module\""
expect "$classes\\Interface\\{52820E43-A058-4DCB-8E20-B969D682FBA4}\\TypeLib" "@=\"$libid\""
expect "$user_addins" '"LoadBehavior"=dword:00000003'
[ "$(hive HKLM)" = "$machine_before" ] ||
  fail "the user's registration changed the machine's hive: $(diff <(echo "$machine_before") <(hive HKLM) | head -20)"
# Wine 8's COM does not look into the user's classes, so the add-in cannot be created from them
# here; the user's keys are instead those that the machine's registration wrote, key for key.
user_keys=$(add_in_keys "$classes")
[ "$user_keys" = "$machine_keys" ] ||
  fail "the user's keys differ from the machine's: $(diff <(echo "$machine_keys") <(echo "$user_keys"))"
wine regsvr32 /s /u /n /i:user "$winfolder\\QnFernwickExt.dll" || fail "regsvr32 /s /u /n /i:user"
absent "$classes\\CLSID\\$clsid"
absent "$classes\\QnFernwickExt.QnFernwickAddin"
absent "$classes\\TypeLib\\$libid"
absent "$classes\\Interface\\{52820E43-A058-4DCB-8E20-B969D682FBA4}"
absent "$user_addins"
[ "$(hive HKLM)" = "$machine_before" ] || fail "the user's unregistration changed the machine's hive"
wineserver -w
exit $status
