# SPDX-License-Identifier: MIT
find_package(GTest REQUIRED)
include(GoogleTest)

# tarnwick_add_gtest(NAME SOURCES ... LIBS ... [LABELS label] [RESOURCE_LOCK name])
# One test binary; its cases are discovered when ctest runs. Cases of binaries
# that name the same resource lock never run at the same time.
function(tarnwick_add_gtest name)
  cmake_parse_arguments(T "" "RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  set(properties LABELS "${T_LABELS}" TIMEOUT 300)
  if(T_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock tarnwick_test_main
                                        tarnwick_warnings)
  # One label per binary: the discovered tests cannot carry a list of them.
  # (ctest -L takes a regular expression, such as 'kernel|watch'.)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
                       PROPERTIES ${properties})
endfunction()
