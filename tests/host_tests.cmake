# The tests that run the programs, built for this machine in a project of
# their own (tests/host), for a build whose programs run elsewhere: under an
# emulator, or through img.js. Their tests join this build's.
#
#   img_convert_host_tests(RUNNER words SUFFIX suffix [FIXTURE name] [LABELS label]
#                          DEPENDS targets...)
include_guard(GLOBAL)
include(ExternalProject)

function(img_convert_host_tests)
  cmake_parse_arguments(host "" "RUNNER;SUFFIX;FIXTURE;LABELS" "DEPENDS" ${ARGN})
  ExternalProject_Add(host_tests
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/tests/host
    BINARY_DIR ${PROJECT_BINARY_DIR}/host-tests
    CMAKE_ARGS
      -DCMAKE_BUILD_TYPE=Release
      -DIMG_CONVERT_WERROR=${IMG_CONVERT_WERROR}
      -DIMG_CONVERT_TEST_BIN_DIR=${PROJECT_BINARY_DIR}
      -DIMG_CONVERT_TEST_EXE_SUFFIX=${host_SUFFIX}
      -DIMG_CONVERT_TEST_RUNNER=${host_RUNNER}
      -DIMG_CONVERT_TEST_SYSTEM=${CMAKE_SYSTEM_NAME}
      -DIMG_CONVERT_TEST_FIXTURE=${host_FIXTURE}
      -DIMG_CONVERT_TEST_LABELS=${host_LABELS}
      -DIMG_CONVERT_MAN_DIR=${PROJECT_BINARY_DIR}/doc
      -DIMG_CONVERT_VERSION=${PROJECT_VERSION}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    DEPENDS ${host_DEPENDS})
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/host_tests.cmake
       "if(EXISTS \"${PROJECT_BINARY_DIR}/host-tests/CTestTestfile.cmake\")\n"
       "  subdirs(\"${PROJECT_BINARY_DIR}/host-tests\")\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
               ${CMAKE_CURRENT_BINARY_DIR}/host_tests.cmake)
endfunction()
