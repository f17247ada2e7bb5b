#!/usr/bin/env bash
# Runs every end-to-end case with the program under valgrind memcheck; a case fails
# when memcheck reports an error or a definite leak. Results and reports are not
# compared (valgrind runs the x87 unit at double precision and delivers no traps).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" >/dev/null
CONFORMANCE_WRAPPER="valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite" \
    build/tests/program_tests --gtest_filter='Cases/Conformance.*' "$@"
