#!/bin/sh
# The library as a user installs it: examples/run_data.c and run_data.cpp built against an
# installed libprincipal03, by find_package (shared and static) and by pkg-config, and run on
# the shipped examples: each must leave the same saida.txt, report and exit status as the
# program.
# Usage: tests/package/library_examples_check.sh BUILD_DIR SOURCE_DIR
set -eu
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
fail() {
    echo "FAILED: $*"
    exit 1
}
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"
libdir=$(dirname "$(find "$prefix" -name libprincipal03.so.1 | head -n 1)")
[ -n "$libdir" ] || fail "libprincipal03.so.1 not installed"

cmake -S "$source/examples" -B "$scratch/by-cmake" -DCMAKE_PREFIX_PATH="$prefix" \
    >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log"; fail "find_package"; }
cmake --build "$scratch/by-cmake" >"$scratch/build.log" 2>&1 ||
    { cat "$scratch/build.log"; fail "building the examples with CMake"; }
export PKG_CONFIG_PATH="$libdir/pkgconfig"
mkdir "$scratch/by-pkg-config"
cc -std=c11 -Wall -Wextra -Werror "$source/examples/run_data.c" \
    $(pkg-config --cflags --libs principal03) -o "$scratch/by-pkg-config/run_data" ||
    fail "building run_data.c with pkg-config"
c++ -std=c++17 -Wall -Wextra -Werror "$source/examples/run_data.cpp" \
    $(pkg-config --cflags --libs principal03) -o "$scratch/by-pkg-config/run_data_cpp" ||
    fail "building run_data.cpp with pkg-config"

checked=0
for example in "$source"/examples/*/; do
    name=$(basename "$example")
    expected=$scratch/expected-$name
    mkdir "$expected"
    cp "$example/dados.txt" "$expected/"
    (cd "$expected" && if COMSPEC=/bin/true "$build/principal03" >/dev/null 2>stderr; then
        echo 0; else echo $?; fi >status)
    for program in by-cmake/run_data by-cmake/run_data_cpp by-cmake/run_data_static \
        by-pkg-config/run_data by-pkg-config/run_data_cpp; do
        run=$scratch/run-$name-$(echo "$program" | tr / -)
        mkdir "$run"
        cp "$example/dados.txt" "$run/"
        (cd "$run" && if LD_LIBRARY_PATH=$libdir "$scratch/$program" >stdout 2>stderr; then
            echo 0; else echo $?; fi >status)
        cmp -s "$run/status" "$expected/status" || fail "$program on $name: status $(cat "$run/status")"
        cmp -s "$run/stderr" "$expected/stderr" || fail "$program on $name: another report"
        if [ -f "$expected/saida.txt" ]; then
            cmp -s "$run/saida.txt" "$expected/saida.txt" || fail "$program on $name: saida.txt differs"
        fi
        [ -s "$run/stdout" ] || fail "$program on $name: said nothing of the outcome"
        checked=$((checked + 1))
    done
done
[ "$checked" -gt 0 ] || fail "no example checked"
echo "library examples: $checked runs equal to the program's"
