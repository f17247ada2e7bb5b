#!/usr/bin/env bash
# The whole test command, one leg after another, then one summary line per leg:
#   web       the WebAssembly page in headless Chromium, every case through it (tools/web_check.sh);
#             first, so that the normal leg's package and install check carry the built page
#   normal    the unit tests and end-to-end cases in the normal build (RelWithDebInfo), with
#             the Debian package, the source tarball and the configure messages among them
#   release   the same suite in the Release build (-O3), where the numerics must not change
#   sanitize  the same under AddressSanitizer / UndefinedBehaviorSanitizer
#   fuzz      each libFuzzer target briefly, against its exact oracle (tools/fuzz.sh)
#   windows   the Windows build under Wine, then its ZIP unpacked and run (tools/windows_check.sh)
#   aarch64   the build for 64-bit ARM, with the software core, under qemu (tools/aarch64_check.sh)
# A leg passes (status 0), skips (status 77, with a last line "skipped: <why>" saying why)
# or fails (any other status); a leg that ran no test at all fails. The command fails when
# a leg failed, and, when CI=true, also when a leg skipped. Every leg runs whatever the
# legs before it did.
#
# JOBS sets the build and test parallelism (default: the number of processors).
# PRINCIPAL03_PRETEND_MISSING, a list of leg names ("windows fuzz"), makes those legs'
# checks for their tools fail, to try the skip paths on a machine that has the tools.
set -uo pipefail
cd "$(dirname "$0")/.."
export JOBS=${JOBS:-$(nproc)}
skip_status=77

ctest_leg() {
    cmake --preset "$1" && cmake --build --preset "$1" -j"$JOBS" &&
        ctest --preset "$1" -j"$JOBS" --no-tests=error
}

summary=()
failed=0
# leg <name> <command...>: runs the command, its output shown and kept for the reason of a
# skip, and adds the leg's summary line.
leg() {
    local name=$1 output status result reason
    shift
    output=$(mktemp)
    echo "=== $name leg: $*"
    "$@" 2>&1 | tee "$output"
    status=${PIPESTATUS[0]}
    if [ "$status" -eq 0 ]; then
        result=passed
    elif [ "$status" -eq "$skip_status" ]; then
        reason=$(sed -n 's/^skipped: //p' "$output" | tail -n 1)
        result="skipped: ${reason:-no reason given}"
        if [ "${CI:-}" = true ]; then
            result="FAILED (CI=true and the leg $result)"
            failed=1
        fi
    else
        result="FAILED (status $status)"
        failed=1
    fi
    rm -f "$output"
    summary+=("$(printf '%-9s %s' "$name:" "$result")")
}

# What the normal leg's tests need beyond the packages of a fresh machine: matplotlib for the
# picture tools and lintian for the package check (installed as root when missing).
tools/install_test_deps.sh ||
    echo "install_test_deps.sh failed: the picture tool and package tests will fail"

leg web tools/web_check.sh
leg normal ctest_leg default
leg release ctest_leg release-tests
leg sanitize ctest_leg sanitize
leg fuzz tools/fuzz.sh 45
leg windows tools/windows_check.sh
leg aarch64 tools/aarch64_check.sh

echo "=== summary"
printf '%s\n' "${summary[@]}"
exit "$failed"
