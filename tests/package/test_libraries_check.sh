#!/bin/sh
# A configure of the tests on a machine without one of their libraries stops with the
# Debian package to install and the way to build without the tests, and the `release`
# preset configures there without looking for any of them.
# Usage: tests/test_libraries_check.sh SOURCE_DIR
set -eu
source=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAILED: $*"
    exit 1
}
# GMP counts as missing when its header cannot be found.
gmp_headers=$(dirname "$(find /usr/include /usr/local/include -name gmp.h 2>/dev/null | head -n 1)")
# Each line: what is hidden, as configure options; the package the message must name.
while read -r hidden package; do
    log=$scratch/$package.log
    # shellcheck disable=SC2086
    if cmake -S "$source" -B "$scratch/$package" $hidden >"$log" 2>&1; then
        fail "configured with $hidden"
    fi
    grep -q "apt-get install $package" "$log" || { cat "$log"; fail "no word of $package"; }
    grep -q -- "-DBUILD_TESTING=OFF" "$log" || { cat "$log"; fail "no word of -DBUILD_TESTING=OFF"; }
    echo "$package: named"
done <<EOF_CASES
-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON libgtest-dev
-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON libbenchmark-dev
-DCMAKE_IGNORE_PATH=$gmp_headers libgmp-dev
EOF_CASES

all_hidden="-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"
# shellcheck disable=SC2086
(cd "$source" && cmake --preset release -B "$scratch/release" $all_hidden \
    -DCMAKE_IGNORE_PATH="$gmp_headers") >"$scratch/release.log" 2>&1 ||
    { cat "$scratch/release.log"; fail "the release preset did not configure"; }
grep -q 'BUILD_TESTING:BOOL=OFF' "$scratch/release/CMakeCache.txt" || fail "release preset has tests"
grep -q 'CMAKE_BUILD_TYPE:STRING=Release' "$scratch/release/CMakeCache.txt" || fail "release preset not Release"
echo "the release preset configures without any test library"
