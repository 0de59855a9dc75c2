# The tests that run the built programs as users do. Included by the build
# itself, and by tests/host for a build for another system; the includer sets
# IMG_CONVERT_SOURCE_DIR and where the programs are and what runs them
# (IMG_CONVERT_TEST_BIN_DIR, _EXE_SUFFIX, _RUNNER, _SYSTEM, _FIXTURE), where
# the build put the manual pages (IMG_CONVERT_MAN_DIR), the project's version
# (IMG_CONVERT_VERSION), and
# IMG_CONVERT_TEST_NATIVE when they run on this machine as they are.
set(tests_dir ${IMG_CONVERT_SOURCE_DIR}/tests)

add_library(test_support STATIC ${tests_dir}/support/run.cpp)
target_include_directories(test_support PUBLIC ${tests_dir} ${IMG_CONVERT_SOURCE_DIR})
target_compile_definitions(test_support PRIVATE
  IMG_CONVERT_TEST_BIN_DIR="${IMG_CONVERT_TEST_BIN_DIR}"
  IMG_CONVERT_TEST_EXE_SUFFIX="${IMG_CONVERT_TEST_EXE_SUFFIX}"
  IMG_CONVERT_TEST_RUNNER="${IMG_CONVERT_TEST_RUNNER}"
  IMG_CONVERT_TEST_SYSTEM="${IMG_CONVERT_TEST_SYSTEM}"
  IMG_CONVERT_TEST_VERSION="${IMG_CONVERT_VERSION}")

include(${IMG_CONVERT_SOURCE_DIR}/tests/discover.cmake)

add_executable(e2e_tests
  ${tests_dir}/convert/e2e/batch_test.cpp
  ${tests_dir}/convert/e2e/binary_test.cpp
  ${tests_dir}/convert/e2e/colormap_test.cpp
  ${tests_dir}/convert/e2e/driver_test.cpp
  ${tests_dir}/convert/e2e/output_test.cpp
  ${tests_dir}/convert/e2e/pipe_test.cpp
  ${tests_dir}/convert/e2e/pixel_data_test.cpp)
target_link_libraries(e2e_tests PRIVATE test_support GTest::gtest_main)
img_convert_discover(e2e_tests)

# pnm_to_img's own: the bytes it writes, its reports, and the round trip
# through img_convert.
add_executable(pnm_e2e_tests
  ${tests_dir}/pnm_to_img/e2e/pnm_to_img_test.cpp
  ${tests_dir}/pnm_to_img/e2e/reduce_test.cpp
  ${tests_dir}/pnm_to_img/e2e/roundtrip_test.cpp)
target_link_libraries(pnm_e2e_tests PRIVATE test_support GTest::gtest_main)
target_compile_definitions(pnm_e2e_tests PRIVATE
  IMG_CONVERT_TEST_FIXTURES="${tests_dir}/fixtures")
# Each seed's round trip runs the programs some thousand times.
img_convert_discover(pnm_e2e_tests SLOW "Seeds/RoundTrip.*")

# The conformance suite through img_convert: every file of suite/ gives its
# recorded output, under the emulator or img.js too; and its writing half
# through pnm_to_img: every picture of suite/write gives its recorded img.
add_executable(suite_convert_tests ${tests_dir}/suite/convert_test.cpp
                                   ${tests_dir}/suite/expected.cpp
                                   ${tests_dir}/suite/write_convert_test.cpp
                                   ${tests_dir}/suite/write_cases.cpp)
target_link_libraries(suite_convert_tests PRIVATE test_support GTest::gtest_main)
target_compile_definitions(suite_convert_tests PRIVATE
  IMG_CONVERT_SUITE_DIR="${IMG_CONVERT_SOURCE_DIR}/suite")
img_convert_discover(suite_convert_tests)
if(IMG_CONVERT_TEST_NATIVE)
  # The suite's maker, run again, changes nothing.
  add_test(NAME suite_make_again
           COMMAND bash ${tests_dir}/suite/make_again.sh $<TARGET_FILE:img_convert>
                   $<TARGET_FILE:pnm_to_img> ${IMG_CONVERT_SOURCE_DIR}/suite)
  img_convert_label(quick suite_make_again LABELS suite_convert_tests)
endif()

add_subdirectory(${tests_dir}/faults ${CMAKE_CURRENT_BINARY_DIR}/faults)

# The WebAssembly build's programs run through img.js, which gives them
# standard input and nothing else: the tables above hold there; the checks by
# independent decoders and of the documents name files and options and read
# the manual pages, and are left to the native builds.
if(NOT IMG_CONVERT_TEST_SYSTEM STREQUAL "Emscripten")
  add_subdirectory(${tests_dir}/faults/decoders ${CMAKE_CURRENT_BINARY_DIR}/faults/decoders)
endif()
