/*
 * C entry points of the ssl family for CRLs and OCSP. Several of them parse the caller's DER
 * certificate and choose a CRL from the folder of the named CA directory. That choice is made
 * against the directory's trust store at the current time, and a crlocsp helper then fills the
 * caller's outputs. OCSP checks and the HTTP timeout use the ssl family's HTTP settings.
 */
#include <vesk/revocation.h>

#include "common/Guard.h"
#include "common/ProcessSettings.h"
#include "common/ReturnedText.h"
#include "crlocsp/CrlCheck.h"
#include "crlocsp/CrlStore.h"
#include "crlocsp/OcspCheck.h"
#include "http/HttpClient.h"

#include <ctime>

VESK_API int sslCRL_getCRL(const unsigned char* der, int derLen, unsigned char** crl, int* crlLen,
                           const char* caPath) {
  return vesk::guarded(VESK_REV_CRL_UNUSABLE, [&] {
    if (!crlLen) return VESK_REV_CRL_UNUSABLE;
    // *crlLen is read as the caller's capacity before it is cleared, so every early failure leaves
    // the length at 0.
    const int capacity = *crlLen;
    *crlLen = 0;
    // A crl pointing at NULL is refused, whereas a NULL crl itself goes on and passes NULL to
    // crlToCaller.
    if (crl && !*crl) return VESK_REV_CRL_UNUSABLE;
    if (!caPath || !*caPath) return VESK_REV_CRL_UNUSABLE;
    // A negative derLen becomes 0 instead of wrapping when cast to size_t.
    vesk::X509Ptr cert = vesk::parseCertificate(der, derLen > 0 ? static_cast<size_t>(derLen) : 0);
    if (!cert) return VESK_REV_CRL_UNUSABLE;
    const vesk::CrlChoice choice = vesk::chooseCrl(*vesk::crlFolder(caPath, nullptr, true), cert.get(),
                                                   *vesk::directoryTrustStore(caPath), time(nullptr));
    // crlToCaller gets the capacity read on entry and sets crlLen itself.
    return vesk::crlToCaller(choice.crl.get(), crl ? *crl : nullptr, capacity, crlLen);
  });
}

VESK_API int sslCRL_getCRLId(const unsigned char* der, int derLen, unsigned char* id, int* crlLen,
                             const char* caPath) {
  return vesk::guarded(VESK_REV_CRL_UNUSABLE, [&] {
    if (!crlLen) return VESK_REV_CRL_UNUSABLE;
    *crlLen = 0;
    // Unlike sslCRL_getCRL, id is required and no capacity is read from crlLen; it only receives
    // the output.
    if (!id || !caPath || !*caPath) return VESK_REV_CRL_UNUSABLE;
    vesk::X509Ptr cert = vesk::parseCertificate(der, derLen > 0 ? static_cast<size_t>(derLen) : 0);
    if (!cert) return VESK_REV_CRL_UNUSABLE;
    const vesk::CrlChoice choice = vesk::chooseCrl(*vesk::crlFolder(caPath, nullptr, true), cert.get(),
                                                   *vesk::directoryTrustStore(caPath), time(nullptr));
    return vesk::crlIdToCaller(choice.crl.get(), id, crlLen);
  });
}

VESK_API int sslCRL_getCRLStoreState(const unsigned char* der, int derLen, const char* caPath) {
  return vesk::guarded(VESK_E_INTERNAL, [&] {
    vesk::X509Ptr cert = vesk::parseCertificate(der, derLen > 0 ? static_cast<size_t>(derLen) : 0);
    // A certificate that does not parse gives VESK_E_ARGUMENT here, not VESK_REV_CRL_UNUSABLE.
    if (!cert) return VESK_E_ARGUMENT;
    // Unlike the other CRL functions, a NULL or empty caPath is not refused; it goes on as the
    // empty path.
    const std::string path = caPath ? caPath : "";
    return vesk::crlStoreState(vesk::chooseCrl(*vesk::crlFolder(path, nullptr, true), cert.get(),
                                               *vesk::directoryTrustStore(path), time(nullptr)));
  });
}

VESK_API int sslCRL_getCRLStoreLimit(const char** text, const char* caPath) {
  // text is cleared before the guarded work, so it stays NULL on every return that sets no note.
  if (text) *text = nullptr;
  return vesk::guarded(VESK_E_INTERNAL, [&] {
    const std::string path = caPath ? caPath : "";
    const std::optional<std::string> note =
        vesk::crlFolderLimitNote(*vesk::crlFolder(path, nullptr, true), "the CA directory " + path);
    // With no note, 0 is returned. Otherwise the note's text goes out through returnText along
    // with VESK_CRL_STORE_TOO_LARGE.
    if (!note) return 0;
    if (text) *text = vesk::returnText(note);
    return VESK_CRL_STORE_TOO_LARGE;
  });
}

VESK_API int sslCRL_FindCertInCrl(const unsigned char* der, int derLen, const unsigned char* crl, int crlLen,
                                  vesk_time* revocationTime, const char* caPath) {
  return vesk::guarded(VESK_REV_CRL_UNUSABLE, [&] {
    // The CRL is the caller's bytes; only the trust store comes from caPath, with a NULL caPath
    // used as the empty path.
    return vesk::findCertInCrlCall(der, derLen, crl, crlLen, revocationTime,
                                   *vesk::directoryTrustStore(caPath ? caPath : ""));
  });
}

VESK_API int sslCRL_FindCertInStoreCrl(const unsigned char* der, int derLen, const unsigned char* id,
                                       vesk_time* revocationTime, const char* caPath) {
  return vesk::guarded(VESK_REV_CRL_UNUSABLE, [&] {
    if (!caPath || !*caPath) return VESK_REV_CRL_UNUSABLE;
    vesk::X509Ptr cert = vesk::parseCertificate(der, derLen > 0 ? static_cast<size_t>(derLen) : 0);
    if (!cert) return VESK_REV_CRL_UNUSABLE;
    // The store and the time are taken once each. The CRL is then chosen, and the certificate
    // searched, against the same store and the same instant.
    const vesk::TrustStorePtr trusted = vesk::directoryTrustStore(caPath);
    const time_t now = time(nullptr);
    const vesk::CrlChoice choice =
        vesk::chooseCrl(*vesk::crlFolder(caPath, nullptr, true), cert.get(), *trusted, now);
    return vesk::findCertInStoreCrlCall(cert.get(), choice.crl, id, revocationTime, *trusted, now);
  });
}

VESK_API int sslCRL_CheckOCSP(const char* url, const unsigned char* der, unsigned int derLen,
                              const unsigned char* issuer, unsigned int issuerLen, unsigned char** response,
                              unsigned int* responseLen, vesk_time* revocationTime,
                              unsigned char** responderCert, unsigned int* responderCertLen) {
  return vesk::guarded(VESK_REV_OCSP_COMM, [&] {
    // The maximum age is the process's one, kept by the plain family's object.
    return vesk::ocspCall(vesk::HttpFamily::Ssl, url, der, derLen, issuer, issuerLen, response, responseLen,
                          revocationTime, responderCert, responderCertLen, CRL_GetOcspMaxAge());
  });
}

VESK_API int CRL_SetTimeOutSSL(unsigned int milliseconds) {
  return vesk::guarded(0, [&] {
    // Only the ssl family's timeout is set; milliseconds is passed on unchanged, and 0 is
    // returned.
    vesk::setHttpTimeoutMs(vesk::HttpFamily::Ssl, milliseconds);
    return 0;
  });
}
