#!/bin/sh
# The source tarball as a distribution gets it: made by CPack from a build, unpacked into
# a fresh folder, built there with -DBUILD_TESTING=OFF (so with no test library), and the
# program it builds run on every example of the tarball: result file, report and exit
# status byte for byte. No version control, build tree, installed JavaScript package or
# editor file goes into it.
# Usage: tests/source_package_check.sh BUILD_DIR VERSION
set -eu
build=$1
version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAILED: $*"
    exit 1
}
. "$(dirname "$0")"/example_run_check.sh
cpack --config "$build/CPackSourceConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack"; }
tarball=$scratch/package/principal03-$version.tar.gz
[ -f "$tarball" ] || fail "no principal03-$version.tar.gz"
tar -tzf "$tarball" >"$scratch/contents"
for file in CMakeLists.txt CMakePresets.json LICENSE README.md src/program/main.cpp \
    examples/eight_iterations/dados.txt doc/principal03.1 tests/CMakeLists.txt; do
    grep -qx "principal03-$version/$file" "$scratch/contents" || fail "$file not in the tarball"
done
grep -E '/\.git(/|$)|/build[^/]*/|\.swp$|__pycache__|/node_modules/' "$scratch/contents" &&
    fail "the tarball holds version control, build or editor files"

mkdir "$scratch/fresh"
tar -xzf "$tarball" -C "$scratch/fresh"
source=$scratch/fresh/principal03-$version
cmake -S "$source" -B "$scratch/build" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release \
    >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log"; fail "configure"; }
cmake --build "$scratch/build" -j4 >"$scratch/build.log" 2>&1 ||
    { cat "$scratch/build.log"; fail "build"; }
program=$scratch/build/principal03

count=0
for dir in "$source"/examples/*/; do
    name=$(basename "$dir")
    [ -f "$dir/dados.txt" ] || continue
    work=$scratch/run-$name
    mkdir "$work"
    cp "$dir/dados.txt" "$work/"
    status=0
    (cd "$work" && COMSPEC=/nonexistent-interpreter "$program" >"$scratch/$name.out" \
        2>"$scratch/$name.err") || status=$?
    expect_example_run "$dir" "$name" "$status" "$scratch/$name.out" "$scratch/$name.err" "$work"
    count=$((count + 1))
done
[ "$count" -gt 0 ] || fail "no example in the tarball"
echo "principal03-$version.tar.gz built alone in a fresh folder and ran $count examples as expected"
