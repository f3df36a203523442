#ifndef VESKAPI_CERT_ISSUERDER_H
#define VESKAPI_CERT_ISSUERDER_H

// The issuer of a certificate as the trusted store of its family gives it (the key store's ca/
// folder, or the CA directory for the SSL family), as DER bytes only: for callers that need the
// issuer's bytes (an OCSP request, the answer cache's key) and none of its fields.

#include <veskapi/core/CertRaw.h>

#include <vector>

namespace veskapi::detail {

// Empty when the store holds no issuer of `cert`.
std::vector<unsigned char> issuerDerOf(const core::CCertRaw& cert);

}  // namespace veskapi::detail

#endif
