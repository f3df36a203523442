/*
 * Opens a shared object and tells a loader failure caused by lack of memory, which LazyLibrary
 * retries, from a lasting fault of the library.
 */
#include "common/LazyLibrary.h"

namespace vesk {

void* openLibrary(const std::string& library, std::string& error) {
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    error = why ? why : "cannot be opened";
  }
  return handle;
}

bool lackOfMemory(const std::string& error) {
  return error.find("Cannot allocate memory") != std::string::npos ||
         error.find("cannot allocate memory") != std::string::npos;
}

}  // namespace vesk
