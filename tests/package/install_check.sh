#!/bin/sh
# Installs the build into a scratch prefix and runs the installed program on every
# installed example, through the installed command interpreter with a recording
# editor: the result file, the report, the exit status and both editor calls must be
# exactly what the example says.
# Usage: tests/install_check.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"

fail() {
    echo "FAILED: $*"
    exit 1
}
. "$(dirname "$0")"/example_run_check.sh
for file in bin/principal03 bin/principal03-batch bin/principal03-cmd bin/principal03-plot \
    bin/principal03-map bin/principal03-web bin/principal03-verify bin/principal03-diff; do
    [ -x "$prefix/$file" ] || fail "$file not installed as a program"
done
for program in principal03 principal03-batch; do
    readelf -S "$prefix/bin/$program" | grep -q '\.symtab' && fail "bin/$program installed unstripped"
done
for page in principal03 principal03-batch principal03-cmd principal03-plot principal03-map \
    principal03-web principal03-verify principal03-diff; do
    gz=$prefix/share/man/man1/$page.1.gz
    [ -f "$gz" ] || fail "manual page $page.1.gz not installed"
    # The pages name the installed paths, never a placeholder.
    zcat "$gz" | grep -q '@' && fail "$page.1.gz holds an unfilled placeholder"
done
zcat "$prefix/share/man/man1/principal03.1.gz" | grep -q "$prefix/share/doc/principal03/examples/" ||
    fail "the manual page does not name the installed examples"
for file in LICENSE copyright changelog.gz; do
    [ -f "$prefix/share/doc/principal03/$file" ] || fail "$file not installed"
done
version=$("$prefix/bin/principal03-web" --version) || fail "principal03-web --version"
[ "$version" = "$("$prefix/bin/principal03" --version | sed 's/^principal03 /principal03-web /')" ] ||
    fail "principal03-web --version printed \"$version\""
examples=$prefix/share/doc/principal03/examples
diff -r "$source/examples" "$examples" || fail "installed examples differ from the source"

# The editor records what it was asked to open and whether saida.txt existed then.
cat >"$scratch/editor" <<'EOF'
#!/bin/sh
if [ -e saida.txt ]; then state=present; else state=absent; fi
echo "$* (saida.txt $state)" >>"$EDITOR_LOG"
EOF
chmod +x "$scratch/editor"

count=0
for dir in "$examples"/*/; do
    name=$(basename "$dir")
    work=$scratch/run-$name
    mkdir "$work"
    cp "$dir/dados.txt" "$work/"
    status=0
    (cd "$work" && COMSPEC=$prefix/bin/principal03-cmd EDITOR=$scratch/editor \
        EDITOR_LOG=$scratch/$name.log "$prefix/bin/principal03" >"$scratch/$name.out" \
        2>"$scratch/$name.err") || status=$?

    expect_example_run "$dir" "$name" "$status" "$scratch/$name.out" "$scratch/$name.err" "$work"
    # A complete run shows the data file, then the finished result file; a failed
    # one ends before the second call.
    if [ "$expected_status" -eq 0 ]; then
        printf 'dados.txt (saida.txt absent)\nsaida.txt (saida.txt present)\n' >"$scratch/expected.log"
    else
        printf 'dados.txt (saida.txt absent)\n' >"$scratch/expected.log"
    fi
    cmp "$scratch/$name.log" "$scratch/expected.log" || fail "$name: editor calls: $(cat "$scratch/$name.log")"
    count=$((count + 1))
done
[ "$count" -gt 0 ] || fail "no example installed"
# The installed picture tool finds its reader and the installed program by itself.
(cd "$examples/eight_iterations" && env -u PRINCIPAL03 PATH=/usr/bin:/bin \
    "$prefix/bin/principal03-plot" saida.txt "$scratch/eight.png" >"$scratch/plot.out") ||
    fail "installed principal03-plot: $(cat "$scratch/plot.out")"
grep -q "8 iterations; the same digits from iteration 7 on" "$scratch/plot.out" ||
    fail "installed principal03-plot: $(cat "$scratch/plot.out")"
# The package's self-test: the installed verify runs the installed program on every
# installed example.
(env -u PRINCIPAL03 PATH=/usr/bin:/bin "$prefix/bin/principal03-verify" "$examples" \
    >"$scratch/verify.out" 2>&1) || fail "installed principal03-verify: $(cat "$scratch/verify.out")"
[ "$(grep -c ': same bytes$' "$scratch/verify.out")" -eq "$count" ] ||
    fail "installed principal03-verify: $(cat "$scratch/verify.out")"
"$prefix/bin/principal03-diff" "$examples/eight_iterations/saida.txt" \
    "$examples/eight_iterations/saida.txt" >"$scratch/diff.out" ||
    fail "installed principal03-diff: $(cat "$scratch/diff.out")"
# The installed batch runs the first example's values as the program did.
printf '1 2 0.125 0.25 8 0.001\n' | "$prefix/bin/principal03-batch" --jobs 2 >"$scratch/batch.out" ||
    fail "installed principal03-batch: $(cat "$scratch/batch.out")"
printf '1\tsettled\t8\t7\t1\t1.747845412011440E-01\t2.238599165746456E-01\n' |
    cmp -s - "$scratch/batch.out" || fail "installed principal03-batch: $(cat "$scratch/batch.out")"
echo "installed program ran $count examples as expected"
