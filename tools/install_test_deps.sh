#!/bin/sh
# Installs what the tests need beyond the compilers and libraries of the machine: Debian's
# matplotlib for the picture tools and lintian for the package check. Needs root; does
# nothing when both are there.
set -eu
missing=
/usr/bin/python3 -c 'import matplotlib' 2>/dev/null || missing="$missing python3-matplotlib"
command -v lintian >/dev/null 2>&1 || missing="$missing lintian"
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
    echo "install_test_deps.sh: needs root to install:$missing" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing
