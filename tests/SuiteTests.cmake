# Included by CTest when it reads the tests (never by CMake): registers the tests of one program,
# each of which runs the cases of one GoogleTest suite, or of a few, in one process. The caller
# sets _program (the test program), _area (its folder, which names and labels the tests), _dir
# (where it runs), _cost (CTest's COST of each test, 0 for none) and _chunk: a suite of more cases
# than that runs as several tests of at most _chunk cases each, <area>.<suite>.1,
# <area>.<suite>.2 ..., so that no test of one process runs for long (under the sanitizers one
# suite of 184 cases took five and a half minutes on a busy machine, a third of CTest's time-out
# there). Suites of fewer cases that follow one another in the program share a test while they
# hold at most _chunk cases together, named by their suites joined with "+"
# (<area>.<suite>+<suite>+...): a program under the sanitizers takes about a second of processor
# time to start and end (the loader relocating the instrumented libraries, the shadow memory of
# their globals), more than most small suites take, and 290 of the 620 tests were such suites.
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

# The suites read but not yet registered, which share one test, and how many cases they hold.
set(_packed "")
set(_packed_cases 0)

function(_veskapi_register_packed)
  list(LENGTH _packed _count)
  if(_count EQUAL 0)
    return()
  endif()
  list(JOIN _packed "+" _names)
  set(_filter "")
  foreach(_suite IN LISTS _packed)
    list(APPEND _filter "${_suite}.*")
  endforeach()
  list(JOIN _filter ":" _filter)
  _veskapi_suite_test("${_area}.${_names}" "${_filter}")
  set(_packed "" PARENT_SCOPE)
  set(_packed_cases 0 PARENT_SCOPE)
endfunction()

# Registers the suite read last, with its cases: into the pack of small suites, or as tests of its
# own when it alone holds more than _chunk cases.
macro(_veskapi_suite_tests suite cases)
  if(NOT "${suite}" STREQUAL "")
    list(LENGTH ${cases} _count)
    if(NOT _chunk)
      _veskapi_suite_test("${_area}.${suite}" "${suite}.*")
    elseif(_count LESS_EQUAL _chunk)
      math(EXPR _together "${_packed_cases} + ${_count}")
      # The joined names stay short enough for CTest's lines, which it pads to the longest name.
      string(JOIN "+" _joined ${_packed} "${suite}")
      string(LENGTH "${_joined}" _length)
      if(_together GREATER _chunk OR (_packed AND _length GREATER 80))
        _veskapi_register_packed()
      endif()
      list(APPEND _packed "${suite}")
      math(EXPR _packed_cases "${_packed_cases} + ${_count}")
    else()
      _veskapi_register_packed()
      _veskapi_suite_parts("${suite}" "${${cases}}")
    endif()
  endif()
endmacro()

function(_veskapi_suite_parts suite cases)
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
    _veskapi_suite_tests("${_suite}" _cases)
    set(_suite "${CMAKE_MATCH_1}")
    set(_cases "")
  elseif(_line MATCHES "^  ([^ ]+)")
    list(APPEND _cases "${CMAKE_MATCH_1}")
  endif()
endforeach()
_veskapi_suite_tests("${_suite}" _cases)
_veskapi_register_packed()
