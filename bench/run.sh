#!/usr/bin/env bash
# Builds the benchmarks in Release into build-bench/ and runs them: ExportBench (generated mail
# folder and a generated JSON mailbox of every folder kind, engine against a minimal loop, peak
# memory), PstBench (sample Outlook data files against pffexport), LoadRun (up to a million
# items) and JsonLoadRun (JSON mailboxes of up to a million mails: load time and peak memory). Prints a summary at the end; the full
# outputs are kept in build-bench/bench-results/.
#
#   bench/run.sh [--quick] [--no-wait]
#
#   --quick    smaller runs (20,000 generated items, 20 runs per data file, load run up to 100,000,
#              JSON load of 10,000 mails)
#   --no-wait  run even when the machine is busy (the figures then mean little)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-bench"
results="$build/bench-results"

quick=0
wait_for_quiet=1
for arg in "$@"; do
    case "$arg" in
    --quick) quick=1 ;;
    --no-wait) wait_for_quiet=0 ;;
    -h | --help)
        sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *)
        echo "run.sh: unknown option $arg" >&2
        exit 2
        ;;
    esac
done

cores=$(nproc)
load1() { cut -d' ' -f1 /proc/loadavg; }

# Timings on a shared machine are only worth having when it is not busy with something else.
wait_quiet() {
    [ "$wait_for_quiet" = 1 ] || return 0
    local tries=0
    while awk -v l="$(load1)" -v c="$cores" 'BEGIN { exit !(l > c * 0.75) }'; do
        if [ $tries -ge 20 ]; then
            echo "run.sh: the machine stays busy (load $(load1) on $cores cores); running anyway" >&2
            return 0
        fi
        [ $tries -eq 0 ] && echo "run.sh: load $(load1) on $cores cores; waiting for it to drop..." >&2
        tries=$((tries + 1))
        sleep 15
    done
}

echo "== Building (Release) in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQN_BUILD_TESTS=OFF -DQN_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target ExportBench PstBench LoadRun JsonLoadRun DialogBench StartBench -j2 >/dev/null
mkdir -p "$results"

if [ "$quick" = 1 ]; then
    export_args=(--items=20000 --kind-items=5000)
    pst_args=(--iterations=20)
    load_args=(--sizes=10000,100000)
    json_args=(--sizes=10000)
    dialog_args=(--quick)
else
    dialog_args=()
    export_args=()
    pst_args=(--iterations=100)
    load_args=()
    json_args=(--sizes=10000,100000,1000000)
fi

bin="$build/bench"
wait_quiet
echo "== ExportBench ${export_args[*]:-}"
"$bin/ExportBench" "${export_args[@]}" --benchmark_color=false 2>&1 | tee "$results/ExportBench.txt"
wait_quiet
echo "== PstBench ${pst_args[*]:-}"
"$bin/PstBench" "${pst_args[@]}" --benchmark_color=false 2>&1 | tee "$results/PstBench.txt"
wait_quiet
echo "== LoadRun ${load_args[*]:-}"
"$bin/LoadRun" "${load_args[@]}" 2>&1 | tee "$results/LoadRun.txt"
wait_quiet
echo "== JsonLoadRun ${json_args[*]}"
"$bin/JsonLoadRun" "${json_args[@]}" 2>&1 | tee "$results/JsonLoadRun.txt"
wait_quiet
echo "== DialogBench ${dialog_args[*]:-}"
"$bin/DialogBench" "${dialog_args[@]}" 2>&1 | grep -v 'XDG_RUNTIME_DIR' | tee "$results/DialogBench.txt"
echo "== StartBench"
"$bin/StartBench" --benchmark_color=false 2>&1 | tee "$results/StartBench.txt"

{
    echo
    echo "================ Summary ================"
    echo "date:    $(date -Iseconds)"
    echo "machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $cores cores (nproc), $(free -g | awk '/^Mem:/ { print $2 }') GB memory"
    echo "load:    $(cut -d' ' -f1-3 /proc/loadavg) at the end"
    echo
    sed -n '/^Generated Mail folder/p' "$results/ExportBench.txt"
    sed -n 's/.*(engine at \([0-9]*%\) of it).*/engine:  at \1 of the minimal loop'"'"'s rate/p' "$results/ExportBench.txt"
    sed -n '/^Summary (in-memory provider/,/^  ratio/p' "$results/ExportBench.txt"
    sed -n '/^Every folder kind/,/^$/p' "$results/ExportBench.txt"
    sed -n '/^Export peak memory/,/^$/p' "$results/ExportBench.txt"
    echo
    sed -n '/^Summary: cost per item/,$p' "$results/PstBench.txt"
    echo
    cat "$results/LoadRun.txt"
    echo
    cat "$results/JsonLoadRun.txt"
} | tee "$results/summary.txt"
