#ifndef VESK_CRLOCSP_REVOCATIONDATES_H
#define VESK_CRLOCSP_REVOCATIONDATES_H

// The dates of one revocation entry, of a CRL or of an OCSP SingleResponse, and the time from
// which a revocation counts.

#include <vesk/platform.h>

#include <openssl/ocsp.h>
#include <openssl/x509.h>

#include <optional>

namespace vesk {

struct EntryDates {
  vesk_time revocation = VESK_TIME_ABSENT;  // the entry's revocation date
  vesk_time invalidity = VESK_TIME_ABSENT;  // its invalidityDate extension; absent without one
};

// The revocation date and invalidityDate of a CRL entry (the extension of RFC 5280 5.3.2) or of
// an OCSP SingleResponse (whose singleExtensions may carry CRL entry extensions, RFC 6960 4.4).
// An extension that does not parse counts as absent.
EntryDates crlEntryDates(const X509_REVOKED* entry);
// Nothing when the SingleResponse does not say "revoked".
std::optional<EntryDates> ocspEntryDates(OCSP_SINGLERESP* single);

// The time a revocation counts from: the invalidity date where it lies before the revocation
// date (the key was known or suspected to be compromised from then on, so signatures made after
// it are not the holder's alone), else the revocation date. A revocation without a usable date
// stays without one (VESK_TIME_ABSENT), and 0 (1970-01-01, which callers read as "not revoked")
// becomes VESK_TIME_ABSENT.
vesk_time revokedFrom(const EntryDates& dates);

// The SingleResponse for `cert` in an OCSP response (matched by serial number and the hash of
// the issuer's name, with the hash the CertID names), when the answer lists it as revoked.
// Nothing is judged: neither signature, issuer nor update window. (A CRL's entry:
// crlEntryDatesFor of crlocsp/CrlCheck.h.)
std::optional<EntryDates> ocspEntryDatesFor(OCSP_BASICRESP* basic, X509* cert);

}  // namespace vesk

#endif
