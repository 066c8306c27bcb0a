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
    # The tests of a lock run one at a time, for much of a suite's run: CTest starts them
    # before the others (a tree with no run behind it knows no test's cost), so that their
    # chain begins with the run and the others fill the processors beside it.
    list(APPEND props RESOURCE_LOCK ${T_RESOURCE_LOCK} COST 1000)
  endif()
  list(APPEND props ${T_PROPERTIES})
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       TEST_PREFIX "${T_NAME}." PROPERTIES ${props})
  setrix_require_listed_tests(${T_NAME})
endfunction()

# setrix_link_test_main(<exe>)
# Links the main every test program has (tests/support/TestMain.cpp): GoogleTest's, whose
# listing ends with a line that the test runs require, so that a listing cut short is known.
# On Windows that main also ends the program at any fault with the fault's code
# (platform/FaultExit.h) and checks the DLLs of the tree the program loads against those it
# depends on (setrix_write_module_lists).
function(setrix_link_test_main exe)
  if(NOT TARGET setrix_test_main)
    add_library(setrix_test_main STATIC ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tests/support/TestMain.cpp)
    target_link_libraries(setrix_test_main PUBLIC GTest::gtest)
    if(WIN32)
      target_link_libraries(setrix_test_main PUBLIC platform)
      cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL setrix_write_module_lists)
    endif()
  endif()
  target_link_libraries(${exe} PRIVATE setrix_test_main)
  set_property(GLOBAL APPEND PROPERTY SETRIX_TEST_PROGRAMS ${exe})
endfunction()

# setrix_write_module_lists()
# A test that loads a DLL the tree builds (a stand-in client, a helper module) passes in a
# whole build however its program's dependencies are declared; built alone
# (cmake --build --target <program>), the program lacks the DLL and the test fails. So each
# test program gets a list beside it (<program>.exe.modules) of the DLLs the tree builds, each
# marked whether the program depends on it, directly or through other targets; its main
# fails the run that loaded one it does not depend on (tests/support/TestMain.cpp). Paths are
# relative to the program's folder, so that the list holds wherever the tree is seen from.
# Called once every folder has added its targets.
function(setrix_write_module_lists)
  setrix_targets_below(${CMAKE_SOURCE_DIR} targets)
  set(modules)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      list(APPEND modules ${target})
    endif()
  endforeach()
  get_property(programs GLOBAL PROPERTY SETRIX_TEST_PROGRAMS)
  foreach(program ${programs})
    setrix_dependencies_of(${program} dependencies)
    set(lines)
    foreach(module ${modules})
      set(mark built)
      if(module IN_LIST dependencies)
        set(mark depends)
      endif()
      string(APPEND lines "${mark} $<PATH:RELATIVE_PATH,$<TARGET_FILE:${module}>,$<TARGET_FILE_DIR:${program}>>\n")
    endforeach()
    file(GENERATE OUTPUT "$<TARGET_FILE:${program}>.modules" CONTENT "${lines}")
  endforeach()
endfunction()

# setrix_targets_below(<folder> <result>): the targets of the folder and of those below it.
function(setrix_targets_below folder result)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(folders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(below ${folders})
    setrix_targets_below(${below} found)
    list(APPEND targets ${found})
  endforeach()
  set(${result} ${targets} PARENT_SCOPE)
endfunction()

# setrix_dependencies_of(<target> <result>): the targets that are built before the target,
# through add_dependencies and linking, however indirectly.
function(setrix_dependencies_of target result)
  set(pending ${target})
  set(found)
  while(pending)
    list(POP_FRONT pending current)
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      set(current ${aliased})
    endif()
    if(current IN_LIST found)
      continue()
    endif()
    list(APPEND found ${current})
    foreach(property MANUALLY_ADDED_DEPENDENCIES LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(items ${current} ${property})
      foreach(item ${items})
        string(REGEX REPLACE "^[$]<LINK_ONLY:(.*)>$" "\\1" item "${item}")
        if(TARGET ${item})
          list(APPEND pending ${item})
        endif()
      endforeach()
    endforeach()
  endwhile()
  set(${result} ${found} PARENT_SCOPE)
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

# setrix_script_rows(<result> <script> <argument...>)
# The rows a test script prints for its tests (one a line), read as the tree is configured:
# the script's own table is then the one list of them, and a row it gains becomes a test
# rather than never running. The tree is configured again once the script changes.
function(setrix_script_rows result script)
  execute_process(COMMAND bash ${script} ${ARGN} OUTPUT_VARIABLE rows ERROR_VARIABLE error
                  RESULT_VARIABLE code)
  if(NOT code EQUAL 0 OR rows STREQUAL "")
    message(FATAL_ERROR "${script} ${ARGN} listed no rows (exit code ${code}): ${error}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
  string(STRIP "${rows}" rows)
  string(REPLACE "\n" ";" rows "${rows}")
  set(${result} "${rows}" PARENT_SCOPE)
endfunction()
