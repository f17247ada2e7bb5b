#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset, clang) and runs them side by side for the
# given number of seconds each (default 60, so the whole run takes about a minute),
# with the given number of processes per target (default 1). Each target starts from
# its committed seeds, the regression inputs among them. Any crash, sanitizer report or
# oracle mismatch fails the run, and so does a process that ran no input (a full disk, an
# engine that could not start); the failing input is kept under build-fuzz/artifacts/.
# Without clang++ the run is skipped: status 77 and a last line "skipped: <why>".
# PRINCIPAL03_PRETEND_MISSING containing "fuzz" makes that check fail on purpose.
set -euo pipefail
seconds=${1:-60}
processes=${2:-1}
cd "$(dirname "$0")/.."
top=$(pwd)
jobs=${JOBS:-$(nproc)}

if [[ " ${PRINCIPAL03_PRETEND_MISSING:-} " == *" fuzz "* ]]; then
    echo "skipped: PRINCIPAL03_PRETEND_MISSING names the fuzz leg"
    exit 77
elif ! command -v clang++ >/dev/null; then
    echo "skipped: clang++ (with libFuzzer) is not installed"
    exit 77
fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$jobs" >/dev/null

declare -A max_len=([rendering_fuzz]=12 [conversion_fuzz]=259 [data_reader_fuzz]=4096
                   [case_line_fuzz]=400)
targets=(rendering_fuzz conversion_fuzz data_reader_fuzz case_line_fuzz)
logs=$top/build-fuzz/fuzz-logs
artifacts=$top/build-fuzz/artifacts
rm -rf "$logs"
mkdir -p "$logs" "$artifacts"

pids=()
names=()
for target in "${targets[@]}"; do
    work=$top/build-fuzz/corpus/$target
    mkdir -p "$work"
    for ((n = 1; n <= processes; n++)); do
        "$top/build-fuzz/tests/fuzz/$target" -max_total_time="$seconds" \
            -max_len="${max_len[$target]}" -timeout=20 -print_final_stats=1 \
            -artifact_prefix="$artifacts/$target-" "$work" "$top/tests/fuzz/corpus/$target" \
            >"$logs/$target.$n.log" 2>&1 &
        pids+=($!)
        names+=("$target.$n")
    done
done

# The inputs a process ran, from its final statistics (none when it never got there).
inputs_of() { sed -n 's/^stat::number_of_executed_units: *//p' "$1" 2>/dev/null | tail -n 1 || true; }

failed=0
passed=0
for i in "${!pids[@]}"; do
    log=$logs/${names[$i]}.log
    if wait "${pids[$i]}"; then status=0; else status=$?; fi
    inputs=$(inputs_of "$log")
    if [ "$status" -eq 0 ] && [ "${inputs:-0}" -gt 0 ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: ${names[$i]}: status $status, ${inputs:-no} inputs run (log $log)"
        grep -v '^ *#' "$log" | tail -30 || true
    fi
done
for target in "${targets[@]}"; do
    runs=$(for log in "$logs/$target".*.log; do inputs_of "$log"; done |
        awk '{s += $1} END {print s + 0}')
    echo "$target: $runs inputs in $processes process(es) of ${seconds}s"
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
