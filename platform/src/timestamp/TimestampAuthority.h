#ifndef VESK_TIMESTAMP_TIMESTAMPAUTHORITY_H
#define VESK_TIMESTAMP_TIMESTAMPAUTHORITY_H

// The authority rule of vesk/timestamp.h (steps 1 to 5), written once: the RFC 3161 client judges
// the tokens it receives with it (signature timestamps while signing, document timestamps), and
// CheckTimestampAuthority(SSL) the tokens the library verifies.

#include "trust/TrustStore.h"

#include "common/OsslPtr.h"

#include <openssl/asn1.h>

#include <ctime>
#include <optional>

namespace vesk {

enum class AuthorityVerdict {
  Ok,
  Malformed,       // no signed TSTInfo, not one signer, or no genTime
  Signature,       // step 1 or 2
  NotAuthority,    // step 3
  NotValidAtTime,  // step 4
  Untrusted,       // step 5
  Unsupported,     // every step holds but 2, which cannot be judged: the token's signature is of a
                   // key or digest no check here verifies
};

// `token` is the token's DER (BER allowed), parsed once for every step through pkcs7/SignedData.h's
// values (so a token the caller asked about before costs no parse at all). Its signer's
// certificate is the one its SignerIdentifier names by RFC 5652's rules; its signature (step 2) is
// judged as every CMS signature of the platform (the check over the TSTInfo it carries, so EdDSA
// authorities too). A signature that cannot be judged is no verdict: the later steps still run,
// and the first that fails is the answer; only when all hold is it Unsupported. With `store` null,
// step 5 is left out (the caller anchors the authority itself). On Ok, `*signer` (when not null)
// receives the authority's certificate.
AuthorityVerdict judgeTimestampToken(const unsigned char* token, int tokenLen, const TrustStore* store,
                                     X509Ptr* signer);

// A TSTInfo's genTime as seconds since 1970 UTC (fractions dropped).
std::optional<time_t> timestampTime(const ASN1_GENERALIZEDTIME* t);

}  // namespace vesk

#endif
