#include "cert/PlatformCalls.h"

#include "support/NextSymbol.h"

#include <atomic>

namespace {

std::atomic<int> g_oidDescriptions{0};
std::atomic<int> g_openSessions{0};
std::atomic<int> g_closeSessions{0};

}  // namespace

namespace certtest {

PlatformCalls platformCalls() {
  return {g_oidDescriptions.load(), g_openSessions.load(), g_closeSessions.load()};
}

}  // namespace certtest

// Default visibility: the program is built with hidden symbols, and only an exported definition
// is seen by the library's calls.
extern "C" __attribute__((visibility("default"))) const char* ASN1_getOIDDescr(const char* oid) {
  static const auto platform = testutil::nextSymbol<const char* (*)(const char*)>("ASN1_getOIDDescr");
  ++g_oidDescriptions;
  return platform(oid);
}

extern "C" __attribute__((visibility("default"))) void* OpenSignSession(int id) {
  static const auto platform = testutil::nextSymbol<void* (*)(int)>("OpenSignSession");
  ++g_openSessions;
  return platform(id);
}

extern "C" __attribute__((visibility("default"))) int CloseSignSession(void* session) {
  static const auto platform = testutil::nextSymbol<int (*)(void*)>("CloseSignSession");
  ++g_closeSessions;
  return platform(session);
}
