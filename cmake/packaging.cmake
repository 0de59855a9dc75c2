# The packages CPack makes from an install of the build: Debian packages
# from a Linux build ("cpack --preset deb"), a zip from the Windows build
# ("cpack --preset zip"), and the source archive. The version is the
# project's.
set(CPACK_PACKAGE_NAME ${IMG_CONVERT_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "the img_convert authors")
set(CPACK_PACKAGE_CONTACT "${IMG_CONVERT_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(img_convert_summary "convert img images to PPM and back, in shell pipelines")
set(CPACK_PACKAGE_DESCRIPTION
    "img_convert reads an image in the img format (a preamble, then attributes,\n"
    "colormap and pixel data chunks) from a file or standard input and writes one\n"
    "raw PPM image per pixel data chunk to standard output, a row at a time, in\n"
    "memory that does not grow with the image. pnm_to_img writes img files from\n"
    "PBM, PGM, PPM and PAM images.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

# Debian: dependencies worked out by dpkg-shlibdeps from what the programs
# link, control files with the permissions dpkg expects.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Windows: one folder in a zip, named for the version and the system, with
# the programs alone.
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME img_convert-${PROJECT_VERSION}-windows-x86_64)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${img_convert_summary}")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
else()
  set(CPACK_GENERATOR DEB)
  include(${CMAKE_CURRENT_LIST_DIR}/debian_packages.cmake)
endif()

# The source archive holds what the repository holds, nothing of a build: a
# worktree's .git is a file; the PPM a user writes lands at the top or one
# folder down, while the suite's recorded ones, kept, are deeper.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME img_convert-${PROJECT_VERSION})
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/\\\\.git$" "/node_modules/" "/build[^/]*/" "/fuzz/out/" "__pycache__"
    "^${PROJECT_SOURCE_DIR}/([^/]+/)?[^/]+\\\\.ppm$" "/\\\\.cache/")

include(CPack)
