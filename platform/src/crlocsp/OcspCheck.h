#ifndef VESK_CRLOCSP_OCSPCHECK_H
#define VESK_CRLOCSP_OCSPCHECK_H

// OCSP requests and the judging of their answers, shared by both families' OCSP functions.

#include "common/OsslPtr.h"
#include "http/HttpClient.h"

#include <vesk/platform.h>
#include <vesk/revocation.h>

#include <ctime>
#include <optional>
#include <string>

namespace vesk {

struct OcspQuery {
  OcspRequestPtr request;
  OcspCertIdPtr id;   // CertID of the certificate
  std::string der;    // the request as sent
  bool nonce = true;  // the request carries a nonce, which an answer may echo
};

// A request for `cert` issued by `issuer`, with a CertID of `md` (SHA-1 unless given) and, with
// `nonce`, a fresh random nonce.
std::optional<OcspQuery> buildOcspQuery(X509* cert, X509* issuer, const EVP_MD* md = nullptr,
                                        bool nonce = true);

struct OcspAnswer {
  int code = 0;                  // 0, or a VESK_REV_ mask
  vesk_time revocationTime = 0;  // with VESK_REV_REVOKED: the time, -1 when none is usable
  std::string response;          // with 0 and VESK_REV_REVOKED: the DER OCSP response
  std::string responderDer;      // with 0 and VESK_REV_REVOKED: the certificate that signed it
  std::string why;               // with a failure: its cause, for the failure's text
};

// Judges the DER answer to `query` at time `now`; `issuer` issued the certificate asked about.
// An answer without nextUpdate counts while its thisUpdate is at most `maxAge` seconds old.
OcspAnswer judgeOcspResponse(const OcspQuery& query, X509* issuer, const std::string& responseDer, time_t now,
                             time_t maxAge = VESK_OCSP_MAX_AGE_DEFAULT);

// Judges an answer nobody asked for here: one a signature carries. It counts as a fetched answer
// counts (its CertID names `cert` of `issuer`, in whatever digest the answer chose; signed by the
// issuer or a responder it certified; its window holds at `now`), without a nonce to echo.
OcspAnswer judgeCarriedOcspResponse(X509* cert, X509* issuer, const std::string& responseDer, time_t now,
                                    time_t maxAge = VESK_OCSP_MAX_AGE_DEFAULT);

// The whole exchange: builds the request, POSTs it to `url` through the HTTP client with the
// family's proxy and time-out, and judges the answer, taking at most `capacity` bytes of it.
OcspAnswer checkOcsp(HttpFamily family, const std::string& url, X509* cert, X509* issuer, size_t capacity,
                     time_t maxAge);

// CRL_FindCertInOCSP (vesk/revocation.h): arguments checked, the carried answer judged at `now`.
int carriedOcspCall(const unsigned char* der, int derLen, const unsigned char* issuer, int issuerLen,
                    const unsigned char* response, int responseLen, vesk_time* revocationTime, time_t now,
                    unsigned int maxAge);

// CRL_CheckOCSP and its SSL twin (vesk/revocation.h): arguments checked, the answer written into
// the caller's buffers. The responder certificate is handed out when both of its pointers are
// given. `maxAge` is the process's CRL_GetOcspMaxAge().
int ocspCall(HttpFamily family, const char* url, const unsigned char* der, unsigned int derLen,
             const unsigned char* issuer, unsigned int issuerLen, unsigned char** response,
             unsigned int* responseLen, vesk_time* revocationTime, unsigned char** responderCert,
             unsigned int* responderCertLen, unsigned int maxAge);

}  // namespace vesk

#endif
