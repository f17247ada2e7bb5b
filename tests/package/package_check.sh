#!/bin/sh
# Builds the Debian packages of a build into a scratch folder and checks them as Debian
# does: the programs (principal03), the shared library (libprincipal03-1) and its
# development files (libprincipal03-dev); lintian finds no error and no warning in any, the
# manual pages are compressed, the program is stripped and hardened, matplotlib is
# recommended, the programs and the development files depend on the library at its
# version, and the licence travels with them.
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
deb=$(ls "$scratch"/principal03_*.deb)
library=$(ls "$scratch"/libprincipal03-1_*.deb)
development=$(ls "$scratch"/libprincipal03-dev_*.deb)
python=$(ls "$scratch"/python3-principal03_*.deb)
version=$(dpkg-deb -f "$deb" Version)
dpkg-deb -c "$deb" >"$scratch/contents"
dpkg-deb -c "$library" >"$scratch/library-contents"
dpkg-deb -c "$development" >"$scratch/development-contents"
grep -q '/libprincipal03\.so\.1 -> ' "$scratch/library-contents" ||
    fail "libprincipal03.so.1 not in $library"
for file in principal03.h libprincipal03.a libprincipal03.so principal03Config.cmake principal03.pc; do
    grep -q "/$file\( ->.*\)\{0,1\}\$" "$scratch/development-contents" || fail "$file not in $development"
done
for package in "$deb" "$development" "$python"; do
    dpkg-deb -f "$package" Depends | grep -q "libprincipal03-1 (= $version)" ||
        fail "$package does not depend on libprincipal03-1 (= $version)"
done
dpkg-deb --ctrl-tarfile "$library" | tar -t | grep -q shlibs || fail "$library without shlibs"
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
dpkg-deb -f "$deb" Depends | grep -q "python3-principal03 (= $version)" ||
    fail "$deb does not depend on python3-principal03 (= $version)"
for package in "$deb" "$library" "$development" "$python"; do
    # Not through a pipe: its status would be the last command's, not lintian's.
    status=0
    lintian --fail-on error,warning --tag-display-limit 0 "$package" >"$scratch/lintian.log" 2>&1 ||
        status=$?
    cat "$scratch/lintian.log"
    [ "$status" -eq 0 ] || fail "lintian on $(basename "$package")"
    echo "$(basename "$package"): lintian clean"
done
