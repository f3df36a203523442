#include "common/CrlCheck.h"

#include "common/Asn1Text.h"
#include "common/CertificateBytes.h"
#include "common/RegularFile.h"
#include "common/RevocationDates.h"

#include <vesk/revocation.h>

#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace vesk {
namespace {

// Larger files in a CRL folder are skipped rather than read into memory.
constexpr std::uintmax_t kMaxCrlFileSize = 64u * 1024 * 1024;

bool looksLikePem(const unsigned char* data, size_t len) {
  static const char kBegin[] = "-----BEGIN ";
  const unsigned char* end = data + len;
  return std::search(data, end, kBegin, kBegin + sizeof kBegin - 1) != end;
}

// Extensions of a CRL that may be critical here: anything else critical makes the CRL unusable.
// A delta CRL indicator is processed by refusing the CRL: a delta alone is not complete. The CRL
// number is processed too, but RFC 5280 5.2.3 has it non-critical, so a critical one marks a CRL
// that keeps to no known profile (openssl refuses it as an unhandled critical CRL extension).
bool criticalCrlExtensionAllowed(int nid) {
  return nid == NID_issuing_distribution_point || nid == NID_authority_key_identifier || nid == NID_delta_crl;
}

// The same for the extensions of a CRL entry. Certificate issuer entries (an indirect CRL) are
// never processed, critical or not.
bool entriesUsable(X509_CRL* crl) {
  const STACK_OF(X509_REVOKED)* entries = X509_CRL_get_REVOKED(crl);
  for (int i = 0; i < sk_X509_REVOKED_num(entries); ++i) {
    const STACK_OF(X509_EXTENSION)* exts = X509_REVOKED_get0_extensions(sk_X509_REVOKED_value(entries, i));
    for (int j = 0; j < sk_X509_EXTENSION_num(exts); ++j) {
      X509_EXTENSION* ext = sk_X509_EXTENSION_value(exts, j);
      const int nid = OBJ_obj2nid(X509_EXTENSION_get_object(ext));
      if (nid == NID_certificate_issuer) return false;
      if (X509_EXTENSION_get_critical(ext) && nid != NID_crl_reason && nid != NID_invalidity_date)
        return false;
    }
  }
  return true;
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
bool coversDistributionPoint(X509_CRL* crl, ISSUING_DIST_POINT* idp, X509* cert) {
  if (!idp->distpoint) return true;
  CrlDistPointsPtr points(
      static_cast<CRL_DIST_POINTS*>(X509_get_ext_d2i(cert, NID_crl_distribution_points, nullptr, nullptr)));
  if (!points || !DIST_POINT_set_dpname(idp->distpoint, X509_CRL_get_issuer(crl))) return false;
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

CrlScope scopeFor(X509_CRL* crl, X509* cert) {
  for (int i = 0; i < X509_CRL_get_ext_count(crl); ++i) {
    X509_EXTENSION* ext = X509_CRL_get_ext(crl, i);
    if (X509_EXTENSION_get_critical(ext) &&
        !criticalCrlExtensionAllowed(OBJ_obj2nid(X509_EXTENSION_get_object(ext))))
      return CrlScope::None;
  }
  if (X509_CRL_get_ext_by_NID(crl, NID_delta_crl, -1) >= 0) return CrlScope::None;
  if (!entriesUsable(crl)) return CrlScope::None;
  int critical = 0;
  IssuingDistPointPtr idp(static_cast<ISSUING_DIST_POINT*>(
      X509_CRL_get_ext_d2i(crl, NID_issuing_distribution_point, &critical, nullptr)));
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

X509CrlPtr parseCrl(const unsigned char* data, size_t len) {
  if (!data || len == 0 || len > static_cast<size_t>(INT32_MAX)) return nullptr;
  if (looksLikePem(data, len)) {
    BioPtr bio(BIO_new_mem_buf(data, static_cast<int>(len)));
    if (!bio) return nullptr;
    return X509CrlPtr(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr));
  }
  const unsigned char* p = data;
  X509CrlPtr crl(d2i_X509_CRL(nullptr, &p, static_cast<long>(len)));
  if (!crl || p != data + len) return nullptr;  // trailing bytes: not one CRL
  return crl;
}

X509Ptr parseCertificate(const unsigned char* der, size_t len) {
  if (!der || len == 0 || len > static_cast<size_t>(INT32_MAX)) return nullptr;
  const unsigned char* p = der;
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(len)));
  if (!cert || p != der + len) return nullptr;
  return cert;
}

std::vector<CrlFile> crlFilesInFolder(const std::string& folder, bool lookForCertificates) {
  std::vector<CrlFile> out;
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    CrlFile entry;
    const std::optional<std::string> bytes = readRegularFile<std::string>(file.string(), kMaxCrlFileSize);
    if (bytes && !bytes->empty()) {
      const auto* data = reinterpret_cast<const unsigned char*>(bytes->data());
      entry.crls = crlsFromBytes(data, bytes->size());
      entry.holdsCertificates =
          lookForCertificates && entry.crls.empty() && !certificatesFromBytes(data, bytes->size()).empty();
    }
    out.push_back(std::move(entry));
  }
  return out;
}

std::vector<std::vector<unsigned char>> crlsInFolder(const std::string& folder) {
  std::vector<std::vector<unsigned char>> out;
  for (CrlFile& file : crlFilesInFolder(folder, false))
    for (Der& crl : file.crls) out.push_back(std::move(crl));
  return out;
}

int crlStoreState(const std::vector<CrlFile>& files, const X509_NAME* issuer) {
  bool otherIssuers = false, unreadable = false;
  for (const CrlFile& file : files) {
    if (file.crls.empty() && !file.holdsCertificates) unreadable = true;
    for (const std::vector<unsigned char>& der : file.crls) {
      X509CrlPtr crl = parseCrl(der.data(), der.size());
      if (!crl) continue;
      if (X509_NAME_cmp(X509_CRL_get_issuer(crl.get()), issuer) == 0) return VESK_CRL_STORE_ISSUER;
      otherIssuers = true;
    }
  }
  // A file that does not parse may be the issuer's CRL: that is what the user needs to hear.
  if (unreadable) return VESK_CRL_STORE_UNREADABLE;
  return otherIssuers ? VESK_CRL_STORE_OTHER_ISSUERS : VESK_CRL_STORE_EMPTY;
}

std::optional<std::string> newestCrlOf(const std::vector<std::vector<unsigned char>>& crls,
                                       const X509_NAME* issuer) {
  const std::vector<unsigned char>* best = nullptr;
  vesk_time bestTime = 0;
  for (const std::vector<unsigned char>& der : crls) {
    X509CrlPtr crl = parseCrl(der.data(), der.size());
    if (!crl || X509_NAME_cmp(X509_CRL_get_issuer(crl.get()), issuer) != 0) continue;
    const vesk_time t = timeToUnix(X509_CRL_get0_lastUpdate(crl.get()));
    if (!best || t > bestTime) {
      best = &der;
      bestTime = t;
    }
  }
  if (!best) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(best->data()), best->size());
}

int crlToCaller(const std::optional<std::string>& crl, unsigned char* buffer, int capacity, int* length) {
  *length = 0;
  if (!crl || crl->empty() || crl->size() > static_cast<size_t>(INT32_MAX)) return VESK_REV_CRL_UNUSABLE;
  if (buffer) {
    if (capacity < 0 || crl->size() > static_cast<size_t>(capacity)) return VESK_REV_CRL_UNUSABLE;
    std::memcpy(buffer, crl->data(), crl->size());
  }
  *length = static_cast<int>(crl->size());
  return 0;
}

CrlFinding findCertInCrl(X509* cert, X509_CRL* crl, const std::vector<X509*>& trusted, time_t now) {
  if (!cert || !crl) return {VESK_REV_CRL_UNUSABLE, 0};
  if (X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_issuer_name(cert)) != 0)
    return {VESK_REV_CRL_MISMATCH, 0};

  bool issuerFound = false;
  bool crlVerified = false;
  for (X509* candidate : trusted) {
    if (!candidate || !issued(candidate, cert)) continue;
    issuerFound = true;
    if (maySignCrls(candidate) && X509_CRL_verify(crl, X509_get0_pubkey(candidate)) == 1) {
      crlVerified = true;
      break;
    }
  }
  if (!issuerFound) return {VESK_REV_ISSUER_MISSING, 0};
  if (!crlVerified) return {VESK_REV_CRL_MISMATCH, 0};
  const CrlScope scope = scopeFor(crl, cert);
  if (scope == CrlScope::None) return {VESK_REV_CRL_UNUSABLE, 0};

  const vesk_time thisUpdate = timeToUnix(X509_CRL_get0_lastUpdate(crl));
  if (thisUpdate == VESK_TIME_ABSENT) return {VESK_REV_CRL_UNUSABLE, 0};
  if (thisUpdate > static_cast<vesk_time>(now) + kClockSkewSeconds) return {VESK_REV_CRL_EXPIRED, 0};
  if (const ASN1_TIME* next = X509_CRL_get0_nextUpdate(crl)) {
    const vesk_time nextUpdate = timeToUnix(next);
    if (nextUpdate == VESK_TIME_ABSENT) return {VESK_REV_CRL_UNUSABLE, 0};
    if (nextUpdate < static_cast<vesk_time>(now) - kClockSkewSeconds) return {VESK_REV_CRL_EXPIRED, 0};
  }

  X509_REVOKED* entry = nullptr;
  // 1: listed; 2: listed as removeFromCRL, which only a delta CRL may say and counts as not listed.
  if (X509_CRL_get0_by_cert(crl, &entry, cert) != 1 || !entry)
    return {scope == CrlScope::Complete ? 0 : VESK_REV_CRL_UNUSABLE, 0};
  return {0, revokedFrom(crlEntryDates(entry))};
}

int findCertInCrlCall(const unsigned char* der, int derLen, const unsigned char* crl, int crlLen,
                      vesk_time* revocationTime, const TrustStore& store) {
  if (!revocationTime || derLen <= 0 || crlLen <= 0) return VESK_REV_CRL_UNUSABLE;
  X509Ptr cert = parseCertificate(der, static_cast<size_t>(derLen));
  X509CrlPtr parsed = parseCrl(crl, static_cast<size_t>(crlLen));
  if (!cert || !parsed) return VESK_REV_CRL_UNUSABLE;
  const std::vector<TrustedX509> candidates = store.issuerCandidates(cert.get());
  std::vector<X509*> trusted;
  for (const TrustedX509& candidate : candidates) trusted.push_back(candidate.get());
  const CrlFinding finding = findCertInCrl(cert.get(), parsed.get(), trusted, time(nullptr));
  if (finding.code == 0) *revocationTime = finding.revocationTime;
  return finding.code;
}

}  // namespace vesk
