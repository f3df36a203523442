#ifndef VESKAPI_TESTS_SUPPORT_CERTOBJECTS_H
#define VESKAPI_TESTS_SUPPORT_CERTOBJECTS_H

// Certificate objects of the library made from DER bytes, for the tests that judge one.

#include <veskapi/core/CertRaw.h>

#include <memory>
#include <string>

namespace testutil {

// `kind` is CCertRaw::CERT or CCertRaw::ATTRIBUTE.
std::unique_ptr<veskapi::core::CCertRaw> certFromDer(std::string der,
                                                     int kind = veskapi::core::CCertRaw::CERT);
// The certificate `name` of the test PKI (TestPki.h): "signer" reads signer.der.
std::unique_ptr<veskapi::core::CCertRaw> pkiCert(const std::string& name,
                                                 int kind = veskapi::core::CCertRaw::CERT);

}  // namespace testutil

#endif
