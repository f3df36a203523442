#ifndef VESK_TRUST_CHAIN_H
#define VESK_TRUST_CHAIN_H

// The chain functions of vesk/chain.h on a given trusted store; the plain and the ssl family
// differ only in the store they pass. No exception is caught here: the exported functions run
// these through guarded().

#include "trust/TrustStore.h"

namespace vesk {

// The certificate of `der`; null when the bytes are no certificate. The object may be shared with
// a per-thread cache of recent parses: callers only read it.
X509Ptr parseCertificateDer(const unsigned char* der, int derLen);

// The walk of every chain: the issuers found by walking up from `cert`, nearest first, one
// findIssuer after the other on one snapshot of the store. It stops after a self-signed issuer
// (kept), at a missing issuer, at an issuer already seen (a loop; not kept) and after
// VESK_CHAIN_MAX_LINKS issuers.
std::vector<TrustedX509> walkIssuers(X509* cert, const TrustStore& store);

int chainSize(const unsigned char* der, int derLen, const TrustStore& store);
int nextChainCert(const unsigned char* der, int derLen, unsigned char** buffer, int* bufferLen,
                  const TrustStore& store);
int nextChainCertAnySize(const unsigned char* der, int derLen, const unsigned char** issuer, int* issuerLen,
                         const TrustStore& store);
int trustStoreState(const char** text, const TrustStore& store);
int checkCertSignature(const unsigned char* der, int derLen, const unsigned char* issuer, int issuerLen);
int isSelfSignedCertificate(const unsigned char* der, int derLen);
int isTrustAnchor(const unsigned char* der, int derLen, const TrustStore& store);
int checkChainStructure(const unsigned char* der, int derLen, const char** reason, const TrustStore& store);

}  // namespace vesk

#endif
