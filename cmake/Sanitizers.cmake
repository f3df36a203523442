# VESKAPI_SANITIZE=address,undefined instruments every target of the tree.
if(VESKAPI_SANITIZE)
  set(_san "-fsanitize=${VESKAPI_SANITIZE}" -fno-omit-frame-pointer)
  if(VESKAPI_SANITIZE MATCHES "undefined")
    list(APPEND _san -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${_san})
  add_link_options("-fsanitize=${VESKAPI_SANITIZE}")
endif()

# The fuzz build instruments the library for coverage; fuzz targets link the fuzzer runtime.
if(VESKAPI_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VESKAPI_BUILD_FUZZ needs clang (libFuzzer)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
