#!/usr/bin/env bash
# Every build type with every compiler and target this tree supports, each cell built from
# scratch with warnings as errors (every target: the program, the tests, the benchmarks)
# and then tested where it runs here:
#   gcc, clang  x86-64 with GCC and clang: the whole suite (ctest)
#   mingw       Windows with MinGW-w64: tools/windows_check.sh on that build (Wine)
#   aarch64     64-bit ARM: tools/aarch64_check.sh on that build (qemu-aarch64)
# Each cell's log is kept in build-matrix/<cell>.log; the run ends with one line a cell and
# fails when any cell failed. Not part of tools/test.sh (it takes long); the test command
# builds and tests the Release and RelWithDebInfo cells of gcc.
# Usage: tools/build_matrix.sh [--build-only] [COMPILER ...]   (default: all four)
# JOBS sets the parallelism (default: the number of processors).
set -uo pipefail
cd "$(dirname "$0")/.."
top=$PWD
export JOBS=${JOBS:-$(nproc)}
build_only=0
if [ "${1:-}" = --build-only ]; then
    build_only=1
    shift
fi
compilers=("$@")
[ ${#compilers[@]} -eq 0 ] && compilers=(gcc clang mingw aarch64)
types=(Debug Release RelWithDebInfo MinSizeRel)
matrix=$top/build-matrix
mkdir -p "$matrix"

# configure <compiler> <type> <dir>: the cell's configure, with the project's checks on.
configure() {
    local compiler=$1 type=$2 dir=$3
    case $compiler in
    gcc) cmake --preset default -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DCMAKE_CXX_COMPILER=g++-12 ;;
    clang) cmake --preset default -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DCMAKE_CXX_COMPILER=clang++-14 ;;
    mingw) cmake --preset windows -B "$dir" -DCMAKE_BUILD_TYPE="$type" ;;
    aarch64) cmake --preset aarch64 -B "$dir" -DCMAKE_BUILD_TYPE="$type" ;;
    esac
}

# test_cell <compiler> <type> <dir> <log>: runs the cell's tests, prints its summary.
test_cell() {
    local compiler=$1 type=$2 dir=$3 log=$4
    case $compiler in
    gcc | clang)
        ctest --test-dir "$dir" -j"$JOBS" --output-on-failure --no-tests=error >>"$log" 2>&1
        local status=$?
        sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/ctest: \1 failed of \2/p' "$log" | tail -n 1
        return $status ;;
    mingw)
        PRINCIPAL03_BUILD_TYPE=$type PRINCIPAL03_BUILD_DIR=$dir tools/windows_check.sh >>"$log" 2>&1
        local status=$?
        echo "$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/unit: \1 failed of \2/p' "$log" | tail -n 1);" \
             "cases: $(grep -c '^\[       OK \] Cases/' "$log") passed;" \
             "$(sed -n 's/^windows package: \([0-9]*\) examples.*/ZIP: \1 examples passed/p' "$log")"
        return $status ;;
    aarch64)
        PRINCIPAL03_BUILD_TYPE=$type PRINCIPAL03_BUILD_DIR=$dir tools/aarch64_check.sh >>"$log" 2>&1
        local status=$?
        sed -n 's/^aarch64 leg: //p' "$log" | tail -n 1
        return $status ;;
    esac
}

summary=()
failed=0
for compiler in "${compilers[@]}"; do
    for type in "${types[@]}"; do
        cell=$compiler-$type
        dir=$matrix/$cell
        log=$matrix/$cell.log
        rm -rf "$dir"
        echo "=== $cell"
        if ! { configure "$compiler" "$type" "$dir" && cmake --build "$dir" -j"$JOBS"; } >"$log" 2>&1; then
            summary+=("$(printf '%-22s %s' "$cell" "BUILD FAILED (see $log)")")
            failed=1
            continue
        fi
        # A compiler warning that did not stop the build would be a hole in the checks: none
        # may appear (each carries its -W option). The linker's notes are counted apart: the
        # static aarch64 test runner gets glibc's note that GoogleTest's getaddrinfo needs
        # the shared libraries at run time, which no source line can answer.
        warnings=$(grep -c 'warning:.*\[-W' "$log")
        notes=$(($(grep -c 'warning:' "$log") - warnings))
        result="built, $warnings warnings"
        [ "$notes" -eq 0 ] || result="$result ($notes linker notes)"
        [ "$warnings" -eq 0 ] || failed=1
        if [ "$build_only" -eq 0 ]; then
            if tests=$(test_cell "$compiler" "$type" "$dir" "$log"); then
                result="$result; tests passed ($tests)"
            else
                result="$result; TESTS FAILED ($tests; see $log)"
                failed=1
            fi
        fi
        summary+=("$(printf '%-22s %s' "$cell" "$result")")
        echo "${summary[-1]}"
    done
done
echo "=== build matrix"
printf '%s\n' "${summary[@]}"
exit "$failed"
