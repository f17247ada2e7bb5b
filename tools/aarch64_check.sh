#!/usr/bin/env bash
# The aarch64 leg: builds principal03 and its unit tests with Debian's aarch64 cross compiler
# (static, with the software core), runs the unit tests that apply under qemu-aarch64, then
# every end-to-end case and shipped example against the aarch64 program under qemu-aarch64,
# from the native build's runner, with the same expected bytes. Installs the cross compiler
# and qemu-user from Debian's packages when it runs as root and they are missing. When it
# cannot, the leg is skipped: status 77 and a last line "skipped: <why>". A leg that ran no
# test fails. PRINCIPAL03_PRETEND_MISSING containing "aarch64" makes the check for the tools
# fail on purpose (and installs nothing), to try the skip. JOBS sets the parallelism.
# PRINCIPAL03_BUILD_TYPE (default RelWithDebInfo) and PRINCIPAL03_BUILD_DIR (default
# build-aarch64) choose the build, as tools/build_matrix.sh does.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
compiler=aarch64-linux-gnu-g++
emulator=qemu-aarch64

source tools/leg_tools.sh
have_tools() { command -v "$compiler" >/dev/null && command -v "$emulator" >/dev/null; }
leg_tools aarch64 "$compiler or $emulator" "the aarch64 cross compiler and qemu-user" \
    --no-install-recommends g++-aarch64-linux-gnu qemu-user

build_dir=${PRINCIPAL03_BUILD_DIR:-$PWD/build-aarch64}
cmake --preset aarch64 -B "$build_dir" -DCMAKE_BUILD_TYPE="${PRINCIPAL03_BUILD_TYPE:-RelWithDebInfo}"
cmake --build "$build_dir" -j"$jobs"
program="$build_dir/principal03"
# The program must be the aarch64 one, run by the emulator: this machine cannot run it itself
# unless it is an aarch64 machine.
# (The ELF header's machine field, bytes 18 and 19, is 183 for aarch64.)
machine=$(od -An -tu2 -j18 -N2 "$program" | tr -d ' ')
[ "$machine" = 183 ] || { echo "aarch64 leg: $program is not an aarch64 program"; exit 1; }

unit_log=$(mktemp)
cases_log=$(mktemp)
trap 'rm -f "$unit_log" "$cases_log"' EXIT
ctest --test-dir "$build_dir" --output-on-failure -j"$jobs" --no-tests=error 2>&1 | tee "$unit_log"

# The end-to-end runner is the native build's; it starts the aarch64 program through the
# emulator.
cmake --preset default >/dev/null
cmake --build --preset default -j"$jobs" --target program_tests >/dev/null
CONFORMANCE_EMULATOR="$emulator" CONFORMANCE_PROGRAM="$program" \
    build/tests/program_tests --gtest_filter='Cases/Conformance.*:Shipped/Example.*' "$@" \
    2>&1 | tee "$cases_log"

# A leg that ran nothing is a failure.
unit_count=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$unit_log")
cases_count=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\.$/\1/p' "$cases_log")
if [ -z "$unit_count" ] || [ "$unit_count" -eq 0 ] || [ -z "$cases_count" ] || [ "$cases_count" -eq 0 ]; then
    echo "aarch64 leg: FAILED (unit tests passed: ${unit_count:-none}, end-to-end cases passed: ${cases_count:-none})"
    exit 1
fi
echo "aarch64 leg: $unit_count unit tests and $cases_count end-to-end cases passed under $emulator"
