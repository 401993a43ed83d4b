#!/usr/bin/env bash
# The .pst path at scale: `fernwick-export --all` against `readpst -D` and `pffexport -m all` on
# generated Outlook data files of 10,000, 100,000 and 1,000,000 items (tests/support/pst's
# pst-generate, one seed per size) and on the real files of ../shared/data. Runs are interleaved
# (one run of each tool, then the next round), each output removed before the next run; every
# run's wall time and peak memory (VmHWM, from /usr/bin/time) are printed, then the median of
# each tool and its ratio to fernwick-export's.
#
#   bench/pst-scale.sh [--sizes 10000,100000,1000000] [--rounds N] [--real-rounds N]
#                      [--timeout SECONDS] [--tools fernwick,readpst,pffexport] [--dir DIR]
#                      [--keep] [--no-real]
#
#   --rounds N       rounds on each generated file (default 3; 1 for 1,000,000 items)
#   --real-rounds N  rounds on each real file (default 20)
#   --timeout S      a run that takes longer is stopped and shown as "> S" (default 1800)
#   --dir DIR        where the generated files go (default /tmp/qn-pst-scale; never the repository)
#   --keep           keep the generated files (they are removed at the end otherwise)
# Needs a build in build/ (fernwick-export and pst-generate): cmake --build build --target
# fernwick-export pst-generate.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=${FERNWICK_EXPORT:-$root/build/host/fernwick-export}
generate=${PST_GENERATE:-$root/build/tests/pst-generate}
sizes=10000,100000,1000000
rounds=3
real_rounds=20
timeout_s=1800
tools=fernwick,readpst,pffexport
dir=/tmp/qn-pst-scale
keep=0
real=1
while [ $# -gt 0 ]; do
  case "$1" in
  --sizes) sizes=$2; shift ;;
  --rounds) rounds=$2; shift ;;
  --real-rounds) real_rounds=$2; shift ;;
  --timeout) timeout_s=$2; shift ;;
  --tools) tools=$2; shift ;;
  --dir) dir=$2; shift ;;
  --keep) keep=1 ;;
  --no-real) real=0 ;;
  -h | --help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "pst-scale.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
for t in "$tool" "$generate"; do
  [ -x "$t" ] || { echo "pst-scale.sh: $t is not built" >&2; exit 1; }
done
case "$dir" in "$root"*) echo "pst-scale.sh: generated files never go into the repository" >&2; exit 2 ;; esac
mkdir -p "$dir"
work=$(mktemp -d "$dir/run.XXXXXX")
cleanup() {
  rm -rf "$work"
  [ "$keep" = 1 ] || rm -f "$dir"/gen-*.pst
}
trap cleanup EXIT
export XDG_CONFIG_HOME=$work/config QNPLATFORM_ROOT=$work/machine FERNWICK_PST_PASSWORD=Password1
IFS=, read -r -a tool_list <<<"$tools"

# One run of one tool over one file: "seconds peak-KB", or "> timeout" when stopped.
run_one() {
  local name=$1 file=$2 out=$work/out stats=$work/stats status=0
  rm -rf "$out" "$out".*
  mkdir -p "$out"
  case "$name" in
  fernwick) set -- "$tool" --store "$file" --all "$out/csv" --encoding utf-8 ;;
  readpst) set -- readpst -q -D -o "$out" "$file" ;;
  pffexport) set -- pffexport -q -m all -t "$out/p" "$file" ;;
  esac
  local start end
  start=$(date +%s%N)
  timeout "$timeout_s" /usr/bin/time -f "%M" -o "$stats" "$@" >/dev/null 2>&1 || status=$?
  end=$(date +%s%N)
  rm -rf "$out" "$out".*
  if [ "$status" = 124 ]; then
    echo "> $timeout_s"
  else
    echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }') $(tail -1 "$stats")"
  fi
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else print v[int((NR + 1) / 2)] }'; }

# Interleaved rounds over one file; prints one line per tool: median seconds, peak KB, ratio.
measure() {
  local label=$1 file=$2 n=$3 r t line
  declare -A times peaks
  for ((r = 1; r <= n; ++r)); do
    for t in "${tool_list[@]}"; do
      command -v "${t/fernwick/true}" >/dev/null || continue
      line=$(run_one "$t" "$file")
      printf '  %-26s round %d %-10s %s\n' "$label" "$r" "$t" "$line" >&2
      times[$t]+="${line%% *}"$'\n'
      peaks[$t]+="${line##* }"$'\n'
    done
  done
  local base
  base=$(printf '%s' "${times[fernwick]:-}" | { grep -v '^>' || true; } | median)
  for t in "${tool_list[@]}"; do
    [ -n "${times[$t]:-}" ] || continue
    local m p ratio
    if printf '%s' "${times[$t]}" | grep -q '^>'; then m="> $timeout_s"; else m=$(printf '%s' "${times[$t]}" | median); fi
    p=$(printf '%s' "${peaks[$t]}" | { grep -v '^>' || true; } | sort -g | tail -1)
    ratio=-
    [[ "$m" != ">"* && "$base" != "-" && "$m" != "0.000" ]] &&
      ratio=$(awk -v a="$base" -v b="$m" 'BEGIN { printf "%.2f", a / b }')
    printf '%-26s %-10s %12s s %10s KB   fernwick/tool %s\n' "$label" "$t" "$m" "${p:--}" "$ratio"
  done
}

echo "== $(date -u +%FT%TZ) on $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg); tools: ${tools}"
IFS=, read -r -a size_list <<<"$sizes"
for n in "${size_list[@]}"; do
  [ -n "$n" ] || continue
  file=$dir/gen-$n.pst
  if [ ! -s "$file" ]; then
    echo "== generating $n items into $file" >&2
    /usr/bin/time -f "generated in %e s, peak %M KB" "$generate" --items "$n" --seed "$n" "$file"
  fi
  echo "== $n generated items ($(du -h "$file" | cut -f1))"
  k=$rounds
  [ "$n" -ge 1000000 ] && k=1
  measure "generated $n" "$file" "$k"
done
if [ "$real" = 1 ]; then
  for file in "$root"/../shared/data/pst/*.pst "$root"/../shared/data/ost/*.ost; do
    [ -f "$file" ] || continue
    measure "$(basename "$file")" "$file" "$real_rounds"
  done
fi
