# The WebAssembly build's tests, run by the native build's test suite: the module and page are
# built in a build directory of their own (wasm/ inside this one), then compared with the
# native converter in Node and driven in headless Chromium. Skipped without emscripten or node.
#
# The module stores its packages' members (no zlib there), so the native converter is also
# linked once with the stored zip writer (ruzur_stored_packages): its DOCX and ODT must be the
# module's byte for byte, and hold the very members of the deflated ones the converter writes.
if(NOT TARGET ruzur OR RUZUR_SANITIZE) # the module is the same with or without them
  return()
endif()

add_library(ruzur_zip_stored OBJECT ${CMAKE_SOURCE_DIR}/host/render/zip_writer.cpp)
target_compile_definitions(ruzur_zip_stored PRIVATE RUZUR_ZIP_STORED)
# The converter's own sources and libraries; its zip writer is this object's, which comes
# before the host library on the link line, so the library's never gets pulled in.
get_target_property(RUZUR_CLI_SOURCES ruzur SOURCES)
get_target_property(RUZUR_CLI_DIR ruzur SOURCE_DIR)
list(TRANSFORM RUZUR_CLI_SOURCES PREPEND ${RUZUR_CLI_DIR}/ REGEX "^[^/]")
find_package(CLI11 CONFIG QUIET) # its imported target is the cli directory's own
add_executable(ruzur_stored_packages ${RUZUR_CLI_SOURCES} $<TARGET_OBJECTS:ruzur_zip_stored>)
foreach(property LINK_LIBRARIES INCLUDE_DIRECTORIES COMPILE_DEFINITIONS)
  get_target_property(value ruzur ${property})
  if(value)
    set_property(TARGET ruzur_stored_packages PROPERTY ${property} ${value})
  endif()
endforeach()
# Beside the converter, so that it finds the same filter.
set_target_properties(ruzur_stored_packages PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:ruzur>)
add_dependencies(ruzur_stored_packages ruzur_ar)

set(RUZUR_WASM_BUILD_DIR ${CMAKE_BINARY_DIR}/wasm)
add_test(NAME wasm_build
  COMMAND sh ${CMAKE_SOURCE_DIR}/tests/wasm/build.sh ${CMAKE_SOURCE_DIR} ${RUZUR_WASM_BUILD_DIR})
set_tests_properties(wasm_build PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77
                     FIXTURES_SETUP wasm_module)

add_test(NAME wasm_node
  COMMAND sh ${CMAKE_SOURCE_DIR}/tests/wasm/node_test.sh ${RUZUR_WASM_BUILD_DIR}/web
          $<TARGET_FILE:ruzur> $<TARGET_FILE:ruzur_stored_packages> ${CMAKE_SOURCE_DIR}/examples
          ${RUZUR_CORPUS_DIR})
set_tests_properties(wasm_node PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77
                     FIXTURES_REQUIRED wasm_module)

add_test(NAME wasm_browser
  COMMAND sh ${CMAKE_SOURCE_DIR}/tests/wasm/browser_test.sh ${RUZUR_WASM_BUILD_DIR}/web
          $<TARGET_FILE:ruzur_stored_packages> ${CMAKE_SOURCE_DIR}/examples ${RUZUR_CORPUS_DIR}
          ${CMAKE_BINARY_DIR}/wasm-browser)
set_tests_properties(wasm_browser PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77
                     FIXTURES_REQUIRED wasm_module)
