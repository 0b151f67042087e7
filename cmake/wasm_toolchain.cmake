# -DRUZUR_WASM=ON: the WebAssembly build for the browser (web/), with emscripten's toolchain
# chosen here when none was given (`emcmake cmake` gives it itself). Included before project().
option(RUZUR_WASM "Build the WebAssembly module and page for the browser (needs emscripten)" OFF)
if(RUZUR_WASM AND NOT CMAKE_TOOLCHAIN_FILE)
  find_program(RUZUR_EMCC emcc)
  if(NOT RUZUR_EMCC)
    message(FATAL_ERROR "RUZUR_WASM needs emscripten's emcc (Debian: apt-get install emscripten)")
  endif()
  # emcc is a link to the toolchain's own directory, which holds the CMake platform file.
  get_filename_component(RUZUR_EMCC_REAL ${RUZUR_EMCC} REALPATH)
  get_filename_component(RUZUR_EMSCRIPTEN_ROOT ${RUZUR_EMCC_REAL} DIRECTORY)
  set(CMAKE_TOOLCHAIN_FILE
      ${RUZUR_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake CACHE FILEPATH "")
endif()
# The module is built optimised and without debug information unless asked otherwise (the
# native default, RelWithDebInfo, would put DWARF into the .wasm the page loads).
if((RUZUR_WASM OR CMAKE_TOOLCHAIN_FILE MATCHES "Emscripten\\.cmake$") AND NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type")
endif()
