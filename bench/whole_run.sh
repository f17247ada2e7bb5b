#!/usr/bin/env bash
# Whole-run benchmark: the example system with niter = 1000000 (a 66 MB saida.txt),
# against two baselines measured in the same run: copying the same 66 MB file (the
# cost of the bytes alone) and a run with niter = 0 (start-up and header).
# Usage: bench/whole_run.sh [path/to/principal03] [niter]
set -euo pipefail
program=$(realpath "${1:-build/principal03}")
niter=${2:-1000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export COMSPEC=/nonexistent-interpreter

best() {  # best wall time of three runs of "$@", in seconds
    local best_time=""
    for _ in 1 2 3; do
        local start end t
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s.%N)
        t=$(echo "$end - $start" | bc -l)
        if [ -z "$best_time" ] || [ "$(echo "$t < $best_time" | bc -l)" = 1 ]; then best_time=$t; fi
    done
    echo "$best_time"
}

printf '1\r\n2\r\n0.125\r\n0.25\r\n0\r\n0.001\r\n' >dados.txt
t_zero=$(best "$program")
printf '1\r\n2\r\n0.125\r\n0.25\r\n%s\r\n0.001\r\n' "$niter" >dados.txt
t_run=$(best "$program")
bytes=$(wc -c <saida.txt)
t_copy=$(best cp saida.txt copy.txt)
printf 'niter=%s  saida.txt=%s bytes\n' "$niter" "$bytes"
printf 'run            %8.3f s\n' "$t_run"
printf 'niter=0 run    %8.3f s\n' "$t_zero"
printf 'copy of file   %8.3f s\n' "$t_copy"
printf 'run / copy     %8.1f\n' "$(echo "$t_run / $t_copy" | bc -l)"
printf 'per iteration  %8.1f ns\n' "$(echo "($t_run - $t_zero) * 1000000000 / $niter" | bc -l)"
