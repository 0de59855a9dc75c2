# The tests of the WebAssembly build. The programs run through img.js, the
# interface the page uses: the tables that run the programs are built for this
# machine (tests/host) and start each program through a Node runner that calls
# the interface; the page and the interface are tested in Node and in headless
# Chromium (tests/web).
include(ExternalProject)
find_program(NODE node REQUIRED)
ExternalProject_Add(host_tests
  SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/host
  BINARY_DIR ${PROJECT_BINARY_DIR}/host-tests
  CMAKE_ARGS
    -DCMAKE_BUILD_TYPE=Release
    -DIMG_CONVERT_WERROR=${IMG_CONVERT_WERROR}
    -DIMG_CONVERT_TEST_BIN_DIR=${PROJECT_BINARY_DIR}
    -DIMG_CONVERT_TEST_EXE_SUFFIX=.js
    -DIMG_CONVERT_TEST_RUNNER=${NODE}\ ${CMAKE_CURRENT_SOURCE_DIR}/web/run_program.js
    -DIMG_CONVERT_TEST_SYSTEM=${CMAKE_SYSTEM_NAME}
    -DIMG_CONVERT_MAN_DIR=${PROJECT_BINARY_DIR}/doc
    -DIMG_CONVERT_VERSION=${PROJECT_VERSION}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  DEPENDS web)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/host_tests.cmake
     "if(EXISTS \"${PROJECT_BINARY_DIR}/host-tests/CTestTestfile.cmake\")\n"
     "  subdirs(\"${PROJECT_BINARY_DIR}/host-tests\")\n"
     "endif()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
             ${CMAKE_CURRENT_BINARY_DIR}/host_tests.cmake)

# The interface and the page, with the native programs to compare against
# (built by the default preset; tests/all.sh builds it first).
add_test(NAME web
         COMMAND ${NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/web/
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
set_tests_properties(web PROPERTIES
  ENVIRONMENT "IMG_WEB_DIR=${PROJECT_BINARY_DIR}/web;IMG_NATIVE_BIN=${PROJECT_SOURCE_DIR}/build"
  SKIP_RETURN_CODE 77 TIMEOUT 900)
