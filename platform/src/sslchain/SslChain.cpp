// sslCERT_ chain functions: issuers from the CA directory the caller names.

#include <vesk/chain.h>

#include "common/Guard.h"
#include "common/ProcessSettings.h"
#include "trust/Chain.h"
#include "trust/TrustStore.h"

namespace {

// A NULL caPath goes on as the empty path. Each entry point asks directoryTrustStore for the store
// anew on every call.
vesk::TrustStorePtr storeOf(const char* caPath) { return vesk::directoryTrustStore(caPath ? caPath : ""); }

}  // namespace

extern "C" int sslCERT_getChainSize(const unsigned char* der, int derLen, const char* caPath) {
  return vesk::guarded(VESK_E_INTERNAL, [&] { return vesk::chainSize(der, derLen, *storeOf(caPath)); });
}

// buffer and bufferLen are handed unchanged to nextChainCert together with the store of caPath.
extern "C" int sslCERT_getNextChainCert(const unsigned char* der, int derLen, unsigned char** buffer,
                                        int* bufferLen, const char* caPath) {
  return vesk::guarded(VESK_E_INTERNAL,
                       [&] { return vesk::nextChainCert(der, derLen, buffer, bufferLen, *storeOf(caPath)); });
}

// Unlike sslCERT_getNextChainCert, no caller buffer is passed in: the issuer comes back through a
// const pointer and its length.
extern "C" int sslCERT_getNextChainCertAnySize(const unsigned char* der, int derLen,
                                               const unsigned char** issuer, int* issuerLen,
                                               const char* caPath) {
  return vesk::guarded(VESK_E_INTERNAL, [&] {
    return vesk::nextChainCertAnySize(der, derLen, issuer, issuerLen, *storeOf(caPath));
  });
}

extern "C" int sslCERT_getTrustStoreState(const char** text, const char* caPath) {
  return vesk::guarded(VESK_E_INTERNAL, [&] { return vesk::trustStoreState(text, *storeOf(caPath)); });
}

// caPath is ignored. The signature is checked against the issuer bytes given, without any trust
// store.
extern "C" int sslCERT_checkCertSignature(const unsigned char* der, int derLen, const unsigned char* issuer,
                                          int issuerLen, const char* /*caPath*/) {
  return vesk::guarded(VESK_E_INTERNAL,
                       [&] { return vesk::checkCertSignature(der, derLen, issuer, issuerLen); });
}

// caPath is ignored here too. Whether the certificate is self-signed is judged from its DER alone.
extern "C" int sslCERT_isSelfSigned(const unsigned char* der, int derLen, const char* /*caPath*/) {
  return vesk::guarded(VESK_E_INTERNAL, [&] { return vesk::isSelfSignedCertificate(der, derLen); });
}

// Whether the certificate is a trust anchor depends on the store of caPath, so the same DER can
// answer differently for another directory.
extern "C" int sslCERT_isTrustAnchor(const unsigned char* der, int derLen, const char* caPath) {
  return vesk::guarded(VESK_E_INTERNAL, [&] { return vesk::isTrustAnchor(der, derLen, *storeOf(caPath)); });
}

// The CA store generation is advanced first, and only then are the directory trust stores dropped.
// Returns 0.
extern "C" int sslCleanUpCAStore(void) {
  return vesk::guarded(0, [] {
    vesk::nextCaStoreGeneration();
    vesk::dropDirectoryTrustStores();
    return 0;
  });
}

// reason is passed through to checkChainStructure along with the store of caPath.
extern "C" int sslCERT_checkChainStructure(const unsigned char* der, int derLen, const char** reason,
                                           const char* caPath) {
  return vesk::guarded(VESK_E_INTERNAL,
                       [&] { return vesk::checkChainStructure(der, derLen, reason, *storeOf(caPath)); });
}
