#!/usr/bin/env bash
# The Windows leg: builds principal03.exe with the MinGW-w64 cross compiler, runs the Windows
# unit tests under Wine, then every end-to-end case against principal03.exe under Wine with
# the same expected bytes. Installs the cross compiler and Wine from Debian's packages when
# it runs as root and they are missing. When it cannot, the leg is skipped: status 77 and a
# last line "skipped: <why>", which tools/test.sh tells apart from a failure. A leg that ran
# no test fails. PRINCIPAL03_PRETEND_MISSING containing "windows" makes the check for the
# tools fail on purpose (and installs nothing), to try the skip.
# Then it makes the ZIP of the build with CPack, unpacks it into a fresh folder and runs every
# example from there under Wine, byte for byte (tools/windows_package_check.sh).
# PRINCIPAL03_BUILD_TYPE (default RelWithDebInfo) and PRINCIPAL03_BUILD_DIR (default
# build-windows) choose the build, as tools/build_matrix.sh does.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
wine=/usr/lib/wine/wine64
compiler=x86_64-w64-mingw32-g++-posix

source tools/leg_tools.sh
have_tools() {
    command -v "$compiler" >/dev/null && [ -x "$wine" ] &&
        command -v unzip >/dev/null && command -v groff >/dev/null
}
leg_tools windows "$compiler, $wine, unzip or groff" "the MinGW-w64 cross compiler and Wine" \
    --no-install-recommends g++-mingw-w64-x86-64 wine64 unzip groff-base

# A scratch Wine prefix inside the build tree (the preset's emulator uses the same one); the
# build makes it when it lists the Windows unit tests.
export WINEPREFIX="$PWD/build-windows/wine" WINEDEBUG=-all
build_dir=${PRINCIPAL03_BUILD_DIR:-$PWD/build-windows}
cmake --preset windows -B "$build_dir" -DCMAKE_BUILD_TYPE="${PRINCIPAL03_BUILD_TYPE:-RelWithDebInfo}"
cmake --build "$build_dir" -j"$jobs"
# Wine sets COMSPEC from its registry over the one it is started with; without that value
# the cases can set it, or leave it unset, as on a Windows machine.
"$wine" reg delete 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' \
    /v ComSpec /f >/dev/null 2>&1 || true
# One server for the rest of the leg, started here so that it inherits no limit a case sets.
/usr/lib/wine/wineserver -k 2>/dev/null || true
/usr/lib/wine/wineserver -p
# Its first program starts Wine's own service processes, which live as long as the server:
# started here with nothing of ours open, they hold no output pipe of a test runner.
"$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
ctest --test-dir "$build_dir" --output-on-failure -j"$jobs" --no-tests=error

# The cases run by the unprivileged user need a prefix of their own that this user owns,
# without the server location of this one, in a folder that user can reach wherever the
# checkout lies (a private temporary folder, say).
user_prefix_root=$(mktemp -d "${TMPDIR:-/tmp}/principal03-wine.XXXXXX")
chmod 755 "$user_prefix_root"
user_prefix="$user_prefix_root/prefix"
cp -a "$WINEPREFIX" "$user_prefix"
rm -f "$user_prefix/wineserver"
chown -R nobody:nogroup "$user_prefix" 2>/dev/null || true
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true
      setpriv --reuid=nobody --regid=nogroup --clear-groups \
          env WINEPREFIX="$user_prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
      rm -rf "$user_prefix_root"' EXIT

# The end-to-end runner is the POSIX build's; it starts the Windows program under Wine.
cmake --preset default >/dev/null
cmake --build --preset default -j"$jobs" >/dev/null
# At least one case must have passed: a filter that matches nothing, or a run in which every
# case was skipped, passes by itself.
cases_log="$user_prefix_root/cases.log"
CONFORMANCE_WINE="$wine" CONFORMANCE_WINE_USER_PREFIX="$user_prefix" \
    CONFORMANCE_PROGRAM="$build_dir/principal03.exe" \
    CONFORMANCE_INTERPRETER="$build_dir/tests/stand_in_interpreter.exe" \
    build/tests/program_tests --gtest_filter='Cases/Conformance.*:Shipped/Example.*' "$@" |
    tee "$cases_log"
cases_passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\.$/\1/p' "$cases_log")
if [ "${cases_passed:-0}" -eq 0 ]; then
    echo "windows leg: FAILED, no end-to-end case ran"
    exit 1
fi

# The ZIP a Windows user unpacks, its examples run from the unpacked folder.
tools/windows_package_check.sh "$build_dir"
