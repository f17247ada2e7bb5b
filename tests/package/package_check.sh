#!/bin/sh
# Builds the Debian package of a build into a scratch folder and checks it as Debian
# does: lintian finds no error and no warning, the manual pages are compressed, the
# program is stripped and hardened, matplotlib is recommended and the licence travels with
# it.
# Usage: tests/package_check.sh BUILD_DIR
set -eu
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAILED: $*"
    exit 1
}
command -v lintian >/dev/null || fail "lintian is not installed (tools/install_test_deps.sh)"
cpack --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack"; }
deb=$(ls "$scratch"/*.deb)
dpkg-deb -c "$deb" >"$scratch/contents"
for file in ./usr/bin/principal03 ./usr/bin/principal03-batch ./usr/bin/principal03-cmd ./usr/bin/principal03-plot \
    ./usr/bin/principal03-map ./usr/share/doc/principal03/copyright \
    ./usr/share/doc/principal03/LICENSE ./usr/share/man/man1/principal03.1.gz \
    ./usr/share/man/man1/principal03-cmd.1.gz ./usr/share/man/man1/principal03-plot.1.gz \
    ./usr/share/man/man1/principal03-map.1.gz ./usr/bin/principal03-web \
    ./usr/share/man/man1/principal03-web.1.gz ./usr/bin/principal03-verify \
    ./usr/bin/principal03-diff ./usr/share/man/man1/principal03-verify.1.gz \
    ./usr/share/man/man1/principal03-diff.1.gz ./usr/bin/principal03-batch \
    ./usr/share/man/man1/principal03-batch.1.gz; do
    grep -q " $file\$" "$scratch/contents" || fail "$file not in the package"
done
grep -q '/man/.*\.1$' "$scratch/contents" && fail "an uncompressed manual page"
[ "$(dpkg-deb -f "$deb" Recommends)" = python3-matplotlib ] ||
    fail "python3-matplotlib is not recommended (the picture tools draw with it)"
dpkg-deb -x "$deb" "$scratch/root"
readelf -S "$scratch/root/usr/bin/principal03" | grep -q '\.symtab' && fail "principal03 not stripped"
# Full RELRO: the read-only segment after relocation, and every symbol bound at start (a
# sanitizer build goes without the hardening).
if grep -q '^PRINCIPAL03_HARDENING:BOOL=ON$' "$build/CMakeCache.txt"; then
    readelf -lW "$scratch/root/usr/bin/principal03" | grep -q GNU_RELRO || fail "principal03 without RELRO"
    readelf -d "$scratch/root/usr/bin/principal03" | grep -q BIND_NOW || fail "principal03 not bound at start"
fi
zcat "$scratch/root/usr/share/man/man1/principal03.1.gz" |
    grep -q '/usr/share/doc/principal03/examples' || fail "manual page paths not filled in"
lintian --fail-on error,warning --tag-display-limit 0 "$deb" | tee "$scratch/lintian.log" ||
    fail "lintian"
echo "$(basename "$deb"): lintian clean"
