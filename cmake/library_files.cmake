# What a C library installs for the programmers who use it: its manual
# page and its CMake package files.

# A library's manual page in section 3: doc/NAME.3.in with the calling
# scope's variables (its version), compressed as Debian does and installed
# with the library's development files (on Windows, made only).
function(img_convert_library_manual name component)
  set(page ${PROJECT_BINARY_DIR}/doc/${name}.3)
  configure_file(${PROJECT_SOURCE_DIR}/doc/${name}.3.in ${page} @ONLY)
  if(WIN32)
    return()
  endif()
  # -n: no name or time in the archive, so that a build gives the same bytes.
  add_custom_command(OUTPUT ${page}.gz
                     COMMAND gzip -9 -n -k -f ${page}
                     DEPENDS ${page}
                     VERBATIM)
  add_custom_target(${name}_manual ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT ${component})
endfunction()

# A shared library's CMake package files beside its pkg-config file, so
# that another project's find_package(NAME CONFIG) finds it and links
# NAME::NAME, at this major version (the SONAME's) or a later minor one.
# The library's install(TARGETS) names the export set NAME-targets.
function(img_convert_library_package name version component)
  include(CMakePackageConfigHelpers)
  set(dir ${CMAKE_INSTALL_LIBDIR}/cmake/${name})
  install(EXPORT ${name}-targets FILE ${name}-config.cmake NAMESPACE ${name}:: DESTINATION ${dir}
          COMPONENT ${component})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${name}-config-version.cmake
                                   VERSION ${version} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}-config-version.cmake DESTINATION ${dir}
          COMPONENT ${component})
endfunction()
