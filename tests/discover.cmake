# Discovered tests, labelled by tier, each needing the emulator's fixture
# where there is one.
#
#   img_convert_discover(target [SLOW gtest-filter] [PREFIX prefix] [LABELS label...]
#                        [PROPERTIES name value...])
#
# Every test of the target is `quick`, but those the SLOW filter matches,
# which are `slow`. Each also carries its program's name (to run one program's
# tests by label), LABELS, and the build's own labels (IMG_CONVERT_TEST_LABELS:
# `emulated` where the tests run under an emulator).
include_guard(GLOBAL)
include(GoogleTest)

function(img_convert_discover target)
  cmake_parse_arguments(discover "" "SLOW;PREFIX" "LABELS;PROPERTIES" ${ARGN})
  set(properties ${discover_PROPERTIES})
  if(IMG_CONVERT_TEST_FIXTURE)
    list(APPEND properties FIXTURES_REQUIRED ${IMG_CONVERT_TEST_FIXTURE})
  endif()
  if(properties)
    list(PREPEND properties PROPERTIES)
  endif()
  set(options DISCOVERY_TIMEOUT 120)
  if(discover_PREFIX)
    list(APPEND options TEST_PREFIX ${discover_PREFIX})
  endif()
  set(labels ${target} ${discover_LABELS} ${IMG_CONVERT_TEST_LABELS})
  if(discover_SLOW STREQUAL "*")
    set(tiers slow)
  elseif(discover_SLOW)
    set(tiers quick slow)
  else()
    set(tiers quick)
  endif()
  foreach(tier IN LISTS tiers)
    set(filter)
    if(tier STREQUAL "quick" AND discover_SLOW)
      set(filter TEST_FILTER "-${discover_SLOW}")
    elseif(tier STREQUAL "slow" AND NOT discover_SLOW STREQUAL "*")
      set(filter TEST_FILTER "${discover_SLOW}")
    endif()
    set(list ${target}_${tier}_tests)
    gtest_discover_tests(${target} ${options} ${filter} TEST_LIST ${list} ${properties})
    # The labels are a list, which the discovery does not pass on whole: they
    # are set by a script of their own, run by ctest after the discovered
    # tests are listed.
    set(tier_labels ${tier} ${labels})
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_${tier}_labels.cmake)
    file(WRITE ${script}
         "if(${list})\n"
         "  set_tests_properties(\${${list}} PROPERTIES LABELS \"${tier_labels}\")\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endforeach()
endfunction()

# The same labels for a test added with add_test.
#   img_convert_label(TIER test... [LABELS label...])
function(img_convert_label tier)
  cmake_parse_arguments(label "" "" "LABELS" ${ARGN})
  set(labels ${tier} ${label_LABELS} ${IMG_CONVERT_TEST_LABELS})
  set_tests_properties(${label_UNPARSED_ARGUMENTS} PROPERTIES LABELS "${labels}")
endfunction()
