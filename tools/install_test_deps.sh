#!/bin/sh
# Installs what the tests need beyond the compilers and libraries of the machine: Debian's
# matplotlib for the picture tools, lintian for the package check and strace for the
# tests that make one system call of a run fail. Needs root; does nothing when all are there.
set -eu
missing=
/usr/bin/python3 -c 'import matplotlib' 2>/dev/null || missing="$missing python3-matplotlib"
for module in pytest:python3-pytest numpy:python3-numpy pandas:python3-pandas \
              dask.dataframe:python3-dask distributed:python3-distributed; do
    /usr/bin/python3 -c "import ${module%%:*}" 2>/dev/null || missing="$missing ${module#*:}"
done
command -v lintian >/dev/null 2>&1 || missing="$missing lintian"
command -v strace >/dev/null 2>&1 || missing="$missing strace"
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
    echo "install_test_deps.sh: needs root to install:$missing" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing
