# SPDX-License-Identifier: MIT
find_package(GTest REQUIRED)
include(GoogleTest)

# tarnwick_add_gtest(NAME SOURCES ... LIBS ... [LABELS label])
# One test binary; its cases are discovered when ctest runs.
function(tarnwick_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock tarnwick_test_main
                                        tarnwick_warnings)
  # One label per binary: the discovered tests cannot carry a list of them.
  # (ctest -L takes a regular expression, such as 'kernel|watch'.)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
                       PROPERTIES LABELS "${T_LABELS}" TIMEOUT 300)
endfunction()
