#include "cert/PlatformCalls.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<int> g_oidDescriptions{0};
std::atomic<int> g_openSessions{0};
std::atomic<int> g_closeSessions{0};

// The platform's own definition: the next one after this program's in the lookup order.
template <typename F>
F next(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (!symbol) {
    std::fprintf(stderr, "no platform function %s behind the test's counter\n", name);
    std::abort();
  }
  return reinterpret_cast<F>(symbol);
}

}  // namespace

namespace certtest {

PlatformCalls platformCalls() {
  return {g_oidDescriptions.load(), g_openSessions.load(), g_closeSessions.load()};
}

}  // namespace certtest

// Default visibility: the program is built with hidden symbols, and only an exported definition
// is seen by the library's calls.
extern "C" __attribute__((visibility("default"))) const char* ASN1_getOIDDescr(const char* oid) {
  static const auto platform = next<const char* (*)(const char*)>("ASN1_getOIDDescr");
  ++g_oidDescriptions;
  return platform(oid);
}

extern "C" __attribute__((visibility("default"))) void* OpenSignSession(int id) {
  static const auto platform = next<void* (*)(int)>("OpenSignSession");
  ++g_openSessions;
  return platform(id);
}

extern "C" __attribute__((visibility("default"))) int CloseSignSession(void* session) {
  static const auto platform = next<int (*)(void*)>("CloseSignSession");
  ++g_closeSessions;
  return platform(session);
}
