#include "crlocsp/CrlCheck.h"

#include "crlocsp/KnownCrls.h"

#include <vesk/revocation.h>

#include <openssl/x509v3.h>

#include <cstring>

namespace vesk {
namespace {

// Extensions of a CRL that may be critical here: anything else critical makes the CRL unusable.
// A delta CRL indicator is processed by refusing the CRL: a delta alone is not complete. The CRL
// number is processed too, but RFC 5280 5.2.3 has it non-critical, so a critical one marks a CRL
// that keeps to no known profile (openssl refuses it as an unhandled critical CRL extension).
bool criticalCrlExtensionAllowed(int nid) {
  return nid == NID_issuing_distribution_point || nid == NID_authority_key_identifier || nid == NID_delta_crl;
}

// One name of `a` is one of `b`: full names compare as general names, a name relative to the
// CRL issuer (made whole by DIST_POINT_set_dpname) as a directory name.
bool sameDistributionPoint(DIST_POINT_NAME* a, DIST_POINT_NAME* b) {
  if (a->type == 1 && b->type == 1) return a->dpname && b->dpname && X509_NAME_cmp(a->dpname, b->dpname) == 0;
  if (a->type == 1 || b->type == 1) {
    const X509_NAME* whole = a->type == 1 ? a->dpname : b->dpname;
    GENERAL_NAMES* names = a->type == 1 ? b->name.fullname : a->name.fullname;
    if (!whole) return false;
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
      const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
      if (name->type == GEN_DIRNAME && X509_NAME_cmp(whole, name->d.directoryName) == 0) return true;
    }
    return false;
  }
  for (int i = 0; i < sk_GENERAL_NAME_num(a->name.fullname); ++i)
    for (int j = 0; j < sk_GENERAL_NAME_num(b->name.fullname); ++j)
      if (GENERAL_NAME_cmp(sk_GENERAL_NAME_value(a->name.fullname, i),
                           sk_GENERAL_NAME_value(b->name.fullname, j)) == 0)
        return true;
  return false;
}

// A CRL that names its distribution point speaks only for certificates that name that point.
bool coversDistributionPoint(const IndexedCrl& crl, ISSUING_DIST_POINT* idp, X509* cert) {
  if (!idp->distpoint) return true;
  CrlDistPointsPtr points(
      static_cast<CRL_DIST_POINTS*>(X509_get_ext_d2i(cert, NID_crl_distribution_points, nullptr, nullptr)));
  if (!points || !DIST_POINT_set_dpname(idp->distpoint, crl.issuer())) return false;
  for (int i = 0; i < sk_DIST_POINT_num(points.get()); ++i) {
    DIST_POINT* point = sk_DIST_POINT_value(points.get(), i);
    // A point with its own CRL issuer names another issuer's (indirect) CRL.
    if (!point->distpoint || point->CRLissuer) continue;
    if (!DIST_POINT_set_dpname(point->distpoint, X509_get_issuer_name(cert))) continue;
    if (sameDistributionPoint(point->distpoint, idp->distpoint)) return true;
  }
  return false;
}

// What a CRL can say about one certificate.
enum class CrlScope {
  Complete,      // listed or not, it answers
  ListingsOnly,  // limited to some reasons: a listing counts, an absence says nothing
  None,          // nothing: it is no CRL for this certificate
};

CrlScope scopeFor(const IndexedCrl& crl, X509* cert) {
  const STACK_OF(X509_EXTENSION)* extensions = crl.extensions();
  bool delta = false;
  for (int i = 0; i < sk_X509_EXTENSION_num(extensions); ++i) {
    X509_EXTENSION* ext = sk_X509_EXTENSION_value(extensions, i);
    const int nid = OBJ_obj2nid(X509_EXTENSION_get_object(ext));
    if (X509_EXTENSION_get_critical(ext) && !criticalCrlExtensionAllowed(nid)) return CrlScope::None;
    if (nid == NID_delta_crl) delta = true;
  }
  if (delta) return CrlScope::None;
  // Certificate issuer entries (an indirect CRL) are never processed, critical or not; of the
  // other entry extensions only a reason code and an invalidity date may be critical.
  if (!crl.entriesUsable()) return CrlScope::None;
  int critical = 0;
  IssuingDistPointPtr idp(static_cast<ISSUING_DIST_POINT*>(
      X509V3_get_d2i(extensions, NID_issuing_distribution_point, &critical, nullptr)));
  // -1: absent; -2: present more than once; else unparsable
  if (!idp) return critical == -1 ? CrlScope::Complete : CrlScope::None;
  if (idp->indirectCRL || idp->onlyattr) return CrlScope::None;
  const bool isCa = X509_check_ca(cert) != 0;
  if ((idp->onlyuser && isCa) || (idp->onlyCA && !isCa)) return CrlScope::None;
  if (!coversDistributionPoint(crl, idp.get(), cert)) return CrlScope::None;
  return idp->onlysomereasons ? CrlScope::ListingsOnly : CrlScope::Complete;
}

bool issued(X509* issuer, X509* cert) {
  EVP_PKEY* key = X509_get0_pubkey(issuer);
  return key && X509_check_issued(issuer, cert) == X509_V_OK && X509_verify(cert, key) == 1;
}

bool maySignCrls(X509* issuer) {
  if (!(X509_get_extension_flags(issuer) & EXFLAG_KUSAGE)) return true;
  return (X509_get_key_usage(issuer) & KU_CRL_SIGN) != 0;
}

}  // namespace

X509Ptr parseCertificate(const unsigned char* der, size_t len) {
  if (!der || len == 0 || len > static_cast<size_t>(INT32_MAX)) return nullptr;
  const unsigned char* p = der;
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(len)));
  if (!cert || p != der + len) return nullptr;
  return cert;
}

int crlToCaller(const IndexedCrl* crl, unsigned char* buffer, int capacity, int* length) {
  *length = 0;
  if (!crl || crl->der().empty() || crl->der().size() > static_cast<size_t>(INT32_MAX))
    return VESK_REV_CRL_UNUSABLE;
  if (buffer) {
    if (capacity < 0 || crl->der().size() > static_cast<size_t>(capacity)) return VESK_REV_CRL_UNUSABLE;
    std::memcpy(buffer, crl->der().data(), crl->der().size());
  }
  *length = static_cast<int>(crl->der().size());
  return 0;
}

int crlIdToCaller(const IndexedCrl* crl, unsigned char* id, int* length) {
  *length = 0;
  if (!id || !crl || crl->der().empty() || crl->der().size() > static_cast<size_t>(INT32_MAX))
    return VESK_REV_CRL_UNUSABLE;
  const std::optional<Sha256Digest>& digest = crl->digest();
  if (!digest) return VESK_REV_CRL_UNUSABLE;
  static_assert(std::tuple_size<Sha256Digest>::value == VESK_CRL_ID_LENGTH, "an identity is a SHA-256");
  std::memcpy(id, digest->data(), digest->size());
  *length = static_cast<int>(crl->der().size());
  return 0;
}

CrlIssuers crlIssuersOf(X509* cert, const std::vector<X509*>& trusted) {
  CrlIssuers issuers;
  for (X509* candidate : trusted) {
    if (!candidate || !issued(candidate, cert)) continue;
    issuers.found = true;
    if (!maySignCrls(candidate)) continue;
    CrlSigningKey key{X509_get0_pubkey(candidate), publicKeyInfoOf(candidate)};
    if (key.key && !key.info.empty()) issuers.keys.push_back(std::move(key));
  }
  return issuers;
}

bool crlVerifiedBy(const IndexedCrl& crl, const std::vector<CrlSigningKey>& keys) {
  for (const CrlSigningKey& key : keys)
    if (crl.verifiesWith(key.key, key.info)) return true;
  return false;
}

CrlSigner crlSignerOf(const IndexedCrl& crl, X509* cert, const std::vector<X509*>& trusted) {
  const CrlIssuers issuers = crlIssuersOf(cert, trusted);
  return {issuers.found, crlVerifiedBy(crl, issuers.keys)};
}

bool crlCurrentAt(const IndexedCrl& crl, time_t now) {
  const vesk_time thisUpdate = crl.thisUpdate();
  if (thisUpdate == VESK_TIME_ABSENT || thisUpdate > static_cast<vesk_time>(now) + kClockSkewSeconds)
    return false;
  if (!crl.hasNextUpdate()) return true;
  return crl.nextUpdate() != VESK_TIME_ABSENT &&
         crl.nextUpdate() >= static_cast<vesk_time>(now) - kClockSkewSeconds;
}

CrlFinding findCertInCrl(X509* cert, const IndexedCrl& crl, const std::vector<X509*>& trusted, time_t now) {
  if (!cert) return {VESK_REV_CRL_UNUSABLE, 0};
  if (X509_NAME_cmp(crl.issuer(), X509_get_issuer_name(cert)) != 0) return {VESK_REV_CRL_MISMATCH, 0};

  const CrlSigner signer = crlSignerOf(crl, cert, trusted);
  if (!signer.issuerFound) return {VESK_REV_ISSUER_MISSING, 0};
  if (!signer.verified) return {VESK_REV_CRL_MISMATCH, 0};
  const CrlScope scope = scopeFor(crl, cert);
  if (scope == CrlScope::None) return {VESK_REV_CRL_UNUSABLE, 0};

  if (crl.thisUpdate() == VESK_TIME_ABSENT) return {VESK_REV_CRL_UNUSABLE, 0};
  if (crl.thisUpdate() > static_cast<vesk_time>(now) + kClockSkewSeconds) return {VESK_REV_CRL_EXPIRED, 0};
  if (crl.hasNextUpdate()) {
    if (crl.nextUpdate() == VESK_TIME_ABSENT) return {VESK_REV_CRL_UNUSABLE, 0};
    if (crl.nextUpdate() < static_cast<vesk_time>(now) - kClockSkewSeconds) return {VESK_REV_CRL_EXPIRED, 0};
  }

  bool removeFromCrl = false;
  X509RevokedPtr entry = crl.entryFor(X509_get0_serialNumber(cert), &removeFromCrl);
  // Listed as removeFromCRL, which only a delta CRL may say, counts as not listed.
  if (!entry || removeFromCrl) return {scope == CrlScope::Complete ? 0 : VESK_REV_CRL_UNUSABLE, 0};
  return {0, revokedFrom(crlEntryDates(entry.get()))};
}

std::optional<EntryDates> crlEntryDatesFor(const IndexedCrl& crl, X509* cert) {
  if (!cert || X509_NAME_cmp(crl.issuer(), X509_get_issuer_name(cert)) != 0) return std::nullopt;
  bool removeFromCrl = false;
  X509RevokedPtr entry = crl.entryFor(X509_get0_serialNumber(cert), &removeFromCrl);
  if (!entry || removeFromCrl) return std::nullopt;
  return crlEntryDates(entry.get());
}

namespace {

int judgeForCaller(X509* cert, const IndexedCrl& crl, vesk_time* revocationTime, const TrustStore& store,
                   time_t now) {
  const std::vector<TrustedX509> candidates = store.issuerCandidates(cert);
  std::vector<X509*> trusted;
  for (const TrustedX509& candidate : candidates) trusted.push_back(candidate.get());
  const CrlFinding finding = findCertInCrl(cert, crl, trusted, now);
  if (finding.code == 0) *revocationTime = finding.revocationTime;
  return finding.code;
}

}  // namespace

int findCertInCrlCall(const unsigned char* der, int derLen, const unsigned char* crl, int crlLen,
                      vesk_time* revocationTime, const TrustStore& store) {
  if (!revocationTime || derLen <= 0 || crlLen <= 0) return VESK_REV_CRL_UNUSABLE;
  X509Ptr cert = parseCertificate(der, static_cast<size_t>(derLen));
  if (!cert) return VESK_REV_CRL_UNUSABLE;
  const IndexedCrlPtr indexed = indexedCrlOf(crl, static_cast<size_t>(crlLen));
  if (!indexed) return VESK_REV_CRL_UNUSABLE;
  return judgeForCaller(cert.get(), *indexed, revocationTime, store, time(nullptr));
}

int findCertInStoreCrlCall(X509* cert, const IndexedCrlPtr& chosen, const unsigned char* id,
                           vesk_time* revocationTime, const TrustStore& store, time_t now) {
  if (!cert || !chosen || !id || !revocationTime) return VESK_REV_CRL_UNUSABLE;
  const std::optional<Sha256Digest>& digest = chosen->digest();
  if (!digest || std::memcmp(digest->data(), id, digest->size()) != 0) return VESK_REV_CRL_UNUSABLE;
  touchKnownCrl(chosen);
  return judgeForCaller(cert, *chosen, revocationTime, store, now);
}

}  // namespace vesk
