#!/bin/sh
# Builds the WebAssembly module and page (-DRUZUR_WASM=ON) in a build directory of its own.
# Skipped (77) when there is no emscripten.
#   build.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1 build=$2
if ! command -v emcc >/dev/null 2>&1; then
    echo "skipped: needs emscripten's emcc"
    exit 77
fi
# emscripten's JavaScript optimiser needs Debian's acorn.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
cmake -S "$src" -B "$build" -DRUZUR_WASM=ON -DRUZUR_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
ls -l "$build/web"
