#!/bin/sh
# The manual page must format without a single warning, both as groff checks it
# (-ww: every warning) and as man shows it on a terminal; mandoc's checker too, where
# it is installed.
# Usage: tests/manual_check.sh PAGE
set -eu
page=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

groff -ww -man -z "$page" 2>"$scratch/groff.err"
groff -ww -man -Tutf8 "$page" >"$scratch/page.txt" 2>>"$scratch/groff.err"
if [ -s "$scratch/groff.err" ]; then
    cat "$scratch/groff.err"
    exit 1
fi
grep -q 'principal03' "$scratch/page.txt" || { echo "page renders without its name"; exit 1; }
if command -v mandoc >/dev/null 2>&1; then
    mandoc -Tlint -W warning "$page"
fi
echo "manual page formats without warnings"
