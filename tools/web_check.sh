#!/usr/bin/env bash
# The web leg: builds the page with Debian's emscripten (preset wasm) and the native program
# with the software core (preset soft), then drives the page in Debian's Chromium, headless,
# through puppeteer-core from the npm registry (pinned by web/package-lock.json), against
# principal03-web on 127.0.0.1: every end-to-end case's dados.txt through the page, compared
# with the native software core and with the case's expected bytes, each run on opening its
# #dados= link; the page's decoders on literal bytes, bad links, the warning and Cancel of a
# long Run, a page whose module does not load, Cancel on a long map and screenshots
# (build-wasm/web_page*.png; doc/pictures/web_*.png are such). Installs emscripten, Chromium and, where there is no node, nodejs and npm
# from Debian's packages when it runs as root and they are missing. When it cannot, the leg is skipped: status 77 and a last
# line "skipped: <why>". A leg that ran no case fails. PRINCIPAL03_PRETEND_MISSING
# containing "web" makes the check for the tools fail on purpose (and installs nothing).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

source tools/leg_tools.sh
have_tools() {
    command -v emcc >/dev/null && [ -x /usr/bin/chromium ] &&
        command -v node >/dev/null && command -v npm >/dev/null
}
packages=(emscripten chromium)
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
leg_tools web "emscripten, chromium, node or npm" "emscripten and chromium" "${packages[@]}"

# Debian's emscripten finds its JavaScript tools (acorn) among Debian's node modules.
export NODE_PATH=/usr/share/nodejs
(cd web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --ignore-scripts) ||
    skip "npm could not install web/package-lock.json's packages"

cmake --preset wasm
cmake --build --preset wasm -j"$jobs"
cmake --preset soft >/dev/null
cmake --build --preset soft -j"$jobs" --target principal03

node web/check/web_check.mjs "$PWD/build-wasm/web/page" "$PWD/tools/principal03-web" \
    "$PWD/tests/conformance/cases" "$PWD/build-soft/principal03" \
    "$PWD/build-wasm/web_page.png" "$@"
