#ifndef VESKAPI_TESTS_SUPPORT_NEXTSYMBOL_H
#define VESKAPI_TESTS_SUPPORT_NEXTSYMBOL_H

// For test programs that stand in front of platform functions with definitions of their own (the
// program's symbols come first when the library's calls are bound): the platform's definition,
// the next one after the program's in the lookup order. Aborts when there is none.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace testutil {

template <typename F>
F nextSymbol(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (!symbol) {
    std::fprintf(stderr, "no platform function %s behind the test's stand-in\n", name);
    std::abort();
  }
  return reinterpret_cast<F>(symbol);
}

}  // namespace testutil

#endif
