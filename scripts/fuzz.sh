#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ (or $QN_FUZZ_BUILD_DIR) and runs every
# target, or the ones named, for SECONDS each, one after the other on one core:
#   scripts/fuzz.sh 30
#   scripts/fuzz.sh 600 archive settings
# The targets are those that fuzz/CMakeLists.txt lists (the build writes their names into
# build-fuzz/fuzz/targets.txt). Each run starts from the seeds in fuzz/corpus/<target>/ (the pst
# target from the Outlook data files in ../shared/data/pst and pst-password, copied to a temporary
# folder; a few others from the project's own files, below) and keeps what it learns in
# build-fuzz/corpus/<target>/. Inputs that crash or break a check are written to
# build-fuzz/findings/ and the script exits non-zero; logs are in build-fuzz/logs/.
# QN_FUZZ_TIMEOUT sets the seconds one input may take (default 25).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: $0 SECONDS [TARGET...]${all:+   (targets: ${all[*]})}" >&2
  exit 2
}
[ $# -ge 1 ] || usage
seconds=$1
shift
[[ $seconds =~ ^[0-9]+$ ]] && [ "$seconds" -gt 0 ] || usage
targets=("$@")

"$root/scripts/setup.sh"
build=${QN_FUZZ_BUILD_DIR:-$root/build-fuzz}
cmake -S "$root" -B "$build" -DQN_FUZZ=ON -DQN_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
mapfile -t all <"$build/fuzz/targets.txt"
[ ${#all[@]} -gt 0 ] || { echo "fuzz: $build/fuzz/targets.txt names no target" >&2; exit 1; }
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
for t in "${targets[@]}"; do
  [[ " ${all[*]} " == *" $t "* ]] || { echo "fuzz: unknown target '$t'" >&2; usage; }
done
cmake --build "$build" -j"${QN_JOBS:-2}" --target "${targets[@]/#/fuzz_}"

findings=$build/findings
mkdir -p "$findings" "$build/logs"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The longest input each target is given; the Outlook data file seeds are 271,360 bytes, the
# protected one 525,312.
max_len() {
  case $1 in
    pst) echo 540000 ;;
    mailbox) echo 16384 ;;
    settings | definition | picture | typelib) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

# Leaks inside third-party libraries that no caller can free.
export LSAN_OPTIONS=suppressions=$root/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}

failed=()
for t in "${targets[@]}"; do
  corpus=$build/corpus/$t
  mkdir -p "$corpus"
  seeds=()
  if [ "$t" = pst ]; then
    # (the password-protected one is refused for want of its password, which the target accepts)
    pst_data=$root/../shared/data/pst
    if compgen -G "$pst_data/*.pst" >/dev/null; then
      mkdir -p "$scratch/pst"
      cp "$pst_data"/*.pst "$scratch/pst/"
      if compgen -G "$pst_data-password/*.pst" >/dev/null; then cp "$pst_data-password"/*.pst "$scratch/pst/"; fi
      chmod u+w "$scratch/pst"/*
      seeds=("$scratch/pst")
    else
      echo "fuzz: $pst_data holds no Outlook data files; pst starts from an empty corpus" >&2
    fi
  elif [ "$t" = reghive ]; then
    # The hives of the tests and hand-made ones are the seeds.
    seeds=("$root/tests/host/addin" "$root/fuzz/corpus/reghive")
  elif [ "$t" = ribbon ]; then
    # The add-in's own ribbon (from the resources, so that it never goes stale) and hand-made ones.
    mkdir -p "$scratch/ribbon"
    cp "$root"/resources/*.xml "$scratch/ribbon/"
    seeds=("$root/fuzz/corpus/ribbon" "$scratch/ribbon")
  elif [ "$t" = script ]; then
    # The scripts of the tests are the seeds.
    seeds=("$root/tests/host/qnoutlook" "$root/tests/windows/user-path")
  elif [ -d "$root/fuzz/corpus/$t" ]; then
    seeds=("$root/fuzz/corpus/$t")
  fi
  options=(-max_total_time="$seconds" -timeout="${QN_FUZZ_TIMEOUT:-25}" -rss_limit_mb=2048
    -max_len="$(max_len "$t")" -artifact_prefix="$findings/$t-" -print_final_stats=1)
  [ -f "$root/fuzz/$t.dict" ] && options+=(-dict="$root/fuzz/$t.dict")
  log=$build/logs/$t.log
  stamp=$scratch/stamp-$t
  touch "$stamp"
  echo "fuzz: $t for ${seconds}s (log: $log)" >&2
  rc=0
  "$build/fuzz/fuzz_$t" "${options[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1 || rc=$?
  new=$(find "$findings" -name "$t-*" -type f -newer "$stamp" | sort)
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | awk '{print $2}')
  if [ "$rc" -ne 0 ] || [ -n "$new" ]; then
    echo "fuzz: $t FAILED (exit $rc); findings: ${new:-none written}" >&2
    grep -m1 -A12 -E '^==[0-9]+==ERROR|==qnfuzz==|runtime error|^SUMMARY' "$log" >&2 || tail -20 "$log" >&2
    failed+=("$t")
  else
    echo "fuzz: $t ok (${runs:-?} inputs)" >&2
  fi
done

echo "fuzz: $((${#targets[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in: ${failed[*]} (inputs in $findings)" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} targets ran ${seconds}s each without a finding" >&2
