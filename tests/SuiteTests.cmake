# Included by CTest when it reads the tests (never by CMake): registers one test per GoogleTest
# suite of one program, which runs the suite's cases in one process. The caller sets _program
# (the test program), _area (its folder, which names and labels the tests) and _dir (where it runs).
execute_process(COMMAND "${_program}" --gtest_list_tests
  WORKING_DIRECTORY "${_dir}" OUTPUT_VARIABLE _listing RESULT_VARIABLE _status TIMEOUT 60)
if(NOT _status EQUAL 0)
  # A program that cannot list its cases fails as a test of its own, with its output.
  add_test("${_area}" "${_program}" --gtest_list_tests)
  set_tests_properties("${_area}" PROPERTIES WORKING_DIRECTORY "${_dir}" LABELS "${_area}")
  return()
endif()
string(REPLACE "\n" ";" _lines "${_listing}")
foreach(_line IN LISTS _lines)
  # A suite's line is its name and a dot, then perhaps "  # TypeParam = ..."; its cases are indented.
  if(_line MATCHES "^([^ ]+)\\.( +#.*)?$")
    set(_name "${_area}.${CMAKE_MATCH_1}")
    add_test("${_name}" "${_program}" "--gtest_filter=${CMAKE_MATCH_1}.*")
    set_tests_properties("${_name}" PROPERTIES WORKING_DIRECTORY "${_dir}" LABELS "${_area}")
  endif()
endforeach()
