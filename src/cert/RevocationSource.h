#ifndef VESKAPI_CERT_REVOCATIONSOURCE_H
#define VESKAPI_CERT_REVOCATIONSOURCE_H

// Whether a CA certificate of a walked path has anywhere to be asked about its revocation under a
// revocation method. A signer's certificate is always checked (and a missing answer counts
// against it); a CA certificate without any source is left unjudged, as path validation without
// CRLs for it judges a path, while one whose source gives no usable answer counts against the
// signature like a signer's.

#include <veskapi/core/CertRaw.h>

#include <wx/string.h>

namespace veskapi::detail {

// Why `ca` has nothing to be checked against under `method`, "" when it has a source:
// - 1 (key store): a CRL of its issuer in the key store's crl/ folder (the CA directory for the
//   SSL family, `ssl`); a file there that does not parse may be that CRL, so it counts as one,
//   while a CRL in the issuer's name that the issuer did not sign does not;
// - 2, 4, 16, 32: a distribution point of its own (the address of 4, 16 and 32 is the signer's);
// - 8: a responder (`responder`, else its own access description) or a distribution point.
wxString missingRevocationSource(core::CCertRaw& ca, int method, const wxString& responder, bool ssl);

}  // namespace veskapi::detail

#endif
