#!/usr/bin/env bash
# Builds the program and runs it on the shipped example in a scratch directory.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" --target principal03 >/dev/null
work=$(mktemp -d)
cp "$top/examples/dados.txt" "$work/"
cd "$work"
status=0
"$top/build/principal03" || status=$?
echo "exit status: $status"
if [ -f saida.txt ]; then
    echo "saida.txt ($(wc -c <saida.txt) bytes):"
    cat saida.txt
fi
