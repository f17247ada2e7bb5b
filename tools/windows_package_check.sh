#!/usr/bin/env bash
# The Windows ZIP as a user gets it: made by CPack from a Windows build, unpacked into a
# fresh folder, its files listed and checked (the programs, the texts with CR LF line ends,
# the licence, the examples as they are in the tree), then every example run from the
# unpacked folder with the unpacked program under Wine, in a scratch folder of its own: the
# result file, the report and the exit status byte for byte. Run by tools/windows_check.sh,
# which sets up Wine (WINEPREFIX, a running server).
# Usage: tools/windows_package_check.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "$1")
wine=/usr/lib/wine/wine64
scratch=$(mktemp -d "${TMPDIR:-/tmp}/principal03-zip.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "windows package: FAILED: $*"
    exit 1
}
. tests/package/example_run_check.sh

cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack"; }
zip=$(ls "$scratch"/package/*.zip)
mkdir "$scratch/unpacked"
(cd "$scratch/unpacked" && unzip -q "$zip")
folder=$(ls -d "$scratch"/unpacked/*/)
folder=${folder%/}
echo "windows package: $(basename "$zip")"
(cd "$scratch/unpacked" && find . -type f | LC_ALL=C sort | sed 's/^\.\//  /')

for file in principal03.exe README.txt MANUAL.txt LICENSE.txt; do
    [ -f "$folder/$file" ] || fail "$file not in the ZIP"
done
if [ -f "$build/principal03-batch.exe" ]; then
    [ -f "$folder/principal03-batch.exe" ] || fail "principal03-batch.exe not in the ZIP"
fi
# The texts: every line ends with CR LF, and the manual is plain text, no overstriking and
# no escape sequences.
for file in README.txt MANUAL.txt LICENSE.txt; do
    [ -s "$folder/$file" ] || fail "$file is empty"
    if LC_ALL=C grep -q $'[^\r]$' "$folder/$file" || LC_ALL=C grep -q $'^$' "$folder/$file"; then
        fail "$file has a line without CR LF"
    fi
done
LC_ALL=C grep -q $'[\b\033]' "$folder/MANUAL.txt" && fail "MANUAL.txt holds control characters"
grep -q "principal03 $(sed -n 's/^project(principal03 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" \
    "$folder/MANUAL.txt" || fail "MANUAL.txt does not name the version"
cmp <(tr -d '\r' <"$folder/README.txt") doc/windows/README.txt ||
    fail "README.txt is not the Windows users' README (doc/windows/README.txt)"
# The manual is the Windows one: it names none of the tools, editors and paths that only the
# POSIX install has (the page's hyphens may be set as U+2010 or U+2212).
linux_only='principal03(-|‐|−)(cmd|plot|map|verify|diff|web)|EDITOR|VISUAL|nano|sensible|\<man\>|/usr/'
if LC_ALL=C.UTF-8 grep -nE "$linux_only" "$folder/MANUAL.txt"; then
    fail "MANUAL.txt names a tool or path of the POSIX install"
fi
grep -q 'Notepad' "$folder/MANUAL.txt" || fail "MANUAL.txt does not say what Notepad does"
diff -r examples "$folder/examples" || fail "the examples in the ZIP differ from the tree's"

count=0
for dir in "$folder"/examples/*/; do
    name=$(basename "$dir")
    [ -f "$dir/dados.txt" ] || continue
    work="$scratch/run-$name"
    mkdir "$work"
    cp "$dir/dados.txt" "$work/"
    status=0
    # An interpreter that does not exist: nothing is started, as on a machine without one.
    (cd "$work" && COMSPEC='Z:\nonexistent\cmd.exe' "$wine" "$folder/principal03.exe" \
        </dev/null >"$scratch/$name.out" 2>"$scratch/$name.err") || status=$?
    expect_example_run "$dir" "$name" "$status" "$scratch/$name.out" "$scratch/$name.err" "$work"
    echo "  example $name: as expected"
    count=$((count + 1))
done
[ "$count" -gt 0 ] || fail "no example in the ZIP"
echo "windows package: $count examples ran from the unpacked ZIP as expected"
