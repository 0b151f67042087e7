#!/bin/sh
# Runs serve_browser_test.js: puppeteer-core is installed from npm into WORK_DIR on first use
# and drives Debian's Chromium. Skipped (77) when there is no Chromium or no npm.
#   serve_browser_test.sh RUZUR WORK_DIR
set -eu
ruzur=$1 work=$2
chromium=${CHROMIUM:-/usr/bin/chromium}
if [ ! -x "$chromium" ] || ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    echo "skipped: needs $chromium, node and npm"
    exit 77
fi
mkdir -p "$work"
if [ ! -d "$work/node_modules/puppeteer-core" ]; then
    # Chromium comes from Debian: nothing else is downloaded.
    PUPPETEER_SKIP_DOWNLOAD=1 npm install --prefix "$work" --no-audit --no-fund --silent \
        puppeteer-core@23.11.1 || { echo "skipped: npm could not install puppeteer-core"; exit 77; }
fi
NODE_PATH="$work/node_modules" CHROMIUM=$chromium exec node "$(dirname "$0")/serve_browser_test.js" \
    "$ruzur" "$work/screenshots"
