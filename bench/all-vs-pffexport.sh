#!/usr/bin/env bash
# Times `fernwick-export --all` against `pffexport -m all` over the same Outlook data files in one
# run: each tool exports each file N times (default 20) into a fresh folder; prints the mean time
# per file and the ratio. Usage: bench/all-vs-pffexport.sh [N] [TOOL] [DATA-DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-20}
tool=${2:-$root/build/host/fernwick-export}
data=${3:-$root/../shared/data}
command -v pffexport >/dev/null || { echo "pffexport is missing (Debian pff-tools)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config QNPLATFORM_ROOT=$work/machine FERNWICK_PST_PASSWORD=Password1
now() { date +%s.%N; }
printf '%-28s %12s %12s %7s\n' file "--all ms" "pffexport ms" ratio
total_a=0 total_p=0
for file in "$data"/pst/*.pst "$data"/pst-password/*.pst; do
  [ -f "$file" ] || continue
  start=$(now)
  for ((k = 0; k < n; ++k)); do
    "$tool" --store "$file" --all "$work/a$k" --encoding utf-8 >/dev/null
    rm -rf "$work/a$k"
  done
  a=$(echo "($(now) - $start) * 1000 / $n" | bc -l)
  start=$(now)
  for ((k = 0; k < n; ++k)); do
    pffexport -q -m all -t "$work/p$k" "$file" >/dev/null 2>&1
    rm -rf "$work/p$k".*
  done
  p=$(echo "($(now) - $start) * 1000 / $n" | bc -l)
  total_a=$(echo "$total_a + $a" | bc -l)
  total_p=$(echo "$total_p + $p" | bc -l)
  printf '%-28s %12.1f %12.1f %7.2f\n' "$(basename "$file")" "$a" "$p" "$(echo "$a / $p" | bc -l)"
done
printf '%-28s %12.1f %12.1f %7.2f\n' "all files" "$total_a" "$total_p" "$(echo "$total_a / $total_p" | bc -l)"
