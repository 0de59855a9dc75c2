# The tests of the WebAssembly build. The programs run through img.js, the
# interface the page uses: the tables that run the programs are built for this
# machine (tests/host) and start each program through a Node runner that calls
# the interface; the page and the interface are tested in Node and in headless
# Chromium (tests/web).
find_program(NODE node REQUIRED)
include(${CMAKE_CURRENT_SOURCE_DIR}/host_tests.cmake)
img_convert_host_tests(RUNNER "${NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/run_program.js" SUFFIX .js
                       DEPENDS web)

# The interface and the page, with the native programs to compare against
# (built by the default preset; tests/all.sh builds it first): a test for
# each file, so that two run at once, the longest first.
file(GLOB web_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/web/*.test.js)
foreach(file ${web_tests})
  get_filename_component(name ${file} NAME_WE)
  add_test(NAME web_${name}
           COMMAND ${NODE} --test ${file}
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(web_${name} PROPERTIES
    ENVIRONMENT "IMG_WEB_DIR=${PROJECT_BINARY_DIR}/web;IMG_NATIVE_BIN=${PROJECT_SOURCE_DIR}/build;IMG_SUITE_DIR=${PROJECT_SOURCE_DIR}/suite"
    TIMEOUT 900 COST 1000 LABELS browser)
endforeach()

# The npm package, installed from its tarball into an empty folder and used
# from Node, TypeScript and a page bundled by esbuild.
if(IMG_CONVERT_NPM_TARBALL)
  add_test(NAME npm_package
           COMMAND ${NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/packages/npm_test.js
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(npm_package PROPERTIES
    ENVIRONMENT "IMG_NPM_TARBALL=${IMG_CONVERT_NPM_TARBALL};NPM=${NPM};IMG_WEB_DIR=${PROJECT_BINARY_DIR}/web;IMG_NATIVE_BIN=${PROJECT_SOURCE_DIR}/build;IMG_SUITE_DIR=${PROJECT_SOURCE_DIR}/suite"
    TIMEOUT 300 LABELS "browser;slow;packages")
endif()
