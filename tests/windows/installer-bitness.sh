#!/bin/bash
# The installer installs the add-in of Outlook's bitness, as Office's setup wrote it in either
# registry view: Click-to-Run's Configuration\Platform before the Bitness of an MSI Outlook
# (16.0, 15.0, 14.0), and the 32-bit add-in when neither is there (every Outlook before 2010 is
# 32-bit). The 64-bit add-in goes into Program Files and is registered by Wine's regsvr32; the
# 32-bit one into Program Files (x86) (or the user's Programs) and is handed to the 32-bit
# regsvr32, which this Wine (64-bit only) cannot run: a recorder of its command line stands in.
# An upgrade over the other bitness unregisters the old add-in first; each uninstaller uses the
# regsvr32 of what it installed.
#
#   installer-bitness.sh SETUP_EXE RECORDER_EXE
set -u
setup=$1
recorder=$2
source "$(dirname "$0")/wine-prefix.sh"
status=0
fail() { echo "FAILED: $*"; status=1; }

clsid='{52B2003D-6A23-47C3-81F4-86EA37EA58BA}'
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QnFernwick'
programs="$prefix/drive_c/Program Files/Brantwell Fernwick"
programs86="$prefix/drive_c/Program Files (x86)/Brantwell Fernwick"
regsvr32_32="$prefix/drive_c/windows/syswow64/regsvr32.exe"
cp "$recorder" "$regsvr32_32" || fail "cannot place the 32-bit regsvr32's stand-in"
log=$regsvr32_32.log

wine reg add 'HKLM\Software\Classes\Outlook.Application\CLSID' /ve /d '{0006F03A-0000-0000-C000-000000000046}' /f \
  >/dev/null 2>&1 || fail "cannot stand in for Outlook"

office() { # VIEW KEY NAME VALUE: a value of Office's setup under HKLM\Software\Microsoft\Office
  wine reg add "HKLM\\Software\\Microsoft\\Office\\$2" /v "$3" /d "$4" /f "/reg:$1" >/dev/null 2>&1 ||
    fail "cannot write $2 $3 in the $1-bit view"
}
no_office() {
  for view in 32 64; do wine reg delete 'HKLM\Software\Microsoft\Office' /f "/reg:$view" >/dev/null 2>&1; done
}
install() { # SETUP ARGUMENTS...
  rm -f "$log"
  wine "$setup" /S "$@" || fail "the silent install $*"
  wineserver -w
}
uninstall_from() { # FOLDER (a Windows path)
  rm -f "$log"
  wine "$1\\uninstall.exe" /S || fail "the silent uninstall from $1"
  wineserver -w
}
machine_of() { x86_64-w64-mingw32-objdump -f "$1" 2>/dev/null | sed -n 's/.*file format //p'; }
bitness_is() { # EXPECTED UNINSTALL_KEY
  wine reg query "$2" /v Bitness 2>/dev/null | grep -q "REG_SZ *$1" || fail "the uninstall key does not say $1"
}
modules_are() { # FORMAT FOLDER: the add-in and its modules of one bitness
  for f in QnFernwickExt.dll QnRes.dll QnResEN.dll; do
    [ "$(machine_of "$2/$f")" = "$1" ] || fail "$2/$f is not $1: $(machine_of "$2/$f")"
  done
}
registered_64() { # yes|no: the 64-bit add-in's class in the machine's 64-bit view
  if wine reg query "HKLM\\Software\\Classes\\CLSID\\$clsid\\InprocServer32" /reg:64 >/dev/null 2>&1; then
    [ "$1" = yes ] || fail "the 64-bit add-in is registered"
  else
    [ "$1" = no ] || fail "the 64-bit add-in is not registered"
  fi
}
recorded() { # LINE: what the 32-bit regsvr32 was given (the only call)
  local got
  got=$(tr -d '\r' <"$log" 2>/dev/null)
  [ "$got" = "\"C:\\windows\\SysWOW64\\regsvr32.exe\" $1" ] || fail "the 32-bit regsvr32 got [$got], not [$1]"
}
nothing_recorded() { [ -s "$log" ] && fail "the 32-bit regsvr32 was called: $(cat "$log")"; }

# No bitness anywhere: the 32-bit add-in, in Program Files (x86).
no_office
install
modules_are pei-i386 "$programs86"
[ -e "$programs" ] && fail "the 32-bit add-in went into Program Files"
recorded '/s "C:\Program Files (x86)\Brantwell Fernwick\QnFernwickExt.dll"'
registered_64 no
bitness_is x86 "$uninstall"
uninstall_from 'C:\Program Files (x86)\Brantwell Fernwick'
recorded '/u /s "C:\Program Files (x86)\Brantwell Fernwick\QnFernwickExt.dll"'
[ -e "$programs86" ] && fail "the folder is still there: $(ls "$programs86")"
wine reg query "$uninstall" >/dev/null 2>&1 && fail "$uninstall is still there"

# Click-to-Run's 64-bit Office: the 64-bit add-in, registered.
office 64 'ClickToRun\Configuration' Platform x64
install
modules_are pei-x86-64 "$programs"
nothing_recorded
registered_64 yes
wine reg query 'HKLM\Software\Microsoft\Office\Outlook\Addins\QnFernwickExt.QnFernwickAddin' /reg:64 \
  >/dev/null 2>&1 || fail "the 64-bit add-in's Outlook key is missing"
bitness_is x64 "$uninstall"

# Office replaced by a 32-bit MSI Outlook 2016 (its value in the 32-bit view): the upgrade
# unregisters the 64-bit add-in and installs the 32-bit one where the first installation went.
no_office
office 32 '16.0\Outlook' Bitness x86
install
modules_are pei-i386 "$programs"
registered_64 no
wine reg query 'HKLM\Software\Microsoft\Office\Outlook\Addins\QnFernwickExt.QnFernwickAddin' /reg:64 \
  >/dev/null 2>&1 && fail "the 64-bit add-in's Outlook key is still there"
recorded '/s "C:\Program Files\Brantwell Fernwick\QnFernwickExt.dll"'
bitness_is x86 "$uninstall"
uninstall_from 'C:\Program Files\Brantwell Fernwick'
recorded '/u /s "C:\Program Files\Brantwell Fernwick\QnFernwickExt.dll"'
[ -e "$programs" ] && fail "the folder is still there: $(ls "$programs")"

# Click-to-Run's value comes first, in the 32-bit view too: a leftover 64-bit Outlook 2013 value
# does not count; for the current user the 32-bit regsvr32 registers for him alone.
no_office
office 64 '15.0\Outlook' Bitness x64
office 32 'ClickToRun\Configuration' Platform x86
install /CurrentUser
user_folder=$(find "$prefix/drive_c/users" -type d -path '*/Programs/Brantwell Fernwick' | head -1)
[ -n "$user_folder" ] || fail "nothing in the user's Programs folder"
modules_are pei-i386 "$user_folder"
winuser='C:\'$(printf '%s' "${user_folder#$prefix/drive_c/}" | tr / '\\')
recorded "/s /n /i:user \"$winuser\\QnFernwickExt.dll\""
bitness_is x86 "${uninstall/HKLM/HKCU}"
uninstall_from "$winuser"
recorded "/u /s /n /i:user \"$winuser\\QnFernwickExt.dll\""
[ -e "$user_folder" ] && fail "the user's folder is still there"
exit $status
