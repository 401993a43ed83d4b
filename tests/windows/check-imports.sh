#!/bin/bash
# Checks that Windows modules import Windows' own DLLs only (the C++ runtime linked in), and that
# resource-only modules import nothing and have no entry point.
#
#   check-imports.sh --system FILE...      imports within the system list
#   check-imports.sh --resources FILE...   no import, entry point 0
#   check-imports.sh --com-server FILE...  system imports but mapi32 (whose calls the add-in finds at
#                                          run time), and exactly the five exports of the add-in
set -u
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
allowed="kernel32.dll user32.dll gdi32.dll comctl32.dll comdlg32.dll shell32.dll advapi32.dll ole32.dll
oleaut32.dll version.dll msvcrt.dll mapi32.dll"
mode=$1
shift
status=0
for file in "$@"; do
  dump=$("$objdump" -p "$file") || { echo "$file: not a readable module"; status=1; continue; }
  imports=$(printf '%s\n' "$dump" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  case $mode in
  --system | --com-server)
    if [ "$mode" = --com-server ]; then
      exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p' | sort | tr '\n' ' ')
      [ "$exports" = "DllCanUnloadNow DllGetClassObject DllInstall DllRegisterServer DllUnregisterServer " ] ||
        { echo "$file exports: $exports"; status=1; }
      case " $(echo $imports) " in
      *" mapi32.dll "*) echo "$file imports mapi32.dll: a mapi32 without one of its calls stops it from loading"; status=1 ;;
      esac
    fi
    for dll in $imports; do
      case " $(echo $allowed) " in
      *" $dll "*) ;;
      *) echo "$file imports $dll, which is not a Windows system DLL"; status=1 ;;
      esac
    done ;;
  --resources)
    [ -z "$imports" ] || { echo "$file imports: $imports"; status=1; }
    printf '%s\n' "$dump" | grep -q 'AddressOfEntryPoint\s*0*$' ||
      { echo "$file has an entry point"; status=1; } ;;
  esac
done
exit $status
