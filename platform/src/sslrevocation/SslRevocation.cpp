#include <vesk/revocation.h>

#include "common/Guard.h"
#include "common/HttpClient.h"
#include "common/OcspCheck.h"

VESK_API int sslCRL_CheckOCSP(const char* url, const unsigned char* der, unsigned int derLen,
                              const unsigned char* issuer, unsigned int issuerLen, unsigned char** response,
                              unsigned int* responseLen, vesk_time* revocationTime,
                              unsigned char** responderCert, unsigned int* responderCertLen) {
  return vesk::guarded(VESK_REV_OCSP_COMM, [&] {
    return vesk::ocspCall(url, der, derLen, issuer, issuerLen, response, responseLen, revocationTime,
                          responderCert, responderCertLen);
  });
}

VESK_API int CRL_SetTimeOutSSL(unsigned int milliseconds) {
  return vesk::guarded(0, [&] {
    vesk::setHttpTimeoutMs(milliseconds);
    return 0;
  });
}
