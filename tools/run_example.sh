#!/usr/bin/env bash
# Builds the program and runs it on one shipped example (default: eight_iterations) in a
# scratch directory. Usage: tools/run_example.sh [NAME], NAME a folder under examples/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
example=${1:-eight_iterations}
cd "$top"
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" --target principal03 >/dev/null
work=$(mktemp -d)
cp "$top/examples/$example/dados.txt" "$work/"
cd "$work"
status=0
"$top/build/principal03" || status=$?
echo "exit status: $status"
if [ -f saida.txt ]; then
    echo "saida.txt ($(wc -c <saida.txt) bytes):"
    cat saida.txt
fi
