#include "provider/PlatformCalls.h"

#include "support/NextSymbol.h"

#include <mutex>

namespace {

std::mutex g_mutex;
std::vector<std::string> g_calls;

void record(std::string call) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_calls.push_back(std::move(call));
}

std::string text(const char* s) { return s ? s : "(null)"; }

}  // namespace

namespace providertest {

PlatformCallLog::PlatformCallLog() {
  std::lock_guard<std::mutex> lock(g_mutex);
  m_start = g_calls.size();
}

std::vector<std::string> PlatformCallLog::take() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<std::string> calls(g_calls.begin() + static_cast<std::ptrdiff_t>(m_start), g_calls.end());
  m_start = g_calls.size();
  return calls;
}

}  // namespace providertest

// Default visibility: the program is built with hidden symbols, and only an exported definition
// is seen by the library's calls.
#define VESK_TEST_EXPORT extern "C" __attribute__((visibility("default")))

VESK_TEST_EXPORT int SetProxy(const char* url) {
  static const auto platform = testutil::nextSymbol<int (*)(const char*)>("SetProxy");
  record("SetProxy(" + text(url) + ")");
  return platform(url);
}

VESK_TEST_EXPORT int SetProxySSL(int activated, const char* url, const char* user, const char* password,
                                 const char* userAgent) {
  static const auto platform =
      testutil::nextSymbol<int (*)(int, const char*, const char*, const char*, const char*)>("SetProxySSL");
  record("SetProxySSL(" + std::to_string(activated) + "," + text(url) + "," + text(user) + "," +
         text(password) + "," + text(userAgent) + ")");
  return platform(activated, url, user, password, userAgent);
}

VESK_TEST_EXPORT int ResetProxy(void) {
  static const auto platform = testutil::nextSymbol<int (*)()>("ResetProxy");
  record("ResetProxy()");
  return platform();
}

VESK_TEST_EXPORT int ResetProxySSL(void) {
  static const auto platform = testutil::nextSymbol<int (*)()>("ResetProxySSL");
  record("ResetProxySSL()");
  return platform();
}

VESK_TEST_EXPORT int sslCleanUpCAStore(void) {
  static const auto platform = testutil::nextSymbol<int (*)()>("sslCleanUpCAStore");
  record("sslCleanUpCAStore()");
  return platform();
}

namespace {

std::string rawCall(const char* name, unsigned int length, void* session, int algo, int flag) {
  return std::string(name) + "(" + std::to_string(length) + "," + (session ? "session" : "(null)") + "," +
         std::to_string(algo) + "," + std::to_string(flag) + ")";
}

using RawSign = int (*)(const unsigned char*, unsigned int, unsigned char*, unsigned int*, void*, void*, int,
                        int);

}  // namespace

VESK_TEST_EXPORT int SignHashRawSSL(const unsigned char* input, unsigned int inputLength,
                                    unsigned char* output, unsigned int* outputLength, void* x509,
                                    void* session, int hashAlgo, int padding) {
  static const auto platform = testutil::nextSymbol<RawSign>("SignHashRawSSL");
  record(rawCall("SignHashRawSSL", inputLength, session, hashAlgo, padding));
  return platform(input, inputLength, output, outputLength, x509, session, hashAlgo, padding);
}

VESK_TEST_EXPORT int SignDataRawSSL(const unsigned char* input, unsigned int inputLength,
                                    unsigned char* output, unsigned int* outputLength, void* x509,
                                    void* session, int hashAlgo, int padding) {
  static const auto platform = testutil::nextSymbol<RawSign>("SignDataRawSSL");
  record(rawCall("SignDataRawSSL", inputLength, session, hashAlgo, padding));
  return platform(input, inputLength, output, outputLength, x509, session, hashAlgo, padding);
}

VESK_TEST_EXPORT int RSADecryptBlobSSL(const unsigned char* input, unsigned int inputLength,
                                       unsigned char* output, unsigned int* outputLength, void* x509,
                                       void* session, int oaep) {
  static const auto platform =
      testutil::nextSymbol<int (*)(const unsigned char*, unsigned int, unsigned char*, unsigned int*, void*,
                                   void*, int)>("RSADecryptBlobSSL");
  record(rawCall("RSADecryptBlobSSL", inputLength, session, 0, oaep));
  return platform(input, inputLength, output, outputLength, x509, session, oaep);
}
