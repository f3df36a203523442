#include <vesk/revocation.h>

#include "common/Guard.h"
#include "common/ReturnedText.h"
#include "crlocsp/CrlCheck.h"
#include "crlocsp/CrlStore.h"
#include "crlocsp/KnownCrls.h"
#include "crlocsp/OcspCheck.h"
#include "crlocsp/RevocationDates.h"
#include "http/HttpClient.h"
#include "http/NetworkFailure.h"
#include "keystore/DirectoryKeyStore.h"
#include "keystore/KeyStoreTrust.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <functional>

namespace {

std::atomic<unsigned int> g_ocspMaxAge{VESK_OCSP_MAX_AGE_DEFAULT};

}  // namespace

namespace {

// The key store's crl/ folder: its entries are the files the key store lists there.
vesk::CrlFolderPtr keyStoreCrls() {
  const std::string path = vesk::DirectoryKeyStore::fromEnvironment().folderPath(vesk::KeyStoreFolder::Crl);
  const std::function<std::vector<std::string>()> names = [&path] {
    const vesk::KeyStoreListing listing(vesk::KeyStoreFolder::Crl, path);
    std::vector<std::string> out;
    for (const vesk::KeyStoreEntry& entry : listing.entries()) out.push_back(entry.name);
    return out;
  };
  return vesk::crlFolder(path, &names, false);
}

}  // namespace

VESK_API int CRL_getCRL(const unsigned char* der, int derLen, unsigned char* crl, int* crlLen, const char*) {
  return vesk::guarded(VESK_REV_CRL_UNUSABLE, [&] {
    if (!crlLen) return VESK_REV_CRL_UNUSABLE;
    const int capacity = *crlLen;
    *crlLen = 0;
    vesk::X509Ptr cert = vesk::parseCertificate(der, derLen > 0 ? static_cast<size_t>(derLen) : 0);
    if (!cert) return VESK_REV_CRL_UNUSABLE;
    const vesk::CrlChoice choice =
        vesk::chooseCrl(*keyStoreCrls(), cert.get(), *vesk::keyStoreTrustStore(), time(nullptr));
    return vesk::crlToCaller(choice.crl.get(), crl, capacity, crlLen);
  });
}

VESK_API int CRL_getCRLId(const unsigned char* der, int derLen, unsigned char* id, int* crlLen) {
  return vesk::guarded(VESK_REV_CRL_UNUSABLE, [&] {
    if (!crlLen) return VESK_REV_CRL_UNUSABLE;
    *crlLen = 0;
    vesk::X509Ptr cert = vesk::parseCertificate(der, derLen > 0 ? static_cast<size_t>(derLen) : 0);
    if (!cert || !id) return VESK_REV_CRL_UNUSABLE;
    const vesk::CrlChoice choice =
        vesk::chooseCrl(*keyStoreCrls(), cert.get(), *vesk::keyStoreTrustStore(), time(nullptr));
    return vesk::crlIdToCaller(choice.crl.get(), id, crlLen);
  });
}

VESK_API int CRL_getCRLStoreState(const unsigned char* der, int derLen) {
  return vesk::guarded(VESK_E_INTERNAL, [&] {
    vesk::X509Ptr cert = vesk::parseCertificate(der, derLen > 0 ? static_cast<size_t>(derLen) : 0);
    if (!cert) return VESK_E_ARGUMENT;
    return vesk::crlStoreState(
        vesk::chooseCrl(*keyStoreCrls(), cert.get(), *vesk::keyStoreTrustStore(), time(nullptr)));
  });
}

VESK_API int CRL_getCRLStoreLimit(const char** text) {
  if (text) *text = nullptr;
  return vesk::guarded(VESK_E_INTERNAL, [&] {
    const std::optional<std::string> note =
        vesk::crlFolderLimitNote(*keyStoreCrls(), "the key store's crl/ folder");
    if (!note) return 0;
    if (text) *text = vesk::returnText(note);
    return VESK_CRL_STORE_TOO_LARGE;
  });
}

VESK_API int CRL_FindCertInCrl(const unsigned char* der, int derLen, const unsigned char* crl, int crlLen,
                               vesk_time* revocationTime) {
  return vesk::guarded(VESK_REV_CRL_UNUSABLE, [&] {
    return vesk::findCertInCrlCall(der, derLen, crl, crlLen, revocationTime, *vesk::keyStoreTrustStore());
  });
}

VESK_API int CRL_FindCertInStoreCrl(const unsigned char* der, int derLen, const unsigned char* id,
                                    vesk_time* revocationTime) {
  return vesk::guarded(VESK_REV_CRL_UNUSABLE, [&] {
    vesk::X509Ptr cert = vesk::parseCertificate(der, derLen > 0 ? static_cast<size_t>(derLen) : 0);
    if (!cert) return VESK_REV_CRL_UNUSABLE;
    const vesk::TrustStorePtr trusted = vesk::keyStoreTrustStore();
    const time_t now = time(nullptr);
    const vesk::CrlChoice choice = vesk::chooseCrl(*keyStoreCrls(), cert.get(), *trusted, now);
    return vesk::findCertInStoreCrlCall(cert.get(), choice.crl, id, revocationTime, *trusted, now);
  });
}

VESK_API int CRL_loadCRL(const char* url, unsigned char** crl, int* crlLen, const char* user,
                         const char* password, const char* domain) {
  const int capacity = crlLen ? *crlLen : 0;
  if (crlLen) *crlLen = 0;
  vesk::beginNetworkStep();
  return vesk::guarded(VESK_REV_CRL_UNUSABLE, [&] {
    if (!url || !crl || !*crl || capacity <= 0) return VESK_REV_CRL_UNUSABLE;
    const auto failed = [url](int code, const std::string& why) {
      vesk::noteNetworkFailure("CRL download from", url, why);
      return code;
    };
    vesk::HttpRequest request;
    request.family = vesk::HttpFamily::Plain;
    request.url = url;
    request.capacity = static_cast<size_t>(capacity);
    if (user && *user) {
      vesk::HttpCredentials credentials;
      credentials.user = user;
      if (password) credentials.password = password;
      if (domain) credentials.domain = domain;
      request.credentials = credentials;
    }
    const vesk::HttpResponse response = vesk::httpFetch(request);
    switch (response.outcome) {
      case vesk::HttpOutcome::Ok:
        break;
      case vesk::HttpOutcome::BadAddress:
      case vesk::HttpOutcome::TooLarge:
        return failed(VESK_REV_CRL_UNUSABLE, response.error);
      default:
        return failed(VESK_REV_SERVER, response.error);
    }
    // Walked here once, and kept: the check that follows finds it by its bytes.
    const vesk::IndexedCrlPtr parsed = vesk::indexedCrlOf(
        reinterpret_cast<const unsigned char*>(response.body.data()), response.body.size());
    if (!parsed) return failed(VESK_REV_CRL_UNUSABLE, "the answer is not a CRL");
    const std::string& der = parsed->der();
    if (der.size() > static_cast<size_t>(capacity))
      return failed(VESK_REV_CRL_UNUSABLE,
                    "the CRL is longer than the caller's " + std::to_string(capacity) + " bytes");
    std::memcpy(*crl, der.data(), der.size());
    *crlLen = static_cast<int>(der.size());
    return 0;
  });
}

VESK_API int CRL_CheckOCSP(const char* url, const unsigned char* der, unsigned int derLen,
                           const unsigned char* issuer, unsigned int issuerLen, unsigned char** response,
                           unsigned int* responseLen, vesk_time* revocationTime) {
  return vesk::guarded(VESK_REV_OCSP_COMM, [&] {
    return vesk::ocspCall(vesk::HttpFamily::Plain, url, der, derLen, issuer, issuerLen, response, responseLen,
                          revocationTime, nullptr, nullptr, g_ocspMaxAge);
  });
}

VESK_API int CRL_FindCertInOCSP(const unsigned char* der, int derLen, const unsigned char* issuer,
                                int issuerLen, const unsigned char* response, int responseLen,
                                vesk_time* revocationTime) {
  return vesk::guarded(VESK_REV_OCSP_RESPONSE, [&] {
    return vesk::carriedOcspCall(der, derLen, issuer, issuerLen, response, responseLen, revocationTime,
                                 time(nullptr), g_ocspMaxAge);
  });
}

VESK_API int CRL_SetOcspMaxAge(unsigned int seconds) {
  g_ocspMaxAge = seconds == 0 ? VESK_OCSP_MAX_AGE_DEFAULT : seconds;
  return 0;
}

VESK_API unsigned int CRL_GetOcspMaxAge(void) { return g_ocspMaxAge; }

VESK_API int CRL_GetEntryDates(const unsigned char* der, int derLen, const unsigned char* answer,
                               int answerLen, int kind, vesk_time* revocationDate,
                               vesk_time* invalidityDate) {
  if (revocationDate) *revocationDate = VESK_TIME_ABSENT;
  if (invalidityDate) *invalidityDate = VESK_TIME_ABSENT;
  return vesk::guarded(VESK_REV_CRL_UNUSABLE, [&] {
    if (!revocationDate || !invalidityDate || derLen <= 0 || answerLen <= 0 || !answer)
      return VESK_REV_CRL_UNUSABLE;
    vesk::X509Ptr cert = vesk::parseCertificate(der, static_cast<size_t>(derLen));
    if (!cert) return VESK_REV_CRL_UNUSABLE;
    std::optional<vesk::EntryDates> dates;
    if (kind == VESK_REV_ANSWER_CRL) {
      if (const vesk::IndexedCrlPtr crl = vesk::indexedCrlOf(answer, static_cast<size_t>(answerLen)))
        dates = vesk::crlEntryDatesFor(*crl, cert.get());
    } else if (kind == VESK_REV_ANSWER_OCSP) {
      const unsigned char* p = answer;
      vesk::OcspResponsePtr response(d2i_OCSP_RESPONSE(nullptr, &p, answerLen));
      vesk::OcspBasicRespPtr basic(response ? OCSP_response_get1_basic(response.get()) : nullptr);
      dates = vesk::ocspEntryDatesFor(basic.get(), cert.get());
    }
    if (!dates) return VESK_REV_CRL_UNUSABLE;
    *revocationDate = dates->revocation;
    *invalidityDate = dates->invalidity;
    return 0;
  });
}
