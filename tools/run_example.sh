#!/usr/bin/env bash
# Builds the program and runs it on one shipped example (default: eight_iterations) in a
# scratch folder, then shows the exit status, the report and saida.txt. The scratch folder
# is removed afterwards unless --keep is given. The last line says whether the run gave
# the bytes the example stores. PRINCIPAL03=path runs that program instead
# of building one.
# Usage: tools/run_example.sh [--keep] [--] [NAME], NAME a folder under examples/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
usage="Usage: tools/run_example.sh [--keep] [--] [NAME]"
keep=0
while [ $# -gt 0 ]; do
    case $1 in
        -h | --help)
            cat <<EOF
$usage
Builds principal03 (unless PRINCIPAL03 names one) and runs it on the example NAME, a
folder of examples/ (default: eight_iterations), in a scratch folder; shows the exit
status, the report and saida.txt, and whether they match the example's stored bytes.
  --keep      keep the scratch folder
  -h, --help  show this text and exit
EOF
            exit 0
            ;;
        --keep) keep=1 ;;
        --)
            shift
            break
            ;;
        -?*)
            echo "run_example.sh: unrecognized option '$1'. $usage" >&2
            exit 2
            ;;
        *) break ;;
    esac
    shift
done
example=${1:-eight_iterations}
if [ $# -gt 1 ] || [ ! -f "$top/examples/$example/dados.txt" ]; then
    {
        echo "run_example.sh: no example named '$example'. $usage"
        echo "The examples (see examples/README.md):"
        for dir in "$top"/examples/*/; do
            [ -f "$dir/dados.txt" ] && echo "  $(basename "$dir")"
        done
    } >&2
    exit 2
fi
program=${PRINCIPAL03:-}
if [ -n "$program" ]; then
    program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
else
    cd "$top"
    cmake --preset default >/dev/null
    cmake --build --preset default -j8 --target principal03 >/dev/null
    program=$top/build/principal03
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/principal03-example-XXXXXX")
if [ "$keep" -eq 0 ]; then
    trap 'rm -rf "$work"' EXIT
fi
cp "$top/examples/$example/dados.txt" "$work/"
echo "examples/$example: running $program in $work"
status=0
(cd "$work" && "$program" 2>"$work/.report") || status=$?
if [ -s "$work/.report" ]; then
    echo "report on standard error:"
    tr -d '\r' <"$work/.report"
fi
# What the example stores, byte for byte: saida.txt (or none), the report and the status.
stored=$top/examples/$example
matches=yes
if [ -f "$stored/saida.txt" ]; then
    cmp -s "$stored/saida.txt" "$work/saida.txt" 2>/dev/null || matches=no
elif [ -e "$work/saida.txt" ]; then
    matches=no
fi
if [ -f "$stored/stderr" ]; then
    cmp -s "$stored/stderr" "$work/.report" || matches=no
elif [ -s "$work/.report" ]; then
    matches=no
fi
expected_status=0
[ -f "$stored/status" ] && expected_status=$(cat "$stored/status")
[ "$status" -eq "$expected_status" ] || matches=no
rm -f "$work/.report"
echo "exit status: $status"
if [ -f "$work/saida.txt" ]; then
    # The file is Windows-1252 with CR LF line ends; only what is shown here is converted.
    echo "saida.txt ($(wc -c <"$work/saida.txt") bytes, shown in UTF-8):"
    iconv -f WINDOWS-1252 -t UTF-8 "$work/saida.txt" | tr -d '\r'
else
    echo "no saida.txt written"
fi
if [ "$keep" -eq 1 ]; then
    echo "kept: $work"
else
    echo "scratch folder removed (--keep keeps it)"
fi
echo "matches examples/$example: $matches"
