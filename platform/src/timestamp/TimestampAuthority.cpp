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

#include <openssl/ts.h>

#include <climits>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk {
namespace {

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
  // A TimeStampResp or the token itself; trailing bytes (a PDF's padding) are left alone. The
  // token of a response is judged where it lies, unless only a parse of the response finds it.
  const unsigned char* token = der;
  int tokenLen = len;
  std::string copied;
  if (const auto place = responseTokenBytes(der, len)) {
    token = place->first;
    tokenLen = place->second;
  } else {
    const unsigned char* p = der;
    TsRespPtr response(d2i_TS_RESP(nullptr, &p, len));
    if (response) {
      PKCS7* inside = TS_RESP_get_token(response.get());
      if (!inside) return VESK_E_PARSE;
      copied = derOf<std::string>(inside, i2d_PKCS7);
      if (copied.empty() || copied.size() > static_cast<size_t>(INT_MAX)) return VESK_E_PARSE;
      token = reinterpret_cast<const unsigned char*>(copied.data());
      tokenLen = static_cast<int>(copied.size());
    }
  }
  return codeOf(judgeTimestampToken(token, tokenLen, &store, nullptr));
}

}  // namespace

std::optional<time_t> timestampTime(const ASN1_GENERALIZEDTIME* t) {
  struct tm tm {};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return std::nullopt;
  return timegm(&tm);
}

AuthorityVerdict judgeTimestampToken(const unsigned char* token, int tokenLen, const TrustStore* store,
                                     X509Ptr* signer) {
  if (signer) signer->reset();
  // The one parse of the token, which the signature check below and any earlier question about
  // the same bytes share.
  const std::shared_ptr<const SignedDataValues> values = signedDataValues(token, tokenLen);
  if (!values || !values->timestamp || !values->tstInfo || values->signers.size() != 1)
    return AuthorityVerdict::Malformed;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(values->tstInfo->data());
  TsTstInfoPtr info(values->tstInfo->size() <= static_cast<size_t>(INT_MAX)
                        ? d2i_TS_TST_INFO(nullptr, &p, static_cast<long>(values->tstInfo->size()))
                        : nullptr);
  const std::optional<time_t> genTime = info ? timestampTime(TS_TST_INFO_get_time(info.get())) : std::nullopt;
  if (!genTime) return AuthorityVerdict::Malformed;

  // The certificate the token names, not merely one that carries the right issuer and serial.
  const SignerValues& named = values->signers.front();
  if (named.identity != VESK_OK || named.certIndex < 0 ||
      static_cast<size_t>(named.certIndex) >= values->certs.size() || !named.essNamesCertificate)
    return AuthorityVerdict::Signature;
  const std::string& der = values->certs[static_cast<size_t>(named.certIndex)];
  p = reinterpret_cast<const unsigned char*>(der.data());
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!cert) return AuthorityVerdict::Signature;
  // Its signature over the TSTInfo, judged as every CMS signature of the platform.
  const int signature = verifySignedData(token, tokenLen, ContentSource());
  if (signature != VESK_OK && signature != VESK_PKCS7_E_UNSUPPORTED) return AuthorityVerdict::Signature;

  if (!isTimestampingCertificate(cert.get())) return AuthorityVerdict::NotAuthority;
  time_t when = *genTime;
  if (X509_cmp_time(X509_get0_notBefore(cert.get()), &when) > 0 ||
      X509_cmp_time(X509_get0_notAfter(cert.get()), &when) < 0)
    return AuthorityVerdict::NotValidAtTime;
  if (store && !anchored(cert.get(), *store)) return AuthorityVerdict::Untrusted;
  if (signature == VESK_PKCS7_E_UNSUPPORTED) return AuthorityVerdict::Unsupported;
  if (signer) *signer = std::move(cert);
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
