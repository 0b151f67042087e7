# Parts of the host that bring heavy libraries with them (the PDF renderer: Pango, Cairo and
# fontconfig; the web viewer: the HTTP library and what it links) are modules that the host
# loads with dlopen when a command first needs them (host/src/host_module.cpp), so that every
# other command starts without them. They are built into one directory of the build tree and
# installed into one, ruzur/ under the library directory.
set(RUZUR_MODULE_OUTPUT_DIR ${CMAKE_BINARY_DIR}/modules)
set(RUZUR_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/ruzur)

# ruzur_add_module(TARGET FILE_NAME SOURCES...): a module FILE_NAME.so that exports only its
# entry points (ruzur_module_*, marked RUZUR_MODULE_ENTRY), whatever it links in statically.
function(ruzur_add_module target file_name)
  add_library(${target} MODULE ${ARGN})
  set(map ${CMAKE_SOURCE_DIR}/cmake/module.map)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${file_name}
    LIBRARY_OUTPUT_DIRECTORY ${RUZUR_MODULE_OUTPUT_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${map})
  target_link_options(${target} PRIVATE -Wl,--version-script=${map})
  # A module's own thread-local data (the PDF renderer's font map of each thread) is a few
  # bytes: in the static TLS glibc keeps room for when a module is loaded, it is reached
  # without __tls_get_addr, and LeakSanitizer, which misreads the dynamic TLS of modules
  # loaded with dlopen (and stops with a fatal error), scans it with the thread's own.
  target_compile_options(${target} PRIVATE -ftls-model=initial-exec)
  # As for the filter: clang's sanitizer runtimes come from the program that loads the module.
  if(NOT (RUZUR_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  set_property(GLOBAL APPEND PROPERTY RUZUR_MODULES ${target})
endfunction()
