#!/usr/bin/env bash
# Scale without growth: a 100 MB remark after the first value, and a run with
# niter = 10000000 (a 660 MB saida.txt). Each must give the right bytes with a peak
# resident size that does not grow with the input or the output (/usr/bin/time -v).
# Needs about 1.4 GB of free space in the scratch directory (TMPDIR).
# Usage: tools/scale_check.sh [path/to/principal03]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$top/build/principal03}")
example="$top/tests/conformance/cases/example_crlf/saida.txt"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export COMSPEC=/nonexistent-interpreter

peak_kb() {  # runs the program, prints its peak resident size in kB
    /usr/bin/time -v "$program" 2>time.txt >/dev/null || { cat time.txt; exit 1; }
    sed -n 's/.*Maximum resident set size (kbytes): //p' time.txt
}

printf '1\r\n2\r\n0.125\r\n0.25\r\n8\r\n0.001\r\n' >dados.txt
base=$(peak_kb)
cmp saida.txt "$example"
echo "example run:               peak ${base} kB"

{ printf '1 '; head -c 100000000 /dev/zero | tr '\0' 'r'; printf '\r\n2\r\n0.125\r\n0.25\r\n8\r\n0.001\r\n'; } >dados.txt
remark=$(peak_kb)
cmp saida.txt "$example"
echo "100 MB remark:             peak ${remark} kB, saida.txt as the example"

niter=10000000
printf '1\r\n2\r\n0.125\r\n0.25\r\n%s\r\n0.001\r\n' "$niter" >dados.txt
start=$(date +%s.%N)
long=$(peak_kb)
end=$(date +%s.%N)
# The first eight lines are the example's; every line after them has its iteration
# number ("*****" from 100000 on) and two fields of the result layout.
python3 - "$example" "$niter" saida.txt <<'PY'
import re, sys
example = open(sys.argv[1], 'rb').read()
niter = int(sys.argv[2])
line_form = re.compile(rb'(.{5})    ( {3}[ -]\d\.\d{15}(?:E[+-]\d\d|[+-]\d{3}))     ( {3}[ -]\d\.\d{15}(?:E[+-]\d\d|[+-]\d{3}))\r\n')
with open(sys.argv[3], 'rb') as f:
    assert f.read(len(example)) == example, 'first lines differ from the example'
    for it in range(9, niter + 1):
        line = f.read(66)
        m = line_form.fullmatch(line)
        assert m, f'line {it} malformed: {line!r}'
        assert m.group(1) == (b'%5d' % it if it < 100000 else b'*****'), f'line {it} number'
    assert f.read(1) == b'', 'bytes after the last line'
PY
printf 'niter=%s:          peak %s kB, saida.txt %s bytes, every line checked, %.1f s\n' \
    "$niter" "$long" "$(wc -c <saida.txt)" "$(echo "$end - $start" | bc -l)"
