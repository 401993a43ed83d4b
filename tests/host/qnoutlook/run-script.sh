#!/bin/bash
# Runs qnoutlook on a script in a sandbox of its own (settings, registry hives, temporary files)
# and checks what it did:
#
#   run-script.sh --qnoutlook BIN --script FILE [--export-tool BIN] [--status N]
#                 [--stdout FILE] [--stderr-has TEXT] [--machine-reg FILE] [--classes-reg FILE]
#                 [--test-addin DLL] [--env NAME=VALUE]
#                 [--same-csv CSV "EXPORT|ARGS"]... [--csv-header CSV LINE]... [--english RESEN]
#                 [--keep DIR] [--again SCRIPT STDOUT]
#                 -- QNOUTLOOK ARGS
#
# In the script, the expected output and every argument, @SANDBOX@ stands for the sandbox folder,
# @SOURCE@ for the source tree and @SHARED@ for the shared test data. --same-csv runs the
# command-line exporter with EXPORT ARGS (separated by "|") and --out into the sandbox, and compares its file byte
# for byte with CSV, which the scripted export wrote; the exporter has a configuration folder of
# its own, empty, so that it never reads what the scripted dialog saved: the fields and options
# the script chose are given in EXPORT ARGS. --machine-reg and --classes-reg put the
# HKLM and HKCR hives in place before the start; @TESTADDIN@ in them stands for --test-addin.
# --again starts qnoutlook a second time in the same sandbox (what the first run saved stays) on
# SCRIPT, and compares its standard output with STDOUT. --csv-header checks that the first line
# of CSV is LINE. --english RESEN installs as the installer's English option does: qnoutlook runs
# from a copy in the sandbox, beside a copy of its add-in (found where qnoutlook's --register looks
# for it) with the add-in's progress modules and RESEN, the add-in's English resources, so that
# "--register" registers the English add-in; the command-line exporter (--export-tool) runs from
# a copy there as well. --keep copies the pictures the script took (each checked by its
# "screenshot" command) into DIR.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../../.." && pwd)
shared_dir=${QN_SHARED_DATA:-$source_dir/../shared/data}
qnoutlook= export_tool= script= status=0 expect_stdout= stderr_has= machine_reg= classes_reg= keep=
test_addin= again_script= again_stdout= english=
extra_env=()
same=()
headers=()
while [ $# -gt 0 ]; do
  case $1 in
  --qnoutlook) qnoutlook=$2; shift 2 ;;
  --export-tool) export_tool=$2; shift 2 ;;
  --script) script=$2; shift 2 ;;
  --status) status=$2; shift 2 ;;
  --stdout) expect_stdout=$2; shift 2 ;;
  --stderr-has) stderr_has=$2; shift 2 ;;
  --machine-reg) machine_reg=$2; shift 2 ;;
  --classes-reg) classes_reg=$2; shift 2 ;;
  --test-addin) test_addin=$2; shift 2 ;;
  --env) extra_env+=("$2"); shift 2 ;;
  --same-csv) same+=("$2" "$3"); shift 3 ;;
  --csv-header) headers+=("$2" "$3"); shift 3 ;;
  --english) english=$2; shift 2 ;;
  --keep) keep=$2; shift 2 ;;
  --again) again_script=$2 again_stdout=$3; shift 3 ;;
  --) shift; break ;;
  *) echo "run-script.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

sandbox=$(mktemp -d "${TMPDIR:-/tmp}/qnoutlook-test.XXXXXX")
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox/config" "$sandbox/data" "$sandbox/machine"
export XDG_CONFIG_HOME=$sandbox/config XDG_DATA_HOME=$sandbox/data QNPLATFORM_ROOT=$sandbox/machine
export LANG=C.UTF-8 TZ=Europe/Warsaw XDG_RUNTIME_DIR=$sandbox
unset LC_ALL LC_CTYPE LC_NUMERIC LC_TIME LC_COLLATE LC_MONETARY LC_MESSAGES
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
unset FERNWICK_PST_PASSWORD
for e in "${extra_env[@]}"; do export "${e?}"; done

if [ -n "$english" ]; then
  program_dir=$(dirname "$qnoutlook")
  addin=
  for candidate in "$program_dir/QnFernwickExt.dll" "$program_dir/../lib/qnfernwick/QnFernwickExt.dll" \
                   "$program_dir/../src/QnFernwickExt.dll"; do
    if [ -f "$candidate" ]; then addin=$candidate; break; fi
  done
  if [ -z "$addin" ]; then
    echo "run-script.sh: no QnFernwickExt.dll where $qnoutlook looks for it" >&2
    exit 2
  fi
  addin_dir=$(dirname "$addin")
  mkdir "$sandbox/program"
  if ! cp "$qnoutlook" "$addin" "$addin_dir/QnRes.dll" "$addin_dir/QnResEN.dll" "$sandbox/program/" ||
     ! cp "$english" "$sandbox/program/ResEN.dll"; then
    echo "run-script.sh: the English add-in cannot be put in $sandbox/program" >&2
    exit 2
  fi
  qnoutlook=$sandbox/program/$(basename "$qnoutlook")
  # The command line is installed beside them, English with them.
  if [ -n "$export_tool" ]; then
    cp "$export_tool" "$sandbox/program/" || exit 2
    export_tool=$sandbox/program/$(basename "$export_tool")
  fi
fi

fill() {
  sed -e "s|@SANDBOX@|$sandbox|g" -e "s|@SOURCE@|$source_dir|g" -e "s|@SHARED@|$shared_dir|g" \
      -e "s|@TESTADDIN@|$test_addin|g"
}
[ -n "$machine_reg" ] && fill <"$machine_reg" >"$sandbox/machine/machine.reg"
[ -n "$classes_reg" ] && fill <"$classes_reg" >"$sandbox/machine/classes.reg"
fill <"$script" >"$sandbox/$(basename "$script")"
args=()
for a in "$@"; do args+=("$(printf '%s' "$a" | fill)"); done

"$qnoutlook" "${args[@]}" --script "$sandbox/$(basename "$script")" >"$sandbox/stdout" 2>"$sandbox/stderr"
got=$?
failed=0
if [ "$got" != "$status" ]; then
  echo "exit status $got, expected $status" >&2
  failed=1
fi
if [ -n "$expect_stdout" ] && ! fill <"$expect_stdout" | diff -u - "$sandbox/stdout" >&2; then
  echo "standard output differs from $expect_stdout (above: - expected, + found)" >&2
  failed=1
fi
if [ -n "$stderr_has" ] && ! grep -qF -- "$(printf '%s' "$stderr_has" | fill)" "$sandbox/stderr"; then
  echo "standard error does not say: $stderr_has" >&2
  failed=1
fi
if [ -n "$again_script" ]; then
  fill <"$again_script" >"$sandbox/again-$(basename "$again_script")"
  "$qnoutlook" "${args[@]}" --script "$sandbox/again-$(basename "$again_script")" >"$sandbox/stdout2" 2>>"$sandbox/stderr"
  got=$?
  if [ "$got" != 0 ]; then
    echo "second run: exit status $got, expected 0" >&2
    failed=1
  fi
  if ! fill <"$again_stdout" | diff -u - "$sandbox/stdout2" >&2; then
    echo "second run: standard output differs from $again_stdout (above: - expected, + found)" >&2
    failed=1
  fi
fi
for ((i = 0; i < ${#same[@]}; i += 2)); do
  csv=$(printf '%s' "${same[i]}" | fill)
  IFS='|' read -r -a export_args <<<"$(printf '%s' "${same[i + 1]}" | fill)"
  mkdir -p "$sandbox/cli-config-$i"
  if ! XDG_CONFIG_HOME=$sandbox/cli-config-$i "$export_tool" "${export_args[@]}" --out "$sandbox/cli-$i.csv" \
      >"$sandbox/cli.out" 2>&1; then
    echo "fernwick-export ${export_args[*]} failed:" >&2
    cat "$sandbox/cli.out" >&2
    failed=1
  elif [ ! -s "$csv" ]; then
    echo "the scripted export wrote no $csv" >&2
    failed=1
  elif ! cmp "$csv" "$sandbox/cli-$i.csv" >&2; then
    echo "$csv differs from what fernwick-export ${export_args[*]} writes" >&2
    diff "$csv" "$sandbox/cli-$i.csv" | head -20 >&2
    failed=1
  fi
done
for ((i = 0; i < ${#headers[@]}; i += 2)); do
  csv=$(printf '%s' "${headers[i]}" | fill)
  line=$(head -n 1 "$csv" 2>/dev/null | tr -d '\r')
  if [ "$line" != "${headers[i + 1]}" ]; then
    echo "the first line of $csv is \"$line\", expected \"${headers[i + 1]}\"" >&2
    failed=1
  fi
done
if [ "$failed" != 0 ] || [ -n "$keep" ]; then
  echo "--- qnoutlook's standard error:" >&2
  cat "$sandbox/stderr" >&2
fi
if [ -n "$keep" ]; then
  # The script's pictures, read back by qnoutlook as it took them; none, or a copy that fails,
  # fails the run.
  pictures=("$sandbox"/*.png)
  if [ ! -e "${pictures[0]}" ]; then
    echo "the script took no picture to keep in $keep" >&2
    failed=1
  elif ! mkdir -p "$keep" || ! cp "${pictures[@]}" "$keep"/; then
    echo "the pictures cannot be copied to $keep" >&2
    failed=1
  fi
fi
exit "$failed"
