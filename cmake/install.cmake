# Installation: the filter library with its headers, pkg-config file and CMake package, the
# converter with its man page, and a Debian package of all of it (cpack -G DEB).
include(CMakePackageConfigHelpers)

set(RUZUR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ruzur_ar)
# The filter directory hosts look in for a library they dlopen by path.
set(RUZUR_FILTER_DIR ${CMAKE_INSTALL_LIBDIR})

target_include_directories(ruzur_ar PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set_target_properties(ruzur_ar PROPERTIES EXPORT_NAME ruzur_ar)

install(TARGETS ruzur_ar EXPORT ruzur_arTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
          NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

set(RUZUR_HEADER_FILES)
foreach(header IN LISTS RUZUR_PUBLIC_HEADERS)
  list(APPEND RUZUR_HEADER_FILES ${RUZUR_INCLUDE_DIR}/ruzur_ar/${header})
endforeach()
install(FILES ${RUZUR_HEADER_FILES} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ruzur_ar
        COMPONENT development)

install(EXPORT ruzur_arTargets NAMESPACE ruzur:: DESTINATION ${RUZUR_CMAKE_DIR}
        COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ruzur_arConfig.cmake.in
  ${CMAKE_BINARY_DIR}/ruzur_arConfig.cmake
  INSTALL_DESTINATION ${RUZUR_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR RUZUR_FILTER_DIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/ruzur_arConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/ruzur_arConfig.cmake
              ${CMAKE_BINARY_DIR}/ruzur_arConfigVersion.cmake
        DESTINATION ${RUZUR_CMAKE_DIR} COMPONENT development)

# pkg-config: libdir and includedir follow ${prefix} where GNUInstallDirs gave relative
# paths, and the prefix is the one of the install run itself (cmake --install --prefix, or
# /usr inside the Debian package), not the one configured.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(RUZUR_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(RUZUR_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(RUZUR_PC_PREFIX "@RUZUR_PC_PREFIX@")
configure_file(${CMAKE_SOURCE_DIR}/ruzur_ar.pc.in ${CMAKE_BINARY_DIR}/ruzur_ar.pc.template @ONLY)
install(CODE "
  set(RUZUR_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${CMAKE_BINARY_DIR}/ruzur_ar.pc.template\"
                 \"${CMAKE_BINARY_DIR}/pkgconfig/ruzur_ar.pc\" @ONLY)"
  COMPONENT development)
install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/ruzur_ar.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# The host loads the filter from the library directory relative to the executable: that
# holds under any install prefix, and the RPATH covers anything the converter links from there.
file(RELATIVE_PATH RUZUR_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
target_compile_definitions(ruzur_host PRIVATE RUZUR_LIBDIR_FROM_BINDIR="${RUZUR_BIN_TO_LIB}")

# The modules (cmake/module.cmake), found the same way.
get_property(RUZUR_MODULES GLOBAL PROPERTY RUZUR_MODULES)
if(RUZUR_MODULES)
  install(TARGETS ${RUZUR_MODULES} LIBRARY DESTINATION ${RUZUR_MODULE_INSTALL_DIR}
          COMPONENT runtime)
endif()
file(RELATIVE_PATH RUZUR_BIN_TO_MODULES ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBDIR}/ruzur)
target_compile_definitions(ruzur_host PRIVATE RUZUR_MODULE_DIR_FROM_BINDIR="${RUZUR_BIN_TO_MODULES}")

if(TARGET ruzur)
  # The build tree's converter gets the same RPATH: otherwise CMake pads an empty one with
  # colons to rewrite it at install time, and the dynamic loader reads each empty entry as the
  # current directory, looking there for libstdc++ and the rest.
  set_target_properties(ruzur PROPERTIES INSTALL_RPATH "$ORIGIN/${RUZUR_BIN_TO_LIB}"
                                         BUILD_WITH_INSTALL_RPATH ON)
  install(TARGETS ruzur RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  if(TARGET ruzur_with_modules)
    # Installed with the modules, where the converter looks for them and they for the filter.
    set_target_properties(ruzur_with_modules PROPERTIES INSTALL_RPATH "$ORIGIN/.."
                                                        BUILD_WITH_INSTALL_RPATH ON)
    install(TARGETS ruzur_with_modules RUNTIME DESTINATION ${RUZUR_MODULE_INSTALL_DIR}
            COMPONENT runtime)
  endif()
  # Installed compressed, as Debian's policy wants man pages (gzip -n: the same bytes each build).
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/ruzur.1.gz
    COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/docs/ruzur.1 > ${CMAKE_BINARY_DIR}/ruzur.1.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/ruzur.1 VERBATIM)
  add_custom_target(ruzur_man ALL DEPENDS ${CMAKE_BINARY_DIR}/ruzur.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/ruzur.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT runtime)
endif()

if(RUZUR_BUILD_TESTS AND EXISTS ${CMAKE_SOURCE_DIR}/tests/install_test.sh)
  if(TARGET ruzur)
    set(RUZUR_CONVERTER $<TARGET_FILE:ruzur>)
  else()
    set(RUZUR_CONVERTER none)
  endif()
  add_test(NAME install_tree
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install_test.sh ${CMAKE_BINARY_DIR}
            ${CMAKE_SOURCE_DIR} ${RUZUR_CONVERTER})
  set_tests_properties(install_tree PROPERTIES TIMEOUT 300)
endif()

set(CPACK_PACKAGE_NAME ruzur)
set(CPACK_PACKAGE_VENDOR "ruzur_ar developers")
set(CPACK_PACKAGE_CONTACT "ruzur_ar developers <ruzur@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The library's shlibs file, and ldconfig run by a trigger rather than by scripts of our own.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "WordStar document filter library (libruzur_ar), its C headers, and the ruzur\n converter to text, Markdown, HTML, RTF and JSON.")
# What every Debian package carries in its documentation directory: the copyright and
# licence (from LICENSE), and a changelog (compressed, the version and contact filled in).
set(RUZUR_PACKAGE_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME})
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/changelog VERBATIM)
add_custom_target(ruzur_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/copyright
  COMMAND ${CMAKE_COMMAND} -DLICENSE=${CMAKE_SOURCE_DIR}/LICENSE
          -DOUTPUT=${CMAKE_BINARY_DIR}/copyright -P ${CMAKE_SOURCE_DIR}/cmake/debian/copyright.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/cmake/debian/copyright.cmake VERBATIM)
add_custom_target(ruzur_copyright ALL DEPENDS ${CMAKE_BINARY_DIR}/copyright)
install(FILES ${CMAKE_BINARY_DIR}/copyright ${CMAKE_BINARY_DIR}/changelog.gz
        DESTINATION ${RUZUR_PACKAGE_DOCDIR} COMPONENT runtime)
include(CPack)
