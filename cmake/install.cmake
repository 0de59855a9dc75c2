# Where the programs and their papers go. A Unix tree: the programs in bin,
# their manual pages compressed as Debian does, and the copyright and
# changelog under share/doc/img-convert (Debian names take no underscore).
# For Windows, one folder: the programs beside the README, LICENSE and
# CHANGELOG, and the programs' own pages in doc/, to which the README links:
# there are no manual pages there.
include(GNUInstallDirs)
set(IMG_CONVERT_PACKAGE_NAME img-convert)
set(IMG_CONVERT_MAINTAINER "img_convert authors <img-convert@example.org>")

# A program and its manual page, which takes the project's version from here.
function(img_convert_install_program target)
  set(page ${PROJECT_BINARY_DIR}/doc/${target}.1)
  configure_file(${PROJECT_SOURCE_DIR}/doc/${target}.1.in ${page} @ONLY)
  if(WIN32)
    install(TARGETS ${target} RUNTIME DESTINATION .)
    return()
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # -n: no name or time in the archive, so that a build gives the same bytes.
  add_custom_command(OUTPUT ${page}.gz
                     COMMAND gzip -9 -n -k -f ${page}
                     DEPENDS ${page}
                     VERBATIM)
  add_custom_target(${target}_manual ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

if(WIN32)
  install(FILES README.md LICENSE CHANGELOG.md DESTINATION .)
  install(FILES doc/img_convert.md doc/pnm_to_img.md DESTINATION doc)
  return()
endif()

# Debian's machine-readable copyright, from LICENSE: its first lines up to
# the copyright notice, then the licence text indented, blank lines as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${license}")
set(copyright_holders "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n\n" "" license_text "${license}")
string(REGEX REPLACE "\n+$" "" license_text "${license_text}")
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text "${license_text}")
set(copyright_file ${PROJECT_BINARY_DIR}/debian/copyright)
file(WRITE ${copyright_file}.new
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: img_convert\n"
     "Upstream-Contact: ${IMG_CONVERT_MAINTAINER}\n"
     "\n"
     "Files: *\n"
     "Copyright: ${copyright_holders}\n"
     "License: Expat\n"
     " ${license_text}\n")
configure_file(${copyright_file}.new ${copyright_file} COPYONLY)

# The Debian changelog, from CHANGELOG.md.
set(changelog ${PROJECT_BINARY_DIR}/debian/changelog)
add_custom_command(OUTPUT ${changelog}.gz
                   COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/CHANGELOG.md
                           -DOUTPUT=${changelog} -DPACKAGE=${IMG_CONVERT_PACKAGE_NAME}
                           "-DMAINTAINER=${IMG_CONVERT_MAINTAINER}"
                           -P ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
                   COMMAND gzip -9 -n -k -f ${changelog}
                   DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md
                           ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
                   VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${changelog}.gz)
install(FILES ${copyright_file} ${changelog}.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${IMG_CONVERT_PACKAGE_NAME})

# The reading and writing libraries and the desktop's pieces, each a Debian package of its
# own, named as Debian names such packages (the library's for its SONAME),
# each with the copyright and changelog under its own name. Only the pieces
# this build made are listed.
set(img_convert_deb_names
    imgread libimgread${IMGREAD_SOVERSION}
    imgread-dev libimgread-dev
    imgwrite libimgwrite${IMGWRITE_SOVERSION}
    imgwrite-dev libimgwrite-dev
    mime imgread-common
    gdk-pixbuf-loader imgread-gdk-pixbuf
    qt5-plugin qt5-image-formats-plugin-imgread
    qt6-plugin qt6-image-formats-plugin-imgread
    python python3-img-convert)
get_cmake_property(installed_components COMPONENTS)
set(IMG_CONVERT_DEB_COMPONENTS)
while(img_convert_deb_names)
  list(POP_FRONT img_convert_deb_names component package)
  if(component IN_LIST installed_components)
    list(APPEND IMG_CONVERT_DEB_COMPONENTS ${component})
    set(IMG_CONVERT_DEB_NAME_${component} ${package})
    install(FILES ${copyright_file} ${changelog}.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  endif()
endwhile()
