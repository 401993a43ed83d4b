#!/bin/bash
# A person's path through the add-in's dialogs, on Windows (under Wine) and on Linux, compared:
# each script of tests/windows/user-path runs in the Windows build's Outlook stand-in
# (outlook/qnoutlook.exe, the add-in registered by Wine's regsvr32 from a folder of Program Files
# with Polish letters) and in the Linux qnoutlook (the Linux add-in registered the same way in a
# sandbox), both with a fresh configuration and the same mailbox, Polish locale and time zone.
# Then what each wrote must be the same bytes: the standard output (what the dialogs showed, and
# nothing on standard error), every CSV file and definition file the script made, and the saved
# settings. "@SANDBOX@" in a script is the run's own folder (a Windows path under Wine: the words
# that hold it are written in double quotes, where the script reads "\\" as one "\").
#
#   user-path.sh WINDOWS_BUILD LINUX_BUILD SCRIPT[:en|:user]...
#
# QN_PICTURES=DIR receives the pictures the scripts took (Linux's named "*-linux.png").
# A script marked ":en" runs with the English module (ResEN.dll) beside the add-in on both; one
# marked ":user" finds the Windows add-in under HKCU's Addins key only (a per-user registration)
# instead of HKLM's; a line
# "# qnoutlook: ARGS" in a script gives both hosts more arguments (an Outlook version), and a line
# "# mailbox: PATH" another mailbox than the sample (PATH from the repository's root).
set -u
windows=$1
linux=$2
shift 2
[ -x "$linux/host/qnoutlook" ] || { echo "no Linux qnoutlook in $linux (build the Linux target first)"; exit 77; }
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/windows/wine-prefix.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/qnpath.XXXXXX")
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$prefix" "$work"' EXIT
export TZ=Europe/Warsaw
status=0
fail() { echo "FAILED: $*"; status=1; }

# Windows 10's Polish short date in the user's regional settings (Wine's differs; see same-bytes.sh).
wine reg add 'HKCU\Control Panel\International' /v sShortDate /d dd.MM.yyyy /f >/dev/null 2>&1

# The Windows add-in where an installation puts it; the English module comes and goes per script.
addin_dir="$prefix/drive_c/Program Files/Brantwell Żółw"
mkdir -p "$addin_dir"
cp "$windows"/QnFernwickExt.dll "$windows"/QnRes.dll "$windows"/QnResEN.dll "$addin_dir"/
wine regsvr32 /s 'C:\Program Files\Brantwell Żółw\QnFernwickExt.dll' || fail "regsvr32 of the Windows add-in"
# The user's roaming folder, where the add-in keeps its settings.
roaming=$(ls -d "$prefix"/drive_c/users/*/AppData/Roaming 2>/dev/null | grep -v '/Public/' | head -1)

for entry in "$@"; do
  script=${entry%%:*}
  english=; [ "${entry#*:}" = en ] && english=1
  user=; [ "${entry#*:}" = user ] && user=1
  name=$(basename "$script" .txt)${english:+-en}${user:+-user}
  read -r -a more <<<"$(sed -n 's/^# qnoutlook: //p' "$script")"
  # "# mailbox: PATH" (from the repository's root) runs the script over another mailbox.
  mailbox=$(sed -n 's/^# mailbox: //p' "$script")
  mailbox=$root/${mailbox:-examples/sample-mailbox.json}
  lin=$work/$name-linux
  win=$work/$name-windows
  mkdir -p "$lin/config" "$lin/data" "$lin/machine" "$lin/addin" "$win"
  chmod 700 "$lin"

  # Linux: the add-in copied into the sandbox and registered there.
  cp "$linux"/src/QnFernwickExt.dll "$linux"/resources/QnRes.dll "$linux"/resources/QnResEN.dll "$lin/addin"/
  [ -n "$english" ] && cp "$linux"/resources/ResEN.dll "$lin/addin"/
  sed -e "s|@SANDBOX@|$lin|g" "$script" >"$lin/script.txt"
  (
    export XDG_CONFIG_HOME=$lin/config XDG_DATA_HOME=$lin/data QNPLATFORM_ROOT=$lin/machine XDG_RUNTIME_DIR=$lin
    export QT_QPA_PLATFORM=offscreen
    "$linux/host/qnregsvr32" /s "$lin/addin/QnFernwickExt.dll" &&
      "$linux/host/qnoutlook" "${more[@]}" --store "$mailbox" --script "$lin/script.txt" >"$lin/stdout" 2>"$lin/stderr"
  ) || fail "$name: the Linux run ended with status $? ($(tr '\n' ' ' <"$lin/stderr" 2>/dev/null))"

  # Windows: its own settings (the Roaming folder emptied), the English module as asked.
  rm -rf "$roaming/QnFernwick"
  rm -f "$addin_dir/ResEN.dll"
  key='Software\Microsoft\Office\Outlook\Addins\QnFernwickExt.QnFernwickAddin'
  if [ -n "$user" ]; then
    wine reg delete "HKLM\\$key" /f >/dev/null 2>&1
    wine reg add "HKCU\\$key" /v LoadBehavior /t REG_DWORD /d 3 /f >/dev/null 2>&1
  fi
  [ -n "$english" ] && cp "$windows"/ResEN.dll "$addin_dir"/
  # The sandbox as a Windows path, "\" after it too (what a file dialog gives back on Windows),
  # spelled in the script's quoted words ("\\"), and both made fit for sed.
  single=$(printf 'Z:%s' "$win" | tr / '\\' | sed 's/\\/\\\\/g')
  quoted=$(printf 'Z:%s' "$win" | tr / '\\' | sed 's/\\/\\\\\\\\/g')
  sed -e "s|@SANDBOX@/|$quoted\\\\\\\\|g" -e "s|@SANDBOX@|$quoted|g" "$script" >"$win/script.txt"
  WINEDLLOVERRIDES="mapi32=n,b;mscoree,mshtml=" \
    wine "$windows/outlook/qnoutlook.exe" "${more[@]}" --store "Z:$mailbox" --script "Z:$win/script.txt" \
    >"$win/stdout" 2>"$win/stderr" ||
    fail "$name: the Windows run ended with status $? ($(tr '\n' ' ' <"$win/stderr"))"
  if [ -n "$user" ]; then
    wine reg delete "HKCU\\$key" /f >/dev/null 2>&1
    wine regsvr32 /s 'C:\Program Files\Brantwell Żółw\QnFernwickExt.dll' || fail "regsvr32 again"
  fi
  cp "$roaming/QnFernwick/settings.dat" "$win/settings.dat" 2>/dev/null ||
    fail "$name: the Windows run saved no settings"
  cp "$lin/config/QnFernwick/settings.dat" "$lin/settings.dat" 2>/dev/null || fail "$name: the Linux run saved no settings"

  # The same bytes.
  # (Wine's own remarks aside: its file dialog probes the drives.)
  said=$(grep -v '^wine: ' "$win/stderr")
  [ -n "$said" ] && fail "$name: the Windows run said on standard error: $said"
  if ! diff -u <(sed "s|$lin|@SANDBOX@|g" "$lin/stdout") <(sed -e "s|$single\\\\|@SANDBOX@/|g" -e "s|$single|@SANDBOX@|g" "$win/stdout") >"$work/diff"; then
    fail "$name: the dialogs showed different things (- Linux, + Windows):"
    cat "$work/diff"
  fi
  # The settings keep the last file's path (its length in 4 bytes before it): the sandbox in it
  # becomes "@SANDBOX@/" on both sides before they are compared.
  for side in "$lin:$lin/" "$win:$(printf 'Z:%s\\' "$win" | tr / '\\')"; do
    perl -0777 -e 'my ($file, $from) = @ARGV; open(my $in, "<:raw", $file) or exit 1; my $d = <$in>;
      my $to = "\@SANDBOX\@/";
      $d =~ s{(.{4})\Q$from\E}{pack("V", unpack("V", $1) - length($from) + length($to)) . $to}gse;
      open(my $out, ">:raw", $file) or exit 1; print $out $d;' "${side%%:*}/settings.dat" "${side#*:}" 2>/dev/null
  done
  made=0
  for f in "$lin"/*.csv "$lin"/*.dat; do
    [ -e "$f" ] || continue
    made=$((made + 1))
    other=$win/$(basename "$f")
    if [ ! -e "$other" ]; then
      fail "$name: the Windows run wrote no $(basename "$f")"
    elif ! cmp -s "$f" "$other"; then
      fail "$name: $(basename "$f") differs"
      cmp "$f" "$other"
    fi
  done
  for f in "$win"/*.csv "$win"/*.dat; do
    [ -e "$f" ] && [ ! -e "$lin/$(basename "$f")" ] && fail "$name: the Linux run wrote no $(basename "$f")"
  done
  # The pictures a script took, for people to look at: Wine's as they are, Linux's beside them.
  if [ -n "${QN_PICTURES:-}" ]; then
    mkdir -p "$QN_PICTURES"
    for f in "$win"/*.png; do [ -e "$f" ] && cp "$f" "$QN_PICTURES"/; done
    for f in "$lin"/*.png; do [ -e "$f" ] && cp "$f" "$QN_PICTURES/$(basename "$f" .png)-linux.png"; done
  fi
  echo "$name: $(grep -c . "$lin/stdout") lines shown, $made files the same on both"
done
wineserver -w
# QN_KEEP=DIR keeps what both runs wrote, to look at.
[ -n "${QN_KEEP:-}" ] && mkdir -p "$QN_KEEP" && cp -r "$work"/. "$QN_KEEP"/
exit $status
