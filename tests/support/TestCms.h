#ifndef VESKAPI_TESTS_SUPPORT_TESTCMS_H
#define VESKAPI_TESTS_SUPPORT_TESTCMS_H

// Enveloped-data tests: the openssl cms tool as the independent peer, and a test key store that
// the platform finds through VESKAPI_KEYSTORE. Names are those of the test PKI ("crypt-anna"
// reads crypt-anna.pem and crypt-anna.key).

#include "support/TestKeyStore.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace testutil {

// A TestKeyStore that VESKAPI_KEYSTORE names while it lives.
class ActiveKeyStore : public TestKeyStore {
 public:
  ActiveKeyStore() : m_env("VESKAPI_KEYSTORE", root().c_str()) {}

 private:
  ScopedEnv m_env;
};

// The key file of certificate and key `name` with `password` (empty: none).
Pkcs12Spec keyFileOf(const std::string& name, const std::string& password = "", mode_t mode = 0600);

// `openssl cms -encrypt` of `content` for the certificates, with `options` (cipher, -stream ...);
// the DER. Empty when openssl fails.
std::string opensslEncrypt(const std::string& content, const std::vector<std::string>& certs,
                           const std::vector<std::string>& options = {"-aes-256-cbc"});
// `openssl cms -decrypt` with certificate `cert` and its key `key`; *ok tells whether it worked.
std::string opensslDecrypt(const std::string& der, const std::string& cert, const std::string& key,
                           bool* ok = nullptr);
// `openssl cms -cmsout -print` of a DER message.
std::string opensslPrint(const std::string& der);
// Whether `openssl cms -verify` accepts the detached DER signature in file `signature` over the
// file `content`, with the anchors of `caFile` and any purpose; a failed expectation shows what
// openssl said.
bool opensslVerifiesDetached(const std::string& signature, const std::string& content,
                             const std::string& caFile);

// Byte strings compared without printing them: a failure names the sizes and the first difference.
::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected);

// The signed-data inputs of tests/pki/make-cms.sh, made once over the test PKI and kept in the
// build tree like the PKI ("detached.p7s", "token.tst", ...; the script lists them).
const std::string& cmsDir();
std::string cmsPath(const std::string& name);
std::string cmsFile(const std::string& name);
// A NAME.time file of the inputs: seconds since 1970 as openssl printed the time.
long long cmsTime(const std::string& name);

}  // namespace testutil

#endif
