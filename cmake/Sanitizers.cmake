# VESKAPI_SANITIZE=address,undefined instruments every target of the tree.
if(VESKAPI_SANITIZE)
  set(_san "-fsanitize=${VESKAPI_SANITIZE}" -fno-omit-frame-pointer)
  if(VESKAPI_SANITIZE MATCHES "undefined")
    list(APPEND _san -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${_san})
  add_link_options("-fsanitize=${VESKAPI_SANITIZE}")
endif()

# The fuzz build instruments the library, the platform and the fuzz targets for coverage
# (src/, platform/ and fuzz/ add these options); fuzz targets link the fuzzer runtime. The tests of
# the same build are left out: they gain nothing from coverage feedback, and its tables of
# addresses are relocated at every start of a test program, once per test case.
set(VESKAPI_FUZZ_COMPILE_OPTIONS "")
if(VESKAPI_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VESKAPI_BUILD_FUZZ needs clang (libFuzzer)")
  endif()
  set(VESKAPI_FUZZ_COMPILE_OPTIONS -fsanitize=fuzzer-no-link)
endif()
