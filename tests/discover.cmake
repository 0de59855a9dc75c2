# Discovered tests, each needing the emulator's fixture where there is one.
include_guard(GLOBAL)
include(GoogleTest)

function(img_convert_discover target)
  set(properties)
  if(IMG_CONVERT_TEST_FIXTURE)
    set(properties PROPERTIES FIXTURES_REQUIRED ${IMG_CONVERT_TEST_FIXTURE})
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 ${properties})
endfunction()
