#!/bin/sh
# Runs browser_test.js: the page in headless Chromium, served from 127.0.0.1. puppeteer-core is
# installed from npm into WORK_DIR on first use and drives Debian's Chromium. Skipped (77)
# without Chromium, node or npm, or without the module (no emscripten).
#   browser_test.sh WEB_DIR RUZUR_STORED_PACKAGES EXAMPLES_DIR CORPUS_DIR WORK_DIR
set -eu
web=$1 ruzur=$2 examples=$3 corpus=$4 work=$5
chromium=${CHROMIUM:-/usr/bin/chromium}
if [ ! -x "$chromium" ] || ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    echo "skipped: needs $chromium, node and npm"
    exit 77
fi
if [ ! -f "$web/ruzur.wasm" ]; then
    echo "skipped: no WebAssembly module in $web (wasm_build needs emscripten)"
    exit 77
fi
mkdir -p "$work"
if [ ! -d "$work/node_modules/puppeteer-core" ]; then
    # Chromium comes from Debian: nothing else is downloaded.
    PUPPETEER_SKIP_DOWNLOAD=1 npm install --prefix "$work" --no-audit --no-fund --silent \
        puppeteer-core@23.11.1 || { echo "skipped: npm could not install puppeteer-core"; exit 77; }
fi
NODE_PATH="$work/node_modules" CHROMIUM=$chromium exec node "$(dirname "$0")/browser_test.js" \
    "$web" "$ruzur" "$examples" "$corpus" "$work/screenshots"
