#ifndef VESKAPI_CERT_CARRIEDOCSP_H
#define VESKAPI_CERT_CARRIEDOCSP_H

// OCSP answers that a signature carries (the OCSP answers of its CMS's CRL set, as CAdES-LT and
// PAdES-LT signers embed them), taken as the answer of the OCSP step when one counts: under the
// rules of an answer fetched from a responder (the certificate's CertID, signed by its issuer from
// the family's trusted store or by a responder that issuer certified for OCSP signing, its window
// holding now), judged by the platform (CRL_FindCertInOCSP). A carried answer that does not count
// is passed over, never held against the signature: the step then asks as it would without it.

#include <veskapi/core/CertRaw.h>

#include <wx/datetime.h>

#include <optional>
#include <string>
#include <vector>

namespace veskapi::detail {

// The answer for `cert` of the first of `answers` (DER OCSPResponses) that counts: 0, or
// 0x80000004 with the revocation time in `*revoked` (unset when the answer has no usable time);
// the answer becomes `cert`'s revocation record (an OCSP record without responder address).
// Nothing when none counts, `cert` and `*revoked` left alone.
std::optional<int> carriedOcspAnswer(core::CCertRaw& cert, const std::vector<std::string>& answers,
                                     wxDateTime* revoked);

}  // namespace veskapi::detail

#endif
