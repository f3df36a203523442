// The timestamp-authority rule of TimestampAuthority.h, and its exported form of vesk/timestamp.h
// for the tokens the library verifies.

#include "timestamp/TimestampAuthority.h"

#include "common/DerOf.h"
#include "common/Guard.h"
#include "common/OsslPtr.h"
#include "keystore/KeyStoreTrust.h"
#include "pkcs7/SignedData.h"
#include "trust/Chain.h"

#include <vesk/chain.h>
#include <vesk/timestamp.h>

#include <openssl/ess.h>
#include <openssl/ts.h>

#include <climits>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace vesk {
namespace {

using Pkcs7Ptr = OsslPtr<PKCS7, PKCS7_free>;

// The signing-certificate attribute names `signer`, the certificate the SignerInfo names.
bool essNames(PKCS7_SIGNER_INFO* si, X509* signer) {
  EssSigningCertPtr ss;
  EssSigningCertV2Ptr ssv2;
  if (ASN1_TYPE* a = PKCS7_get_signed_attribute(si, NID_id_smime_aa_signingCertificate);
      a && a->type == V_ASN1_SEQUENCE) {
    const unsigned char* p = a->value.sequence->data;
    ss.reset(d2i_ESS_SIGNING_CERT(nullptr, &p, a->value.sequence->length));
  }
  if (ASN1_TYPE* a = PKCS7_get_signed_attribute(si, NID_id_smime_aa_signingCertificateV2);
      a && a->type == V_ASN1_SEQUENCE) {
    const unsigned char* p = a->value.sequence->data;
    ssv2.reset(d2i_ESS_SIGNING_CERT_V2(nullptr, &p, a->value.sequence->length));
  }
  X509ViewListPtr chain(sk_X509_new_null());
  if (!chain || !sk_X509_push(chain.get(), signer)) return false;
  // require_signing_cert: a token without either attribute names no certificate.
  return OSSL_ESS_check_signing_certs(ss.get(), ssv2.get(), chain.get(), 1) > 0;
}

bool isTimestampingCertificate(X509* cert) {
  const int ext = X509_get_ext_by_NID(cert, NID_ext_key_usage, -1);
  if (ext < 0 || !X509_EXTENSION_get_critical(X509_get_ext(cert, ext))) return false;
  // Any other purpose (anyExtendedKeyUsage included) sets a further bit.
  return X509_get_extended_key_usage(cert) == XKU_TIMESTAMP;
}

// Every link from `signer` up to a trust anchor of `store` verifies with its issuer's key, and the
// walked path keeps the structure rules of chains. The walk is the one of CERT_getNextChainCert.
bool anchored(X509* signer, const TrustStore& store) {
  const std::vector<TrustedX509> issuers = walkIssuers(signer, store);
  X509* link = signer;
  for (const TrustedX509& issuer : issuers) {
    EVP_PKEY* key = X509_get0_pubkey(issuer.get());
    if (!key || X509_verify(link, key) != 1) return false;
    link = issuer.get();
  }
  if (!store.isAnchor(link)) return false;
  const std::string der = derOf(signer);
  if (der.empty()) return false;
  return checkChainStructure(reinterpret_cast<const unsigned char*>(der.data()), static_cast<int>(der.size()),
                             nullptr, store) == VESK_OK;
}

// The token's signature over its TSTInfo, by the platform's CMS check, which takes the signer's
// certificate from the token as the rule does (no chain building).
int tokenSignature(PKCS7* token) {
  const std::string der = derOf<std::string>(token, i2d_PKCS7);
  if (der.empty() || der.size() > static_cast<size_t>(INT_MAX)) return VESK_PKCS7_E_SIGNATURE;
  return verifySignedData(reinterpret_cast<const unsigned char*>(der.data()), static_cast<int>(der.size()),
                          ContentSource());
}

int codeOf(AuthorityVerdict verdict) {
  switch (verdict) {
    case AuthorityVerdict::Ok:
      return VESK_OK;
    case AuthorityVerdict::Malformed:
      return VESK_E_PARSE;
    case AuthorityVerdict::Signature:
      return VESK_TS_E_SIGNATURE;
    case AuthorityVerdict::NotAuthority:
      return VESK_TS_E_AUTHORITY;
    case AuthorityVerdict::NotValidAtTime:
      return VESK_TS_E_VALIDITY;
    case AuthorityVerdict::Untrusted:
      return VESK_TS_E_UNTRUSTED;
    case AuthorityVerdict::Unsupported:
      return VESK_TS_E_UNSUPPORTED;
  }
  return VESK_E_INTERNAL;
}

int check(const unsigned char* der, int len, const TrustStore& store) {
  if (!der || len <= 0) return VESK_E_ARGUMENT;
  // A TimeStampResp or the token itself; trailing bytes (a PDF's padding) are left alone.
  const unsigned char* p = der;
  TsRespPtr response(d2i_TS_RESP(nullptr, &p, len));
  Pkcs7Ptr bare;
  if (!response) {
    p = der;
    bare.reset(d2i_PKCS7(nullptr, &p, len));
  }
  PKCS7* token = response ? TS_RESP_get_token(response.get()) : bare.get();
  if (!token) return VESK_E_PARSE;
  return codeOf(judgeTimestampToken(token, &store, nullptr));
}

}  // namespace

std::optional<time_t> timestampTime(const ASN1_GENERALIZEDTIME* t) {
  struct tm tm {};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return std::nullopt;
  return timegm(&tm);
}

AuthorityVerdict judgeTimestampToken(PKCS7* token, const TrustStore* store, X509** signer) {
  if (signer) *signer = nullptr;
  if (!token || !PKCS7_type_is_signed(token)) return AuthorityVerdict::Malformed;
  TsTstInfoPtr info(PKCS7_to_TS_TST_INFO(token));
  if (!info) return AuthorityVerdict::Malformed;
  STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(token);
  if (!infos || sk_PKCS7_SIGNER_INFO_num(infos) != 1) return AuthorityVerdict::Malformed;
  const std::optional<time_t> genTime = timestampTime(TS_TST_INFO_get_time(info.get()));
  if (!genTime) return AuthorityVerdict::Malformed;

  // The certificate the token names, not merely one that carries the right issuer and serial.
  PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(infos, 0);
  X509* cert = PKCS7_cert_from_signer_info(token, si);
  if (!cert || !essNames(si, cert)) return AuthorityVerdict::Signature;
  const int signature = tokenSignature(token);
  if (signature != VESK_OK && signature != VESK_PKCS7_E_UNSUPPORTED) return AuthorityVerdict::Signature;

  if (!isTimestampingCertificate(cert)) return AuthorityVerdict::NotAuthority;
  time_t when = *genTime;
  if (X509_cmp_time(X509_get0_notBefore(cert), &when) > 0 ||
      X509_cmp_time(X509_get0_notAfter(cert), &when) < 0)
    return AuthorityVerdict::NotValidAtTime;
  if (store && !anchored(cert, *store)) return AuthorityVerdict::Untrusted;
  if (signature == VESK_PKCS7_E_UNSUPPORTED) return AuthorityVerdict::Unsupported;
  if (signer) *signer = cert;
  return AuthorityVerdict::Ok;
}

}  // namespace vesk

extern "C" int CheckTimestampAuthority(const unsigned char* tsr, int tsrLen) {
  return vesk::guarded<int>(VESK_E_INTERNAL,
                            [&] { return vesk::check(tsr, tsrLen, *vesk::keyStoreTrustStore()); });
}

extern "C" int CheckTimestampAuthoritySSL(const unsigned char* tsr, int tsrLen, const char* caPath) {
  return vesk::guarded<int>(VESK_E_INTERNAL, [&] {
    return vesk::check(tsr, tsrLen, *vesk::directoryTrustStore(caPath ? caPath : ""));
  });
}
