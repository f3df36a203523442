/*
 * Puts exported C definitions in front of the platform's proxy, CA-store, raw key and
 * remote-signing functions. Each wrapper gets the next definition of its own name through
 * testutil::nextSymbol once, into a function-local static. It then appends a text line describing
 * its arguments to one process-wide list and forwards the arguments, returning the platform's
 * result. PlatformCallLog reads that list by position, so take() returns only the lines added
 * since construction or since the previous take(). The Step-1 wrapper also copies its element
 * records for lastRemoteRecords(), and setRemoteStepsThrow() makes both remote steps throw after
 * recording instead of forwarding.
 */
#include "provider/PlatformCalls.h"

#include "support/NextSymbol.h"

#include <vesk/signing.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace {

// Guards both g_calls and g_records; every reader and writer of either takes it, including the
// Step-1 wrapper while it copies records.
std::mutex g_mutex;
// Only ever appended to and never cleared, so a log can address its share by index; lines from
// earlier tests stay in front of it.
std::vector<std::string> g_calls;

// Takes the line by value and moves it in, so the lock is held only for the push_back.
void record(std::string call) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_calls.push_back(std::move(call));
}

// Building a std::string from a null pointer is undefined, so null arguments become the literal
// "(null)" seen in the log lines.
std::string text(const char* s) { return s ? s : "(null)"; }

}  // namespace

namespace providertest {

// Snapshots the list length, so calls made before this log existed are never returned by take().
PlatformCallLog::PlatformCallLog() {
  std::lock_guard<std::mutex> lock(g_mutex);
  m_start = g_calls.size();
}

std::vector<std::string> PlatformCallLog::take() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // m_start cannot exceed the size because the list only grows; the cast is needed for iterator
  // arithmetic.
  std::vector<std::string> calls(g_calls.begin() + static_cast<std::ptrdiff_t>(m_start), g_calls.end());
  m_start = g_calls.size();
  return calls;
}

}  // namespace providertest

// Default visibility: the program is built with hidden symbols, and only an exported definition
// is seen by the library's calls.
#define VESK_TEST_EXPORT extern "C" __attribute__((visibility("default")))

// The static is initialised once, even with concurrent first calls. The call is recorded before
// forwarding, so it appears in the log whatever the platform returns.
VESK_TEST_EXPORT int SetProxy(const char* url) {
  static const auto platform = testutil::nextSymbol<int (*)(const char*)>("SetProxy");
  record("SetProxy(" + text(url) + ")");
  return platform(url);
}

// The fields are logged in parameter order, with the int flag as a number and every text, the
// password included, as given or "(null)".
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

// Logs only the input length and whether a session was passed, never the bytes or pointers. For
// example, ("SignHashRawSSL", 32, non-null, 1, 0) gives "SignHashRawSSL(32,session,1,0)".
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
  // Decryption takes no hash algorithm, so 0 fills that slot and the OAEP flag goes in the last
  // one.
  record(rawCall("RSADecryptBlobSSL", inputLength, session, 0, oaep));
  return platform(input, inputLength, output, outputLength, x509, session, oaep);
}

namespace {

// Holds copies of the records passed to the most recent Step-1 call; each call overwrites them.
std::vector<veskapi::core::VisibleSignatureElementRecord> g_records;
// Atomic because the tests set it while the wrappers read it without taking g_mutex.
std::atomic<bool> g_remoteThrows{false};

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  // Adds a comma before a part only once out is non-empty. For example, {"a","b","c"} becomes
  // "a,b,c".
  for (const std::string& p : parts) out += (out.empty() ? "" : ",") + p;
  return out;
}

}  // namespace

namespace providertest {

// Returns a copy taken under the lock, so the caller's vector is unaffected by later Step-1 calls.
std::vector<veskapi::core::VisibleSignatureElementRecord> lastRemoteRecords() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_records;
}

// A plain atomic store; it affects the next remote-step call, and any call already past its check
// forwards as usual.
void setRemoteStepsThrow(bool on) { g_remoteThrows = on; }

}  // namespace providertest

VESK_TEST_EXPORT int SignPDFDocument_RidiDiz_Step1(const char* input, const char* output, int page,
                                                   int anchor, int x, int y, int width, int height, int a9,
                                                   int a10, const char* reason, const char* location,
                                                   const char* signerName, const char* signingDate, int a15,
                                                   uint32_t hash, uint32_t* capacity, const void* elements,
                                                   int elementCount, int showAdobeLayer, int backgroundFlag,
                                                   const char* backgroundText, int lockAction, int a24) {
  // decltype of this very function makes the looked-up pointer's type match the exported signature
  // exactly.
  static const auto platform =
      testutil::nextSymbol<decltype(&SignPDFDocument_RidiDiz_Step1)>("SignPDFDocument_RidiDiz_Step1");
  using std::to_string;
  {
    // The records are copied before the call is recorded and before any throw, so
    // lastRemoteRecords() also reflects a call that then throws.
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto* records = static_cast<const veskapi::core::VisibleSignatureElementRecord*>(elements);
    // A null array or a count of zero or less leaves an empty vector; otherwise exactly
    // elementCount records are read from the caller's array.
    g_records.assign(records, records + (records && elementCount > 0 ? elementCount : 0));
  }
  // All 24 arguments in order; the capacity and elements pointers are shown only as present or
  // "(null)".
  record("SignPDFDocument_RidiDiz_Step1(" +
         joined({text(input),
                 text(output),
                 to_string(page),
                 to_string(anchor),
                 to_string(x),
                 to_string(y),
                 to_string(width),
                 to_string(height),
                 to_string(a9),
                 to_string(a10),
                 text(reason),
                 text(location),
                 text(signerName),
                 text(signingDate),
                 to_string(a15),
                 to_string(hash),
                 capacity ? "outValue" : "(null)",
                 elements ? "records" : "(null)",
                 to_string(elementCount),
                 to_string(showAdobeLayer),
                 to_string(backgroundFlag),
                 text(backgroundText),
                 to_string(lockAction),
                 to_string(a24)}) +
         ")");
  // Throws after recording and copying, so the platform function is not reached and the caller
  // sees the exception.
  if (g_remoteThrows) throw std::runtime_error("stand-in failure");
  return platform(input, output, page, anchor, x, y, width, height, a9, a10, reason, location, signerName,
                  signingDate, a15, hash, capacity, elements, elementCount, showAdobeLayer, backgroundFlag,
                  backgroundText, lockAction, a24);
}

VESK_TEST_EXPORT int SignPDFDocument_RidiDiz_Step2(const char* output, uint32_t cmsLength, uint32_t capacity,
                                                   uint32_t hash, const char* signature) {
  static const auto platform =
      testutil::nextSymbol<decltype(&SignPDFDocument_RidiDiz_Step2)>("SignPDFDocument_RidiDiz_Step2");
  // Logged as five fields, for example "SignPDFDocument_RidiDiz_Step2(out,3,2,1,signature)",
  // before the throw check.
  record("SignPDFDocument_RidiDiz_Step2(" +
         joined({text(output), std::to_string(cmsLength), std::to_string(capacity), std::to_string(hash),
                 text(signature)}) +
         ")");
  if (g_remoteThrows) throw std::runtime_error("stand-in failure");
  return platform(output, cmsLength, capacity, hash, signature);
}
