#ifndef VESKAPI_TESTS_PROVIDER_PLATFORMCALLS_H
#define VESKAPI_TESTS_PROVIDER_PLATFORMCALLS_H

// The provider's calls into the platform's proxy, CA-store and raw key functions, recorded by
// this test program's own definitions of them, which stand in front of the platform's (the
// program's symbols come first when the library's calls are bound) and hand every call on
// unchanged.

#include <veskapi/core/VisibleSignatureElementRecord.h>

#include <string>
#include <vector>

namespace providertest {

// One line per call with its arguments: "SetProxy(http://h:1)",
// "SetProxySSL(1,h:1,user,password,agent)", "ResetProxy()", "ResetProxySSL()",
// "sslCleanUpCAStore()"; the raw key calls as "SignHashRawSSL(32,session,1,0)" (input length,
// session or "(null)", hash algorithm, padding; RSADecryptBlobSSL with 0 and the OAEP flag); a NULL
// text shows as "(null)". The remote steps as "SignPDFDocument_RidiDiz_Step1(" followed by their 24
// arguments, comma-separated, with the out-value pointer as "outValue" and the record array as
// "records" (or "(null)"), and "SignPDFDocument_RidiDiz_Step2(out,3,2,1,signature)".
class PlatformCallLog {
 public:
  PlatformCallLog();
  // The calls made since construction (or since the last take()), forgotten afterwards.
  std::vector<std::string> take();

 private:
  size_t m_start;
};

// The element records of the last Step-1 call, copied (as many as its count said).
std::vector<veskapi::core::VisibleSignatureElementRecord> lastRemoteRecords();

// While set, both remote steps record their call and then throw instead of handing it on.
void setRemoteStepsThrow(bool on);

}  // namespace providertest

#endif
