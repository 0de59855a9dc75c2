# PNG output goes through libspng. Natively it is Debian's (libspng-dev),
# which the Debian package then depends on. For the cross targets (Windows,
# aarch64, s390x) it is built here, inside the build, from Debian's source
# package (`apt-get source`, which needs a deb-src entry: .ci/install --all
# adds it), and linked statically, so that the programs need nothing beside
# them; its zlib is Debian's build for MinGW (libz-mingw-w64-dev), or, for
# the Linux targets, zlib's Debian source as well. Nothing of either is kept
# in the repository. The page has no PNG: IMG_CONVERT_PNG is OFF there.
#
# Defines the target `spng` where IMG_CONVERT_PNG is ON.
include_guard(GLOBAL)

set(IMG_CONVERT_PNG ON)
if(EMSCRIPTEN)
  set(IMG_CONVERT_PNG OFF)
  return()
endif()

if(NOT CMAKE_CROSSCOMPILING)
  find_path(SPNG_INCLUDE_DIR spng.h)
  find_library(SPNG_LIBRARY spng)
  if(NOT SPNG_INCLUDE_DIR OR NOT SPNG_LIBRARY)
    message(FATAL_ERROR "libspng is missing: apt-get install libspng-dev (bash .ci/install)")
  endif()
  add_library(spng UNKNOWN IMPORTED)
  set_target_properties(spng PROPERTIES IMPORTED_LOCATION ${SPNG_LIBRARY}
                                        INTERFACE_INCLUDE_DIRECTORIES ${SPNG_INCLUDE_DIR})
  return()
endif()

# The release these sources come from: the machine's own.
file(STRINGS /etc/os-release codename_line REGEX "^VERSION_CODENAME=")
string(REGEX REPLACE "^VERSION_CODENAME=\"?([^\"]*)\"?$" "\\1" debian_release "${codename_line}")
set(debian_source ${PROJECT_BINARY_DIR}/debian-source)

# Unpacks Debian's source package into debian-source/<folder>, once.
function(img_convert_debian_source package folder check)
  if(EXISTS ${debian_source}/${folder}/${check})
    return()
  endif()
  file(REMOVE_RECURSE ${debian_source}/${folder}-get)
  file(MAKE_DIRECTORY ${debian_source}/${folder}-get)
  # The release's version, not a security update's, whose source a mirror
  # may not carry.
  execute_process(COMMAND apt-get source -qq ${package}/${debian_release}
                  WORKING_DIRECTORY ${debian_source}/${folder}-get
                  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  file(GLOB unpacked LIST_DIRECTORIES true ${debian_source}/${folder}-get/${package}-*)
  list(FILTER unpacked EXCLUDE REGEX "\\.(dsc|tar\\..*)$")
  if(failed OR NOT unpacked)
    message(FATAL_ERROR "cannot get Debian's source of ${package} (apt-get source ${package}/"
            "${debian_release}: a deb-src entry is needed; bash .ci/install --all adds it):\n${out}")
  endif()
  file(RENAME ${unpacked} ${debian_source}/${folder})
  file(REMOVE_RECURSE ${debian_source}/${folder}-get)
endfunction()

enable_language(C)

if(WIN32)
  # Only the static library: the program must need no zlib1.dll.
  find_library(IMG_CONVERT_ZLIB NAMES libz.a)
  find_path(IMG_CONVERT_ZLIB_INCLUDE zlib.h)
  if(NOT IMG_CONVERT_ZLIB OR NOT IMG_CONVERT_ZLIB_INCLUDE)
    message(FATAL_ERROR "zlib for MinGW is missing: apt-get install libz-mingw-w64-dev")
  endif()
  add_library(spng_zlib STATIC IMPORTED)
  set_target_properties(spng_zlib PROPERTIES IMPORTED_LOCATION ${IMG_CONVERT_ZLIB}
                                             INTERFACE_INCLUDE_DIRECTORIES ${IMG_CONVERT_ZLIB_INCLUDE})
else()
  img_convert_debian_source(zlib zlib zlib.h)
  set(zlib_dir ${debian_source}/zlib)
  add_library(spng_zlib STATIC
    ${zlib_dir}/adler32.c ${zlib_dir}/compress.c ${zlib_dir}/crc32.c ${zlib_dir}/deflate.c
    ${zlib_dir}/infback.c ${zlib_dir}/inffast.c ${zlib_dir}/inflate.c ${zlib_dir}/inftrees.c
    ${zlib_dir}/trees.c ${zlib_dir}/uncompr.c ${zlib_dir}/zutil.c)
  target_include_directories(spng_zlib SYSTEM PUBLIC ${zlib_dir})
  # Another project's code, under its own rules.
  target_compile_options(spng_zlib PRIVATE -w)
endif()

img_convert_debian_source(libspng libspng spng/spng.c)
add_library(spng STATIC ${debian_source}/libspng/spng/spng.c)
target_compile_definitions(spng PUBLIC SPNG_STATIC)
target_include_directories(spng SYSTEM PUBLIC ${debian_source}/libspng/spng)
target_link_libraries(spng PRIVATE spng_zlib)
target_compile_options(spng PRIVATE -w)
