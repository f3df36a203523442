#ifndef VESKAPI_TESTS_PROVIDER_PROVIDERTESTUTIL_H
#define VESKAPI_TESTS_PROVIDER_PROVIDERTESTUTIL_H

#include <veskapi/Msg.h>
#include <veskapi/core/CertRaw.h>

#include "support/Language.h"
#include "support/TestPki.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace providertest {

// The message language for the lifetime of the object: 0 German, 1 English.
using Language = testutil::Language;

// A text's bytes as the raw-key records take them, and a record's bytes as a text ("" for none).
inline unsigned char* rawBytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }
inline std::string heldBytes(const unsigned char* data, uint32_t size) {
  return data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
}

// A certificate of the test PKI ("signer", "signer-ec", "expired", ...).
inline std::unique_ptr<veskapi::core::CCertRaw> pkiCert(const std::string& name) {
  std::string der = testutil::pkiDer(name);
  return std::make_unique<veskapi::core::CCertRaw>(reinterpret_cast<unsigned char*>(der.data()),
                                                   static_cast<long>(der.size()),
                                                   veskapi::core::CCertRaw::CERT);
}

// The SHA-1 fingerprint of a certificate of the test PKI as openssl prints it, without colons.
inline std::string sha1Fingerprint(const std::string& name) {
  std::string s = testutil::opensslX509Field(name, {"-fingerprint", "-sha1"});
  s.erase(std::remove(s.begin(), s.end(), ':'), s.end());
  return s;
}

}  // namespace providertest

#endif
