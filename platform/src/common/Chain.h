#ifndef VESK_COMMON_CHAIN_H
#define VESK_COMMON_CHAIN_H

// The chain functions of vesk/chain.h on a given trusted store; the plain and the ssl family
// differ only in the store they pass. No exception is caught here: the exported functions run
// these through guarded().

#include "common/TrustStore.h"

namespace vesk {

// The certificate of `der`; null when the bytes are no certificate. The object may be shared with
// a per-thread cache of recent parses: callers only read it.
X509Ptr parseCertificateDer(const unsigned char* der, int derLen);

int chainSize(const unsigned char* der, int derLen, const TrustStore& store);
int nextChainCert(const unsigned char* der, int derLen, unsigned char** buffer, int* bufferLen,
                  const TrustStore& store);
int checkCertSignature(const unsigned char* der, int derLen, const unsigned char* issuer, int issuerLen);
int isSelfSignedCertificate(const unsigned char* der, int derLen);
int isTrustAnchor(const unsigned char* der, int derLen, const TrustStore& store);
int checkChainStructure(const unsigned char* der, int derLen, const char** reason, const TrustStore& store);

}  // namespace vesk

#endif
