#!/bin/sh
# tools/run_example.sh: says where it ran, removes its scratch folder unless asked to keep
# it, shows the header in UTF-8 while the file keeps its bytes, says whether the run matches
# the stored example (and that a changed run does not), lists the examples on a
# wrong name.
# Usage: tests/run_example_check.sh PROGRAM SOURCE_DIR
set -eu
program=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAILED: $*"
    exit 1
}
run() {
    TMPDIR=$scratch PRINCIPAL03=$program "$source/tools/run_example.sh" "$@"
}

run >"$scratch/out" 2>&1 || fail "default run: $(cat "$scratch/out")"
cp "$scratch/out" "$scratch/default.out"
grep -q "^examples/eight_iterations: running $program in $scratch/principal03-example-" \
    "$scratch/out" || fail "does not say where it ran: $(head -1 "$scratch/out")"
[ -z "$(find "$scratch" -name 'principal03-example-*')" ] || fail "scratch folder left behind"
grep -q "^iteração           X(1)                          X(2)\$" "$scratch/out" ||
    fail "header not shown in UTF-8"
grep -q "^    8        1.747845412011440E-01         2.238599165746456E-01\$" "$scratch/out" ||
    fail "last line not shown"
grep -q "^exit status: 0\$" "$scratch/out" || fail "exit status not shown"

run --keep singular_start >"$scratch/out" 2>&1 || fail "--keep run: $(cat "$scratch/out")"
kept=$(sed -n 's/^kept: //p' "$scratch/out")
[ -d "$kept" ] || fail "--keep did not keep the folder"
cmp "$kept/saida.txt" "$source/examples/singular_start/saida.txt" || fail "saida.txt bytes changed"
grep -q "^run-time error M6103: MATH\$" "$scratch/out" || fail "report not shown"
grep -q "^exit status: 1\$" "$scratch/out" || fail "exit status 1 not shown"
grep -q "^matches examples/singular_start: yes\$" "$scratch/out" || fail "no match said"
tail -1 "$scratch/out" | grep -q "^matches examples/singular_start: " || fail "match not last"
rm -rf "$kept"

status=0
run no_such_example >"$scratch/out" 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "a wrong name gave status $status"
for dir in "$source"/examples/*/; do
    grep -q "^  $(basename "$dir")\$" "$scratch/out" || fail "$(basename "$dir") not listed"
done
grep -q "cp:" "$scratch/out" && fail "a bare cp error"

# Asking for help is answered, not taken for an example's name.
for ask in --help -h; do
    run "$ask" >"$scratch/out" 2>&1 || fail "$ask gave status $?: $(cat "$scratch/out")"
    head -1 "$scratch/out" | grep -q "^Usage: tools/run_example.sh " || fail "$ask: no usage"
    grep -q "no example named" "$scratch/out" && fail "$ask taken for an example's name"
done
status=0
run --bogus >"$scratch/out" 2>&1 || status=$?
[ "$status" -eq 2 ] && grep -q "unrecognized option '--bogus'" "$scratch/out" ||
    fail "a wrong option: status $status, $(cat "$scratch/out")"

# A program whose result file or status is not the stored one does not match.
for change in 'printf x >>saida.txt' 'exit 0'; do
    printf '#!/bin/sh\n"%s"\n%s\n' "$program" "$change" >"$scratch/other"
    chmod +x "$scratch/other"
    TMPDIR=$scratch PRINCIPAL03=$scratch/other "$source/tools/run_example.sh" singular_start \
        >"$scratch/out" 2>&1 || fail "run with a changed program: $(cat "$scratch/out")"
    tail -1 "$scratch/out" | grep -q "^matches examples/singular_start: no\$" ||
        fail "'$change' still matches: $(tail -1 "$scratch/out")"
done
grep -q "^matches examples/eight_iterations: yes\$" "$scratch/default.out" ||
    fail "the default run does not match"
echo "run_example.sh behaves"
