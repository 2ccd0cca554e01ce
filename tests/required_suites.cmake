# Fails where a suite that this build must run is not among its tests, or is disabled, where the
# end-to-end suites that packaging/check runs are not all listed, or where a test preset in
# CMakePresets.json filters tests: a suite dropped by a mistyped condition or by a filter would
# otherwise leave every platform's workflow green, having run less. The suites are pinned here for
# each kind of build, as tests/platforms_test.cmake pins the platforms, and the kind is read from
# the build's own cache, so that no condition in tests/CMakeLists.txt can shrink the list; every
# test that tests/CMakeLists.txt adds must be pinned here. A new suite is a word here too. In a
# build whose tests run under wine, every suite that starts the program (the end-to-end suites,
# call_sweep, and wine_surroundings run on another wrong program) holds the lock wine_server, so
# that they take turns with wine's one server.
# Before the build itself, fixture builds (tests/fixtures/required_suites/) must fail: one with a
# suite missing, one disabled, too few end-to-end suites and a filter, on all four; one for Windows
# whose call_sweep lacks the lock, on that.
#   cmake -D CTEST=<ctest> -D BUILD_DIR=<the build> -D SOURCE_DIR=<the sources>
#         [-D WORK=<a folder for the fixtures, BUILD_DIR/required_suites_fixture unless given>]
#         -P tests/required_suites.cmake
cmake_minimum_required(VERSION 3.25)  # for IN_LIST

# Every build with the test suite.
set(every_build read_number_test search_test file_test identity_test printable_test platform_test
                run_test call_sweep removes_no_name seam_imports required_suites)
# Builds for Windows, whose tests run under wine.
set(windows_builds wine_start wine_stop wine_surroundings install_needs_the_whole_build
                   wine_surroundings_fails_the_wrong_program_on_its_answers)
# Builds for another Linux, whose tests run under qemu-user.
set(debian_builds)
# Builds for this machine: the checks of the checks.
set(native_builds platforms_list packaging_check_finds_the_seam
                  packaging_check_finds_shared_libraries run_test_fails_a_wrong_program
                  check_modes packaging_reproduce_varies_the_build manual_sentences
                  manual_sentences_finds_a_long_one packaging_check_holds_the_manual_text
                  install_needs_the_whole_build unicode_data ci_run_fails_a_failed_step
                  lint_covers_every_source_and_script
                  lint_keeps_each_reading packaging_check_finds_drifting_messages
                  packaging_check_finds_windows_libraries packaging_check_finds_unix_words
                  packaging_check_runs_the_suites_on_its_program packaging_check_fails_each_platform
                  packaging_check_finds_the_readme_paths packaging_check_reads_every_line_of_the_zip
                  packaging_reproduce_fails_each_platform packaging_reproduce_fails_other_bytes
                  unicode_data_test call_errors)
# The suites that run the program that REPDIGIT_PROGRAM names, which packaging/check runs on each
# package's program, as end-to-end-suites.txt lists them.
set(every_end_to_end run_test)
set(windows_end_to_end wine_surroundings)
set(debian_end_to_end)
set(native_end_to_end)
# The suites that start the program, but for packaging/check's end-to-end suites: the seam's.
set(program_suites call_sweep)
set(windows_program_suites wine_surroundings_fails_the_wrong_program_on_its_answers)
# Tests that tests/CMakeLists.txt adds that are no suite: the one that says why there are none.
set(no_suites the_tests_are_off)

foreach(variable CTEST BUILD_DIR SOURCE_DIR)
  if(NOT ${variable})
    message(FATAL_ERROR "Set ${variable}: see the usage at the top of ${CMAKE_CURRENT_LIST_FILE}")
  endif()
endforeach()
set(problems "")

# The kind of build, as its cache has it: its platform preset names a Windows processor or a
# Debian architecture, and this machine's builds name neither.
file(STRINGS ${BUILD_DIR}/CMakeCache.txt platform REGEX "^REPDIGIT_(WINDOWS_CPU|DEBIAN_ARCH):")
if(platform MATCHES "^REPDIGIT_WINDOWS_CPU:[A-Z]+=.")
  set(kind windows)
elseif(platform MATCHES "^REPDIGIT_DEBIAN_ARCH:[A-Z]+=.")
  set(kind debian)
else()
  set(kind native)
endif()
set(required ${every_build} ${${kind}_builds})
set(end_to_end ${every_end_to_end} ${${kind}_end_to_end})

# The fixtures first: a check that lets them through would let the build's own faults through
# too. A fixture's own run (ON_THE_FIXTURE) reads its presets from the fixture.
if(NOT ON_THE_FIXTURE)
  foreach(case "armhf|lacks the required suite file_test;required suite call_sweep is disabled;end-to-end suites are not run_test;test preset armhf filters"
               "windows|call_sweep runs under wine without the lock wine_server")
    string(REPLACE "|" ";" case "${case}")
    list(POP_FRONT case name)
    set(fixture ${BUILD_DIR}/required_suites_fixture)
    if(WORK)
      set(fixture ${WORK})
    endif()
    file(REMOVE_RECURSE ${fixture})
    file(COPY ${CMAKE_CURRENT_LIST_DIR}/fixtures/required_suites/${name}/ DESTINATION ${fixture})
    execute_process(COMMAND ${CMAKE_COMMAND} -D CTEST=${CTEST} -D BUILD_DIR=${fixture}
                            -D SOURCE_DIR=${SOURCE_DIR} -D ON_THE_FIXTURE=1 -P ${CMAKE_CURRENT_LIST_FILE}
                    OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
    file(REMOVE_RECURSE ${fixture})
    string(REGEX REPLACE "[ \n]+" " " said "${out}")  # as the error's lines are wrapped
    set(caught 0)
    list(LENGTH case faults)
    foreach(expected IN LISTS case)
      string(FIND "${said}" "${expected}" at)
      if(at GREATER_EQUAL 0)
        math(EXPR caught "${caught} + 1")
      else()
        list(APPEND problems "On tests/fixtures/required_suites/${name}, nothing said \"${expected}\"")
      endif()
    endforeach()
    if(status EQUAL 0)
      list(APPEND problems "tests/fixtures/required_suites/${name} passed, though it holds faults to find")
    endif()
    message(STATUS "On tests/fixtures/required_suites/${name} (status ${status}), ${caught} of ${faults} faults found:\n${out}")
  endforeach()
  set(PRESETS ${SOURCE_DIR}/CMakePresets.json)

  # Every test that tests/CMakeLists.txt adds is pinned, so that no new suite goes unrequired.
  file(READ ${SOURCE_DIR}/tests/CMakeLists.txt lists)
  string(REGEX MATCHALL "(add_test\\(NAME|repdigit_test\\(|repdigit_run_test\\() *[a-z0-9_]+" added
               "${lists}")
  list(TRANSFORM added REPLACE "^[^ (]+\\((NAME)? *" "")
  foreach(test IN LISTS added)
    if(NOT test IN_LIST every_build AND NOT test IN_LIST windows_builds
       AND NOT test IN_LIST debian_builds AND NOT test IN_LIST native_builds
       AND NOT test IN_LIST no_suites)
      list(APPEND problems "tests/CMakeLists.txt adds ${test}, which no kind of build requires: pin it in ${CMAKE_CURRENT_LIST_FILE}")
    endif()
  endforeach()
  if(NOT added)
    list(APPEND problems "No test found in ${SOURCE_DIR}/tests/CMakeLists.txt")
  endif()
else()
  set(PRESETS ${BUILD_DIR}/CMakePresets.json)
endif()

execute_process(COMMAND ${CTEST} --test-dir ${BUILD_DIR} --show-only=json-v1
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest cannot list the tests of ${BUILD_DIR} (status ${status})")
endif()
set(registered "")
set(disabled "")
set(locked_to_wine "")
string(JSON count LENGTH "${listing}" tests)
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON name GET "${listing}" tests ${i} name)
    list(APPEND registered ${name})
    string(JSON properties ERROR_VARIABLE none LENGTH "${listing}" tests ${i} properties)
    if(NOT none AND properties GREATER 0)
      math(EXPR last_property "${properties} - 1")
      foreach(j RANGE ${last_property})
        string(JSON property GET "${listing}" tests ${i} properties ${j} name)
        string(JSON value GET "${listing}" tests ${i} properties ${j} value)
        if(property STREQUAL "DISABLED" AND value)
          list(APPEND disabled ${name})
        elseif(property STREQUAL "RESOURCE_LOCK")
          string(JSON locks ERROR_VARIABLE none LENGTH "${value}")
          if(NOT none AND locks GREATER 0)
            math(EXPR last_lock "${locks} - 1")
            foreach(k RANGE ${last_lock})
              string(JSON lock GET "${value}" ${k})
              if(lock STREQUAL "wine_server")
                list(APPEND locked_to_wine ${name})
              endif()
            endforeach()
          endif()
        endif()
      endforeach()
    endif()
  endforeach()
endif()

foreach(suite IN LISTS required)
  if(NOT suite IN_LIST registered)
    list(JOIN registered ", " tests)
    list(APPEND problems "This ${kind} build lacks the required suite ${suite}. Its tests: ${tests}")
  elseif(suite IN_LIST disabled)
    list(APPEND problems "The required suite ${suite} is disabled in this build")
  endif()
endforeach()

# Under wine, the suites that start the program take turns with its server.
if(kind STREQUAL "windows")
  foreach(suite IN LISTS end_to_end program_suites windows_program_suites)
    if(suite IN_LIST registered AND NOT suite IN_LIST locked_to_wine)
      list(APPEND problems "The suite ${suite} runs under wine without the lock wine_server, which every suite that starts the program holds")
    endif()
  endforeach()
endif()

file(STRINGS ${BUILD_DIR}/end-to-end-suites.txt listed)
if(NOT listed STREQUAL end_to_end)
  list(JOIN listed ", " listed)
  list(JOIN end_to_end ", " end_to_end)
  list(APPEND problems "The end-to-end suites are not ${end_to_end}, but: ${listed}")
endif()

# Whatever a filter keeps out, a test preset's run would not show it: none may filter.
file(READ ${PRESETS} presets)
string(JSON count LENGTH "${presets}" testPresets)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON filter ERROR_VARIABLE none GET "${presets}" testPresets ${i} filter)
  if(NOT none)
    string(JSON name GET "${presets}" testPresets ${i} name)
    string(REGEX REPLACE "[ \n]+" " " filter "${filter}")
    list(APPEND problems "The test preset ${name} filters its tests (${filter}): every preset runs every suite")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n" problems)
  message(FATAL_ERROR "${problems}")
endif()
list(JOIN required ", " required)
message(STATUS "This ${kind} build has every required suite (${required}), and no test preset filters")
