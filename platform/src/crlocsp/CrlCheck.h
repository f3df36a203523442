#ifndef VESK_CRLOCSP_CRLCHECK_H
#define VESK_CRLOCSP_CRLCHECK_H

// Judging a CRL for one certificate, shared by the CRL functions of both families.

#include "common/OsslPtr.h"
#include "crlocsp/IndexedCrl.h"
#include "crlocsp/RevocationDates.h"
#include "trust/TrustStore.h"

#include <vesk/platform.h>
#include <vesk/revocation.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

// Leeway for clocks that disagree, on every update window.
constexpr time_t kClockSkewSeconds = VESK_REV_CLOCK_SKEW_SECONDS;

// A certificate from DER bytes; nothing when they are not exactly one certificate.
X509Ptr parseCertificate(const unsigned char* der, size_t len);

// The size query and data call of CRL_getCRL and its SSL twin: with `buffer` NULL *length
// receives the CRL's length; else the CRL goes into `buffer` when it fits `capacity`.
int crlToCaller(const IndexedCrl* crl, unsigned char* buffer, int capacity, int* length);
// CRL_getCRLId and its SSL twin: the identity of `crl` into `id` (VESK_CRL_ID_LENGTH bytes), its
// length into *length.
int crlIdToCaller(const IndexedCrl* crl, unsigned char* id, int* length);

// The issuers of `cert` among `trusted` (name, key identifiers, and its key verifies the
// certificate), and the keys of those that may sign CRLs, each with its SubjectPublicKeyInfo.
struct CrlSigningKey {
  EVP_PKEY* key = nullptr;  // the issuer's, which the caller's `trusted` keeps alive
  std::string info;
};
struct CrlIssuers {
  bool found = false;
  std::vector<CrlSigningKey> keys;  // in the order of `trusted`
};
CrlIssuers crlIssuersOf(X509* cert, const std::vector<X509*>& trusted);
// One of `keys` verifies the CRL.
bool crlVerifiedBy(const IndexedCrl& crl, const std::vector<CrlSigningKey>& keys);

// Whether an issuer of `cert` among `trusted` was found, and whether one of them that may sign
// CRLs verifies the CRL.
struct CrlSigner {
  bool issuerFound = false;
  bool verified = false;
};
CrlSigner crlSignerOf(const IndexedCrl& crl, X509* cert, const std::vector<X509*>& trusted);

// The CRL's update window holds at `now`, with kClockSkewSeconds of leeway on either side.
bool crlCurrentAt(const IndexedCrl& crl, time_t now);

struct CrlFinding {
  int code = 0;                  // 0, or a VESK_REV_ mask
  vesk_time revocationTime = 0;  // with code 0: 0 not listed, else listed (-1: no usable time)
};

// Judges `crl` for `cert` at time `now`. `trusted` are certificates from trusted stores; the
// issuer is the one among them that issued `cert` (name, key identifiers, key usage, and its
// key verifies the certificate) and whose key verifies the CRL.
CrlFinding findCertInCrl(X509* cert, const IndexedCrl& crl, const std::vector<X509*>& trusted, time_t now);

// The dates of the entry that lists `cert` in `crl` (serial number; the CRL is the issuer's by
// name), when one does and its reason is not removeFromCRL. Nothing is judged.
std::optional<EntryDates> crlEntryDatesFor(const IndexedCrl& crl, X509* cert);

// CRL_FindCertInCrl and its SSL twin (vesk/revocation.h) on the family's trusted store.
int findCertInCrlCall(const unsigned char* der, int derLen, const unsigned char* crl, int crlLen,
                      vesk_time* revocationTime, const TrustStore& store);
// CRL_FindCertInStoreCrl and its SSL twin, `chosen` being the store's choice for `cert` (may be
// null) and `now` the time of that choice: VESK_REV_CRL_UNUSABLE unless its identity is `id`.
int findCertInStoreCrlCall(X509* cert, const IndexedCrlPtr& chosen, const unsigned char* id,
                           vesk_time* revocationTime, const TrustStore& store, time_t now);

}  // namespace vesk

#endif
