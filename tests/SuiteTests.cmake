# Included by CTest when it reads the tests (never by CMake): registers one test per GoogleTest
# suite of one program, which runs the suite's cases in one process. The caller sets _program
# (the test program), _area (its folder, which names and labels the tests), _dir (where it runs),
# _cost (CTest's COST of each test, 0 for none) and _chunk: a suite of more cases than that runs
# as several tests of at most _chunk cases each, <area>.<suite>.1, <area>.<suite>.2 ..., so that
# no test of one process runs for long (under the sanitizers one suite of 184 cases took five and
# a half minutes on a busy machine, a third of CTest's time-out there).
# Listing does no work (tests/ListingGuard.sh checks it), so it is cheap to do whenever CTest reads
# the tests; the time-out only ends a program that hangs.
execute_process(COMMAND "${_program}" --gtest_list_tests
  WORKING_DIRECTORY "${_dir}" OUTPUT_VARIABLE _listing RESULT_VARIABLE _status TIMEOUT 60)
if(NOT _status EQUAL 0)
  # A program that cannot list its cases fails as a test of its own, with its output.
  add_test("${_area}" "${_program}" --gtest_list_tests)
  set_tests_properties("${_area}" PROPERTIES WORKING_DIRECTORY "${_dir}" LABELS "${_area}")
  return()
endif()

function(_veskapi_suite_test name filter)
  add_test("${name}" "${_program}" "--gtest_filter=${filter}")
  set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY "${_dir}" LABELS "${_area}")
  if(_cost)
    set_tests_properties("${name}" PROPERTIES COST "${_cost}")
  endif()
endfunction()

# Registers the suite read last, with its cases.
function(_veskapi_suite_tests suite cases)
  if(suite STREQUAL "")
    return()
  endif()
  list(LENGTH cases _count)
  if(NOT _chunk OR _count LESS_EQUAL _chunk)
    _veskapi_suite_test("${_area}.${suite}" "${suite}.*")
    return()
  endif()
  set(_part 0)
  set(_filter "")
  set(_in 0)
  foreach(_case IN LISTS cases)
    if(_filter STREQUAL "")
      set(_filter "${suite}.${_case}")
    else()
      string(APPEND _filter ":${suite}.${_case}")
    endif()
    math(EXPR _in "${_in} + 1")
    if(_in EQUAL _chunk)
      math(EXPR _part "${_part} + 1")
      _veskapi_suite_test("${_area}.${suite}.${_part}" "${_filter}")
      set(_filter "")
      set(_in 0)
    endif()
  endforeach()
  if(NOT _filter STREQUAL "")
    math(EXPR _part "${_part} + 1")
    _veskapi_suite_test("${_area}.${suite}.${_part}" "${_filter}")
  endif()
endfunction()

# The printed parameters ("  # GetParam() = ...", "  # TypeParam = ...") go first: only the names
# count, and a printed value may hold anything.
string(REGEX REPLACE "  +#[^\n]*" "" _listing "${_listing}")
string(REPLACE "\n" ";" _lines "${_listing}")
set(_suite "")
set(_cases "")
foreach(_line IN LISTS _lines)
  # A suite's line is its name and a dot; its cases are indented.
  if(_line MATCHES "^([^ ]+)\\.$")
    _veskapi_suite_tests("${_suite}" "${_cases}")
    set(_suite "${CMAKE_MATCH_1}")
    set(_cases "")
  elseif(_line MATCHES "^  ([^ ]+)")
    list(APPEND _cases "${CMAKE_MATCH_1}")
  endif()
endforeach()
_veskapi_suite_tests("${_suite}" "${_cases}")
