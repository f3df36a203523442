// CERT_ chain functions: issuers from the ca/ folder of the directory key store.

#include <vesk/chain.h>

#include "common/Guard.h"
#include "keystore/KeyStoreTrust.h"
#include "trust/Chain.h"

extern "C" int CERT_getChainSize(const unsigned char* der, int derLen) {
  return vesk::guarded(VESK_E_INTERNAL,
                       [&] { return vesk::chainSize(der, derLen, *vesk::keyStoreTrustStore()); });
}

extern "C" int CERT_getNextChainCert(const unsigned char* der, int derLen, unsigned char** buffer,
                                     int* bufferLen) {
  return vesk::guarded(VESK_E_INTERNAL, [&] {
    return vesk::nextChainCert(der, derLen, buffer, bufferLen, *vesk::keyStoreTrustStore());
  });
}

extern "C" int CERT_getNextChainCertAnySize(const unsigned char* der, int derLen,
                                            const unsigned char** issuer, int* issuerLen) {
  return vesk::guarded(VESK_E_INTERNAL, [&] {
    return vesk::nextChainCertAnySize(der, derLen, issuer, issuerLen, *vesk::keyStoreTrustStore());
  });
}

extern "C" int CERT_getTrustStoreState(const char** text) {
  return vesk::guarded(VESK_E_INTERNAL,
                       [&] { return vesk::trustStoreState(text, *vesk::keyStoreTrustStore()); });
}

extern "C" int CERT_checkCertSignature(const unsigned char* der, int derLen, const unsigned char* issuer,
                                       int issuerLen) {
  return vesk::guarded(VESK_E_INTERNAL,
                       [&] { return vesk::checkCertSignature(der, derLen, issuer, issuerLen); });
}

extern "C" int CERT_isSelfSigned(const unsigned char* der, int derLen) {
  return vesk::guarded(VESK_E_INTERNAL, [&] { return vesk::isSelfSignedCertificate(der, derLen); });
}

extern "C" int CERT_isTrustAnchor(const unsigned char* der, int derLen) {
  return vesk::guarded(VESK_E_INTERNAL,
                       [&] { return vesk::isTrustAnchor(der, derLen, *vesk::keyStoreTrustStore()); });
}

extern "C" int CERT_checkChainStructure(const unsigned char* der, int derLen, const char** reason) {
  return vesk::guarded(VESK_E_INTERNAL, [&] {
    return vesk::checkChainStructure(der, derLen, reason, *vesk::keyStoreTrustStore());
  });
}
