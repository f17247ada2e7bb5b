#!/bin/sh
# The Debian packages built from a `git archive` of the tree, unpacked under umask 002 as
# root unpacks it (the archive's modes kept: 0664 files): every file of every package must
# still be installed 0644 (0755 for programs), and lintian clean.
# Usage: tests/package/git_archive_package_check.sh SOURCE_DIR
set -eu
source=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAILED: $*"
    exit 1
}
git -C "$source" rev-parse --git-dir >/dev/null 2>&1 || { echo "skipped: not a git checkout"; exit 0; }
umask 002
mkdir "$scratch/tree"
git -C "$source" archive --format=tar HEAD | tar -x -p -C "$scratch/tree"
[ "$(stat -c %a "$scratch/tree/doc/changelog")" = 664 ] || fail "the archive was not unpacked 0664"
cmake -S "$scratch/tree" -B "$scratch/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log"; fail "configure"; }
cmake --build "$scratch/build" -j"${JOBS:-$(nproc)}" >"$scratch/build.log" 2>&1 ||
    { tail -30 "$scratch/build.log"; fail "build"; }
cpack --config "$scratch/build/CPackConfig.cmake" -B "$scratch/packages" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack"; }
count=0
for package in "$scratch"/packages/*.deb; do
    dpkg-deb -c "$package" | awk '$1 !~ /^[dl]/ && $1 != "-rw-r--r--" && $1 != "-rwxr-xr-x"' \
        >"$scratch/modes"
    [ -s "$scratch/modes" ] && { cat "$scratch/modes"; fail "$(basename "$package"): files with other modes"; }
    lintian --fail-on error,warning --tag-display-limit 0 "$package" ||
        fail "lintian on $(basename "$package")"
    count=$((count + 1))
done
[ "$count" -eq 4 ] || fail "$count packages, not 4"
echo "the 4 packages from git archive: modes and lintian clean"
