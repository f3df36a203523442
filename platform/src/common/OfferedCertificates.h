#ifndef VESK_COMMON_OFFEREDCERTIFICATES_H
#define VESK_COMMON_OFFEREDCERTIFICATES_H

// Certificates that one call has parsed, offered to the same thread's next questions about the
// same bytes. Parsing a certificate decodes its public key, which costs OpenSSL 3.0 a search of
// its providers' decoders, far more than the rest of the certificate. Parsing a SignedData decodes
// every certificate of its set, and the library then makes a certificate object of each, asking
// about its bytes: taking the parse from here spares a second decode of every key.
//
// Per thread, without a lock: each offer replaces the thread's previous one, so a thread holds
// the parses of one set at most, and a certificate taken leaves the offer.

#include "common/OsslPtr.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk {

// Offers each certificate (already parsed, with its extensions cached) under the DER it was
// encoded to; a second certificate of the same DER is dropped.
void offerCertificates(std::vector<std::pair<std::string, X509Ptr>> certificates);

// The offered certificate of exactly these bytes, taken out of the offer; empty when there is none.
X509Ptr takeOfferedCertificate(std::string_view der);

}  // namespace vesk

#endif
