#!/bin/bash
# The 32-bit add-in, for 32-bit Outlook, checked as a file (its tests would need a 32-bit Wine):
# a 32-bit module exporting the same five functions by their plain names, importing Windows' own
# DLLs only and nothing of mapi32 (whose utilities 32-bit mapi32 exports only decorated: they are
# found at run time by both names), its type library made for 32-bit Windows (SYS_WIN32), and
# its resource modules without code; the tests' 32-bit stand-in of mapi32 named as 32-bit mapi32.
#
#   check-x86.sh X86_BUILD_DIR
set -u
dir=$1
here=$(dirname "$0")
status=0
fail() { echo "FAILED: $*"; status=1; }
[ -f "$dir/QnFernwickExt.dll" ] || { echo "no 32-bit build in $dir"; exit 1; }

i686-w64-mingw32-objdump -f "$dir/QnFernwickExt.dll" | grep -q 'file format pei-i386' ||
  fail "QnFernwickExt.dll is not a 32-bit module"
OBJDUMP=i686-w64-mingw32-objdump bash "$here/check-imports.sh" --com-server "$dir/QnFernwickExt.dll" || status=1
i686-w64-mingw32-objdump -p "$dir/QnFernwickExt.dll" | grep -qi 'DLL Name: mapi32' &&
  fail "QnFernwickExt.dll imports mapi32"
OBJDUMP=i686-w64-mingw32-objdump bash "$here/check-imports.sh" --resources "$dir/ResEN.dll" "$dir/QnRes.dll" \
  "$dir/QnResEN.dll" || status=1
# The tests' stand-in of 32-bit mapi32 exports its utilities under their decorated names only, as
# 32-bit mapi32 does (the names link only when their byte counts are those of the functions'
# stdcall prototypes), and the add-in asks for each of those names.
mapi=$dir/outlook/MAPI32.dll
if [ -f "$mapi" ]; then
  exports=$(i686-w64-mingw32-objdump -p "$mapi" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
            sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort | tr '\n' ' ')
  expected="FreeProws@4 HrGetOneProp@12 HrQueryAllRows@24 MAPIAllocateBuffer MAPIAllocateBuffer@8 MAPIAllocateMore MAPIAllocateMore@12 MAPIFreeBuffer MAPIFreeBuffer@4 "
  [ "$exports" = "$expected" ] || fail "the 32-bit MAPI32.dll exports [$exports], not [$expected]"
  for name in FreeProws@4 HrGetOneProp@12 HrQueryAllRows@24 MAPIAllocateBuffer@8 MAPIFreeBuffer@4; do
    grep -qaF "$name" "$dir/QnFernwickExt.dll" || fail "the 32-bit add-in never asks for $name"
  done
else
  fail "no 32-bit stand-in of mapi32 in $dir/outlook"
fi
# The type library's header: "MSFT", then at offset 20 the flags whose low bits are its SYSKIND.
tlb=$dir/typelib/QnFernwickExt.tlb
[ "$(head -c 4 "$tlb")" = MSFT ] || fail "$tlb is not a type library"
syskind=$(( $(od -An -tu4 -j20 -N4 "$tlb") & 15 ))
[ "$syskind" = 1 ] || fail "the 32-bit type library is made for SYSKIND $syskind, not SYS_WIN32 (1)"
exit $status
