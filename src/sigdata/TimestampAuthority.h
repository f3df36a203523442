#ifndef VESKAPI_SIGDATA_TIMESTAMPAUTHORITY_H
#define VESKAPI_SIGDATA_TIMESTAMPAUTHORITY_H

// The platform's authority rule for a timestamp token (CheckTimestampAuthority of
// vesk/timestamp.h: the certificate the token's signing-certificate attribute names, whose
// signature over the token verifies, timeStamping alone and critical, valid at genTime, chained to
// a trust anchor of the family's store), as a verification finding. Every place of the library
// that judges a token asks here.

#include <wx/string.h>

namespace veskapi::core {
class CPkcs7info;
}

namespace veskapi::detail {

// Findings of the rule.
constexpr int kTimestampNotVerified = static_cast<int>(0x80000001u);      // the token names no
                                                                          // certificate that signed it
constexpr int kTimestampNoAuthority = static_cast<int>(0x80000002u);      // no timestamping certificate
constexpr int kTimestampOutsideValidity = static_cast<int>(0x80004000u);  // not valid at genTime
constexpr int kTimestampUntrusted = static_cast<int>(0x80010000u);        // no trusted chain
// The token's signature is of a key or digest nothing here verifies, every other step holds: the
// integrity step's finding for a signature it could not judge, not a broken token.
constexpr int kTimestampNotJudged = static_cast<int>(0x80100000u);

// 0 when the token (or a timestamp response holding one) of `length` bytes keeps the rule in the
// family's store (`ssl`: the CA directory `caPath`; else the key store's ca/ folder), else one of
// the findings above.
int timestampAuthorityFinding(const unsigned char* token, unsigned int length, bool ssl,
                              const wxString& caPath);

// The same for a parsed signature in the record's family and store; 0 for a record that holds no
// timestamp token.
int timestampAuthorityFinding(const core::CPkcs7info& record);

}  // namespace veskapi::detail

#endif
