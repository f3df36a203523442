#include "common/Chain.h"

#include <vesk/chain.h>

#include <cstring>
#include <unordered_set>

namespace vesk {

X509Ptr parseCertificateDer(const unsigned char* der, int derLen) {
  if (!der || derLen <= 0) return nullptr;
  const unsigned char* p = der;
  return X509Ptr(d2i_X509(nullptr, &p, derLen));
}

int chainSize(const unsigned char* der, int derLen, const TrustStore& store) {
  if (!der || derLen <= 0) return VESK_E_ARGUMENT;
  X509Ptr cert = parseCertificateDer(der, derLen);
  if (!cert) return VESK_E_PARSE;
  std::unordered_set<std::string> seen{derOf(cert.get())};
  X509* link = cert.get();
  TrustedX509 keep;
  int links = 0;
  while (links < VESK_CHAIN_MAX_LINKS) {
    TrustedX509 issuer = store.findIssuer(link);
    if (!issuer || !seen.insert(derOf(issuer.get())).second) break;
    ++links;
    keep = std::move(issuer);
    link = keep.get();
  }
  return links;
}

int nextChainCert(const unsigned char* der, int derLen, unsigned char** buffer, int* bufferLen,
                  const TrustStore& store) {
  if (bufferLen) *bufferLen = 0;
  if (!der || derLen <= 0 || !buffer || !*buffer || !bufferLen) return VESK_E_ARGUMENT;
  X509Ptr cert = parseCertificateDer(der, derLen);
  if (!cert) return VESK_E_PARSE;
  const TrustedX509 issuer = store.findIssuer(cert.get());
  if (!issuer) return VESK_CHAIN_NO_ISSUER;
  const std::string issuerDer = derOf(issuer.get());
  if (issuerDer.empty()) return VESK_E_INTERNAL;
  if (issuerDer.size() > VESK_CHAIN_CERT_CAPACITY) return VESK_E_CAPACITY;
  std::memcpy(*buffer, issuerDer.data(), issuerDer.size());
  *bufferLen = static_cast<int>(issuerDer.size());
  return VESK_OK;
}

int checkCertSignature(const unsigned char* der, int derLen, const unsigned char* issuer, int issuerLen) {
  if (!der || derLen <= 0 || !issuer || issuerLen <= 0) return VESK_E_ARGUMENT;
  X509Ptr cert = parseCertificateDer(der, derLen);
  X509Ptr signer = parseCertificateDer(issuer, issuerLen);
  if (!cert || !signer) return VESK_E_PARSE;
  EVP_PKEY* key = X509_get0_pubkey(signer.get());
  if (!key) return VESK_CHAIN_BAD_SIGNATURE;
  return X509_verify(cert.get(), key) == 1 ? VESK_OK : VESK_CHAIN_BAD_SIGNATURE;
}

int isTrustAnchor(const unsigned char* der, int derLen, const TrustStore& store) {
  if (!der || derLen <= 0) return VESK_E_ARGUMENT;
  X509Ptr cert = parseCertificateDer(der, derLen);
  if (!cert) return VESK_E_PARSE;
  return store.isAnchor(cert.get()) ? VESK_OK : VESK_CHAIN_NOT_ANCHOR;
}

}  // namespace vesk
