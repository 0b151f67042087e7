#!/bin/sh
# Runs node_test.js: the WebAssembly module against the native converter in Node.
# Skipped (77) without node or without the module (no emscripten).
#   node_test.sh WEB_DIR RUZUR RUZUR_STORED_PACKAGES EXAMPLES_DIR CORPUS_DIR
set -eu
if ! command -v node >/dev/null 2>&1; then
    echo "skipped: needs node"
    exit 77
fi
if [ ! -f "$1/ruzur.wasm" ]; then
    echo "skipped: no WebAssembly module in $1 (wasm_build needs emscripten)"
    exit 77
fi
exec node "$(dirname "$0")/node_test.js" "$@"
