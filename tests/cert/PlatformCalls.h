#ifndef VESKAPI_TESTS_CERT_PLATFORMCALLS_H
#define VESKAPI_TESTS_CERT_PLATFORMCALLS_H

// Counts of the library's calls into the platform, taken by this test program's own definitions
// of the functions, which stand in front of the platform's (the program's symbols come first
// when the library's calls are bound) and hand every call on to the platform unchanged.

namespace certtest {

struct PlatformCalls {
  int oidDescriptions = 0;  // ASN1_getOIDDescr
  int openSessions = 0;     // OpenSignSession
  int closeSessions = 0;    // CloseSignSession
};

// The calls made so far by this process.
PlatformCalls platformCalls();

// The calls made between its construction and now.
class PlatformCallCount {
 public:
  PlatformCallCount() : m_start(platformCalls()) {}
  PlatformCalls since() const {
    const PlatformCalls now = platformCalls();
    return {now.oidDescriptions - m_start.oidDescriptions, now.openSessions - m_start.openSessions,
            now.closeSessions - m_start.closeSessions};
  }

 private:
  PlatformCalls m_start;
};

}  // namespace certtest

#endif
