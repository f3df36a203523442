/*
 * Turns DER bytes into a CCertRaw of the given kind, either from a string given directly or from
 * the DER that pkiDer returns for a named test certificate.
 */
#include "support/CertObjects.h"

#include "support/TestPki.h"

namespace testutil {

std::unique_ptr<veskapi::core::CCertRaw> certFromDer(std::string der, int kind) {
  return std::make_unique<veskapi::core::CCertRaw>(reinterpret_cast<unsigned char*>(der.data()),
                                                   static_cast<long>(der.size()), kind);
}

std::unique_ptr<veskapi::core::CCertRaw> pkiCert(const std::string& name, int kind) {
  return certFromDer(pkiDer(name), kind);
}

}  // namespace testutil
