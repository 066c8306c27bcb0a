# Helpers for the layers' test executables (GoogleTest, run under Wine by the emulator).
include(GoogleTest)

# setrix_add_gtest(NAME <exe> SOURCES <...> LIBS <...> [RESOURCE_LOCK <lock>] [TIMEOUT <s>]
#                  [PROPERTIES <name value...>])
# Builds <exe>.exe beside the deliverables and registers each test case with CTest.
# RESOURCE_LOCK keeps tests of different executables that share machine-wide state
# (a registry key, a port) from running at the same time. PROPERTIES adds further test
# properties to every case (a fixture the cases require, their environment).
function(setrix_add_gtest)
  cmake_parse_arguments(T "" "NAME;RESOURCE_LOCK;TIMEOUT" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  if(SETRIX_NO_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock)
  setrix_link_test_main(${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  list(APPEND props ${T_PROPERTIES})
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       TEST_PREFIX "${T_NAME}." PROPERTIES ${props})
  setrix_require_listed_tests(${T_NAME})
endfunction()

# setrix_link_test_main(<exe>)
# Links the main every test program has (tests/support/TestMain.cpp): GoogleTest's, whose
# listing ends with a line that the test runs require, so that a listing cut short is known.
function(setrix_link_test_main exe)
  if(NOT TARGET setrix_test_main)
    add_library(setrix_test_main STATIC ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tests/support/TestMain.cpp)
    target_link_libraries(setrix_test_main PUBLIC GTest::gtest)
  endif()
  target_link_libraries(${exe} PRIVATE setrix_test_main)
endfunction()

# setrix_require_listed_tests(<exe>)
# A test program whose listing names no test (one killed from outside, as by the
# out-of-memory killer or a dying emulator, ends with 0 having printed nothing) would have
# its tests dropped from the run without a word: CTest then stops with an error before it
# runs any test, whatever the run selects. The listing is made again by the next run. One
# cut short after part of it was written lacks the line the test programs' main ends it with:
# the Windows trees' launcher fails it (wine_run_checked, scripts/wine-env), so that no part
# of a listing is kept.
function(setrix_require_listed_tests exe)
  set(check "${CMAKE_CURRENT_BINARY_DIR}/${exe}_listed.cmake")
  file(GENERATE OUTPUT "${check}" CONTENT
"if(EXISTS \"$<TARGET_FILE:${exe}>\" AND NOT ${exe}_TESTS)
  file(GLOB listing \"${CMAKE_CURRENT_BINARY_DIR}/${exe}[[]*]_tests.cmake\")
  file(REMOVE \${listing})
  message(FATAL_ERROR \"${exe} listed no test (--gtest_list_tests ended with 0 and named none): none of its tests would run\")
endif()
")
  # Read after the listing itself, which gtest_discover_tests has put before it.
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${check}")
endfunction()

# setrix_add_program_test(NAME <test> COMMAND <command...> [TIMEOUT <s>] [PROPERTIES <name value...>])
# Registers a test that runs a whole test program, or a script around one, rather than one
# case that gtest_discover_tests found: under Wine (wine_run_checked, scripts/wine-env) such a
# run that ended cleanly with every test of it skipped says so in a line of its own, and the
# test then counts as skipped, as a discovered case that skipped does; else it would pass and
# count as ran. One whose cases partly ran counts as ran.
function(setrix_add_program_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "COMMAND;PROPERTIES" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
  # Spelled the same in scripts/wine-env (setrix_all_skipped).
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
                       SKIP_REGULAR_EXPRESSION "wine-run: every test skipped in " ${T_PROPERTIES})
endfunction()

# setrix_add_file_size_limited_test(NAME <test> TARGET <exe> FILTER <gtest filter> LIMIT <bytes>
#                                   [PREPARE <gtest filter>] [PROPERTIES <name value...>])
# Runs the chosen DISABLED_ cases of a test program with no file it writes allowed past
# LIMIT bytes (tests/support/file-size-limit.sh): the system's own file layer fails the
# write, as on a full disk. The cases are disabled so that the program's usual run, without
# the limit, leaves them out. PREPARE names cases run first without the limit, which write
# what the limited ones need but could not write under it (a file larger than the limit).
function(setrix_add_file_size_limited_test)
  cmake_parse_arguments(T "" "NAME;TARGET;FILTER;LIMIT;PREPARE" "PROPERTIES" ${ARGN})
  if(SETRIX_NO_TESTS OR NOT TARGET ${T_TARGET})
    return()
  endif()
  set(prepare)
  if(T_PREPARE)
    set(prepare --prepare ${T_PREPARE})
  endif()
  setrix_add_program_test(NAME ${T_NAME}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/file-size-limit.sh ${prepare} ${T_LIMIT}
            $<TARGET_FILE:${T_TARGET}> --gtest_also_run_disabled_tests --gtest_filter=${T_FILTER}
    PROPERTIES ${T_PROPERTIES})
endfunction()
