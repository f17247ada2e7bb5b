#!/bin/sh
# principal03 builds with a compiler and CMake alone: configured without the tests, where
# GoogleTest and Google Benchmark cannot be found, it still builds and answers --version.
# Usage: tests/standalone_build_check.sh SOURCE_DIR VERSION
set -eu
source=$1
version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake -S "$source" -B "$scratch/build" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
    >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log"; exit 1; }
cmake --build "$scratch/build" -j4 --target principal03 >"$scratch/build.log" 2>&1 ||
    { cat "$scratch/build.log"; exit 1; }
[ "$("$scratch/build/principal03" --version | head -1)" = "principal03 $version" ] ||
    { echo "FAILED: the standalone build does not answer --version"; exit 1; }
echo "built without the tests' libraries: principal03 $version"
