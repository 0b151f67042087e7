# The WebAssembly build (emscripten): the filter linked into the module together with the host
# library and the renderers that need nothing the toolchain lacks, and the page in web/. Out
# of it: PDF (Pango and Cairo are not there) and zlib (the packages' members are stored).
# The output, in web/ of the build directory: index.html, ruzur.js and ruzur.wasm.
set(RUZUR_WASM_FORMATS text markdown html rtf json trace docx odt)
message(STATUS "WebAssembly build: ${RUZUR_WASM_FORMATS}; pdf left out (no Pango or Cairo), "
               "packages stored (no zlib)")

file(GLOB RUZUR_WASM_FILTER_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/filter/du_zu/*.cpp ${CMAKE_SOURCE_DIR}/filter/zud_iv.cpp)
add_library(ruzur_ar_wasm STATIC ${RUZUR_WASM_FILTER_SOURCES})
target_include_directories(ruzur_ar_wasm PUBLIC ${RUZUR_INCLUDE_DIR} ${CMAKE_SOURCE_DIR})
target_compile_definitions(ruzur_ar_wasm PRIVATE RUZUR_AR_BUILDING)
target_compile_options(ruzur_ar_wasm PRIVATE -fno-exceptions -fno-rtti)

# What reading and rendering one document in memory needs: the host library less the pieces
# that stay native (batches, output files, the viewer's page index and the paragraph reader
# over files) and the PDF renderer. Globbed as the host library is, so a new source of the
# host joins the module without being listed here.
file(GLOB RUZUR_WASM_HOST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/host/src/*.cpp
     ${CMAKE_SOURCE_DIR}/host/render/*.cpp)
list(FILTER RUZUR_WASM_HOST_SOURCES EXCLUDE REGEX
     "/src/(batch|output_file|page_index|page_index_cache|paragraph_reader)\\.cpp$")
list(FILTER RUZUR_WASM_HOST_SOURCES EXCLUDE REGEX "/render/pdf[^/]*\\.cpp$")
add_library(ruzur_host_wasm STATIC ${RUZUR_WASM_HOST_SOURCES})
target_include_directories(ruzur_host_wasm PUBLIC ${CMAKE_SOURCE_DIR}/host/include
                           ${RUZUR_INCLUDE_DIR})
target_compile_definitions(ruzur_host_wasm PRIVATE RUZUR_ZIP_STORED
                           RUZUR_VERSION="${PROJECT_VERSION}")
foreach(format IN LISTS RUZUR_WASM_FORMATS)
  string(TOUPPER ${format} upper)
  target_compile_definitions(ruzur_host_wasm PRIVATE RUZUR_HAVE_${upper}_RENDERER)
endforeach()
# Exceptions are caught only in the module's entry points: emscripten's exceptions are carried
# by JavaScript, and a function that could unwind pays for every call it makes (a fifth of
# the HTML and a third of the JSON conversion's time). What throws below them (a refused
# input, an unknown format) is still caught there, whole; only the destructors of the frames
# in between do not run, which costs at worst a few bytes of the module's heap per refusal.
set(RUZUR_WASM_CATCHING
    "-sEXCEPTION_CATCHING_ALLOWED=[ruzur_convert,ruzur_identify,ruzur_zip_add,ruzur_zip_finish]")
target_compile_options(ruzur_host_wasm PUBLIC -fexceptions ${RUZUR_WASM_CATCHING})
# The JSON renderer's nlohmann/json is header-only: the system's copy, alone on the include
# path (the rest of /usr/include is the native C library's).
find_path(RUZUR_NLOHMANN_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
if(NOT RUZUR_NLOHMANN_INCLUDE)
  message(FATAL_ERROR "the JSON renderer needs nlohmann/json (Debian: nlohmann-json3-dev)")
endif()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/wasm-include)
file(CREATE_LINK ${RUZUR_NLOHMANN_INCLUDE}/nlohmann ${CMAKE_BINARY_DIR}/wasm-include/nlohmann
     SYMBOLIC)
target_include_directories(ruzur_host_wasm SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/wasm-include)

# The module: C entry points for web/ruzur_api.js, which is appended to emscripten's loader
# and gives it the JavaScript API (and, inside a Web Worker, its message protocol).
set(RUZUR_WEB_DIR ${CMAKE_BINARY_DIR}/web)
add_executable(ruzur_web ${CMAKE_SOURCE_DIR}/web/ruzur_web.cpp ${CMAKE_SOURCE_DIR}/web/zip_bundle.cpp
               ${CMAKE_SOURCE_DIR}/web/result.cpp)
target_link_libraries(ruzur_web PRIVATE ruzur_host_wasm ruzur_ar_wasm)
target_include_directories(ruzur_web PRIVATE ${CMAKE_SOURCE_DIR})
set(RUZUR_WASM_EXPORTS _malloc _free _ruzur_convert _ruzur_identify _ruzur_formats
    _ruzur_result_data _ruzur_result_size _ruzur_result_error _ruzur_zip_begin _ruzur_zip_add
    _ruzur_zip_finish)
list(JOIN RUZUR_WASM_EXPORTS "," RUZUR_WASM_EXPORT_LIST)
target_link_options(ruzur_web PRIVATE
  -fexceptions ${RUZUR_WASM_CATCHING} -sMODULARIZE=1 -sEXPORT_NAME=createRuzurModule -sALLOW_MEMORY_GROWTH=1
  -sFILESYSTEM=0 -sENVIRONMENT=web,worker,node -sEXPORTED_FUNCTIONS=${RUZUR_WASM_EXPORT_LIST}
  -sEXPORTED_RUNTIME_METHODS=UTF8ToString,stringToUTF8,lengthBytesUTF8
  --extern-post-js=${CMAKE_SOURCE_DIR}/web/ruzur_api.js)
set_target_properties(ruzur_web PROPERTIES
  OUTPUT_NAME ruzur SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${RUZUR_WEB_DIR}
  LINK_DEPENDS ${CMAKE_SOURCE_DIR}/web/ruzur_api.js)
configure_file(${CMAKE_SOURCE_DIR}/web/index.html ${RUZUR_WEB_DIR}/index.html COPYONLY)
