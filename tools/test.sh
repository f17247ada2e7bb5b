#!/usr/bin/env bash
# Builds the program and its tests and runs the whole suite twice, in the normal build
# and in the AddressSanitizer / UndefinedBehaviorSanitizer build; then each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
for preset in default sanitize; do
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j"$jobs"
    ctest --preset "$preset" -j"$jobs"
done
# Each libFuzzer target briefly, against its exact oracle.
tools/fuzz.sh 45
# The Windows build under Wine: its unit tests and every end-to-end case against
# principal03.exe. Installs the cross compiler and Wine when run as root; says so and goes
# on when it cannot.
tools/windows_check.sh
