/*
 * Builds OCSP requests, sends them and judges the answers for one certificate and its issuer. The
 * C entry points (ocspCall, carriedOcspCall) parse the caller's DER into certificates. ocspCall
 * goes through checkOcsp, which builds a query, POSTs it and judges the reply. carriedOcspCall
 * goes through judgeCarriedOcspResponse, which works out the digest the answer used and judges it
 * without a nonce. Judging runs in a fixed order: parse, status, signer, signature, nonce, update
 * window, then certificate status. Every outcome travels as an OcspAnswer, and failures carry a
 * code and a reason text.
 */
#include "crlocsp/OcspCheck.h"

#include "common/Asn1Text.h"
#include "common/DerOf.h"
#include "crlocsp/CrlCheck.h"
#include "crlocsp/RevocationDates.h"
#include "http/HttpClient.h"
#include "http/NetworkFailure.h"
#include "trust/PathStructure.h"

#include <vesk/revocation.h>

#include <cstring>

namespace vesk {
namespace {

// A stack that owns a reference to each of its certificates.
inline void certStackFree(STACK_OF(X509) * s) noexcept { sk_X509_pop_free(s, X509_free); }
using CertStackPtr = OsslPtr<STACK_OF(X509), certStackFree>;

// Fills in only the code and the reason. The response, responder and revocation time stay empty,
// so callers that copy them out on 0 or VESK_REV_REVOKED never see a partly judged answer.
OcspAnswer fail(int code, const char* why) {
  OcspAnswer answer;
  answer.code = code;
  answer.why = why;
  return answer;
}

// Names and extensions matching (X509_check_issued) is not enough: the certificate's signature
// must also verify with the issuer's key. A key that cannot be decoded gives null here, and so
// false.
bool issuedBy(X509* issuer, X509* cert) {
  EVP_PKEY* key = X509_get0_pubkey(issuer);
  return key && X509_check_issued(issuer, cert) == X509_V_OK && X509_verify(cert, key) == 1;
}

// A responder that the issuer certified for OCSP signing and that is valid now.
bool delegatedResponder(X509* issuer, X509* signer, time_t now) {
  // The responder must be signed by the same issuer as the certificate asked about, not by some
  // other CA.
  if (!issuedBy(issuer, signer)) return false;
  // Without the extension OpenSSL reports every usage as allowed: the extension itself must be
  // there and name OCSPSigning.
  if (!(X509_get_extension_flags(signer) & EXFLAG_XKUSAGE)) return false;
  if (!(X509_get_extended_key_usage(signer) & XKU_OCSP_SIGN)) return false;
  // A bound that does not convert rejects the responder instead of leaving that side of the window
  // open.
  const vesk_time notBefore = timeToUnix(X509_get0_notBefore(signer));
  const vesk_time notAfter = timeToUnix(X509_get0_notAfter(signer));
  if (notBefore == VESK_TIME_ABSENT || notAfter == VESK_TIME_ABSENT || notBefore > now || now > notAfter)
    return false;
  // The rules every chain keeps, on the path responder -> issuer: the issuer is a CA, neither
  // carries a critical extension that is not processed.
  return judgePathStructure({signer, issuer}, PathTop::Trusted).sound;
}

// The stack takes its own reference, so freeing it leaves the caller's certificate alive. If the
// push fails, the extra reference is released here, because the stack never received it.
CertStackPtr stackOf(X509* cert) {
  CertStackPtr stack(sk_X509_new_null());
  if (!stack || !X509_up_ref(cert)) return nullptr;
  if (!sk_X509_push(stack.get(), cert)) {
    X509_free(cert);
    return nullptr;
  }
  return stack;
}

}  // namespace

std::optional<OcspQuery> buildOcspQuery(X509* cert, X509* issuer, const EVP_MD* md, bool nonce) {
  OcspQuery query;
  query.nonce = nonce;
  query.id.reset(OCSP_cert_to_id(md ? md : EVP_sha1(), cert, issuer));
  query.request.reset(OCSP_REQUEST_new());
  if (!query.id || !query.request) return std::nullopt;
  // Needs a copy: OCSP_request_add0_id takes ownership of what it is given, while query.id must
  // survive to find the certificate in the answer.
  OCSP_CERTID* id = OCSP_CERTID_dup(query.id.get());
  if (!id) return std::nullopt;
  if (!OCSP_request_add0_id(query.request.get(), id)) {
    OCSP_CERTID_free(id);
    return std::nullopt;
  }
  // A null value with length -1 makes OpenSSL generate random nonce bytes of its default length.
  if (nonce && OCSP_request_add1_nonce(query.request.get(), nullptr, -1) != 1) return std::nullopt;
  query.der = derOf<std::string>(query.request.get(), i2d_OCSP_REQUEST);
  if (query.der.empty()) return std::nullopt;
  return query;
}

OcspAnswer judgeOcspResponse(const OcspQuery& query, X509* issuer, const std::string& responseDer, time_t now,
                             time_t maxAge) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(responseDer.data());
  const unsigned char* end = p + responseDer.size();
  // The size is bounded first because d2i takes a long and the C callers count lengths in int.
  if (responseDer.empty() || responseDer.size() > static_cast<size_t>(INT32_MAX))
    return fail(VESK_REV_OCSP_RESPONSE, "the answer is empty or too long");
  OcspResponsePtr response(d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(responseDer.size())));
  // p must end exactly at the end of the buffer, so trailing bytes after the response reject it.
  if (!response || p != end) return fail(VESK_REV_OCSP_RESPONSE, "the answer is not an OCSP response");
  // malformedRequest, internalError, tryLater, sigRequired, unauthorized: unsigned, so they say
  // nothing about the certificate.
  if (OCSP_response_status(response.get()) != OCSP_RESPONSE_STATUS_SUCCESSFUL)
    return fail(VESK_REV_OCSP_STATUS, "the responder answered with an error status");
  OcspBasicRespPtr basic(OCSP_response_get1_basic(response.get()));
  if (!basic) return fail(VESK_REV_OCSP_RESPONSE, "the answer holds no basic OCSP response");

  CertStackPtr issuerStack = stackOf(issuer);
  if (!issuerStack) return fail(VESK_REV_OCSP_RESPONSE, "out of memory");
  X509* signer = nullptr;  // borrowed from the response or from issuerStack
  // OpenSSL matches the responderID against the certificates inside the response first and then
  // against issuerStack, so a response signed by the issuer need not embed the issuer's
  // certificate.
  if (OCSP_resp_get0_signer(basic.get(), &signer, issuerStack.get()) <= 0 || !signer)
    return fail(VESK_REV_OCSP_RESPONSE, "the answer's signer is neither in it nor the issuer");
  // The issuer itself is accepted at once; any other signer must pass delegatedResponder at `now`.
  if (X509_cmp(signer, issuer) != 0 && !delegatedResponder(issuer, signer, now))
    return fail(VESK_REV_OCSP_RESPONSE,
                "the answer's signer is neither the issuer nor a responder it certified");
  CertStackPtr signerStack = stackOf(signer);
  X509StorePtr store(X509_STORE_new());
  if (!signerStack || !store) return fail(VESK_REV_OCSP_RESPONSE, "out of memory");
  // The signer was judged above; OpenSSL checks the signature with its key and nothing else.
  if (OCSP_basic_verify(basic.get(), signerStack.get(), store.get(), OCSP_NOINTERN | OCSP_NOVERIFY) <= 0)
    return fail(VESK_REV_OCSP_RESPONSE, "the answer's signature does not verify");

  // 1: echoed; -1: the responder echoes no nonce (allowed); 0: a different one.
  if (query.nonce) {
    // Runs only for queries that sent a nonce; carried answers skip this step.
    const int nonce = OCSP_check_nonce(query.request.get(), basic.get());
    if (nonce != 1 && nonce != -1) return fail(VESK_REV_OCSP_RESPONSE, "the answer echoes another nonce");
  }

  int status = -1, reason = -1;
  ASN1_GENERALIZEDTIME *revoked = nullptr, *thisUpdate = nullptr, *nextUpdate = nullptr;
  // The lookup matches on the full CertID of the query: digest, issuer name and key hashes, and
  // serial.
  if (OCSP_resp_find_status(basic.get(), query.id.get(), &status, &reason, &revoked, &thisUpdate,
                            &nextUpdate) != 1)
    return fail(VESK_REV_OCSP_RESPONSE, "the answer says nothing of the certificate asked about");
  const vesk_time thisTime = timeToUnix(thisUpdate);
  // thisUpdate may lie up to kClockSkewSeconds past `now`. With a skew of S, now + S passes and
  // now + S + 1 fails.
  if (thisTime == VESK_TIME_ABSENT || thisTime > static_cast<vesk_time>(now) + kClockSkewSeconds)
    return fail(VESK_REV_OCSP_RESPONSE, "the answer's thisUpdate is missing or lies in the future");
  if (nextUpdate) {
    const vesk_time nextTime = timeToUnix(nextUpdate);
    // Likewise, nextUpdate may lie up to kClockSkewSeconds before `now`.
    if (nextTime == VESK_TIME_ABSENT || nextTime < static_cast<vesk_time>(now) - kClockSkewSeconds)
      return fail(VESK_REV_OCSP_RESPONSE, "the answer's nextUpdate has passed");
  } else if (thisTime < static_cast<vesk_time>(now) - static_cast<vesk_time>(maxAge)) {
    // Without nextUpdate the answer never expires by itself, and one made in advance need not
    // echo our nonce: an old "good" could otherwise be replayed after a revocation.
    return fail(VESK_REV_OCSP_RESPONSE, "the answer has no nextUpdate and is older than the maximum age");
  }

  OcspAnswer answer;
  switch (status) {
    case V_OCSP_CERTSTATUS_GOOD:
      answer.code = 0;
      break;
    case V_OCSP_CERTSTATUS_REVOKED: {
      answer.code = VESK_REV_REVOKED;
      // The SingleResponse is looked up again because the status lookup does not return it.
      // Missing dates fall back to EntryDates{}, whose absent revocation date gives
      // VESK_TIME_ABSENT.
      const int index = OCSP_resp_find(basic.get(), query.id.get(), -1);
      answer.revocationTime =
          revokedFrom(ocspEntryDates(OCSP_resp_get0(basic.get(), index)).value_or(EntryDates{}));
      break;
    }
    default:
      // Covers "unknown" and any other status value. It counts as a status failure, not a
      // malformed answer.
      return fail(VESK_REV_OCSP_STATUS, "the responder does not know the certificate");
  }
  answer.responderDer = derOf<std::string>(signer, i2d_X509);
  // Even a revoked answer fails here when the signer's certificate cannot be encoded.
  if (answer.responderDer.empty()) return fail(VESK_REV_OCSP_RESPONSE, "out of memory");
  answer.response = responseDer;
  return answer;
}

OcspAnswer judgeCarriedOcspResponse(X509* cert, X509* issuer, const std::string& responseDer, time_t now,
                                    time_t maxAge) {
  if (!cert) return fail(VESK_REV_OCSP_STATUS, "no certificate");
  if (!issuer || !issuedBy(issuer, cert))
    return fail(VESK_REV_ISSUER_MISSING, "the issuer given did not issue the certificate");
  // The CertID's digest is the answer's choice (a request of ours would have named SHA-1): the
  // first of the usual ones under which the answer names the certificate.
  const EVP_MD* md = EVP_sha1();
  // The answer is parsed here only to find its digest. A failed parse leaves SHA-1 in place, and
  // judgeOcspResponse then reports the parse failure.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(responseDer.data());
  OcspResponsePtr response(responseDer.size() <= static_cast<size_t>(INT32_MAX)
                               ? d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(responseDer.size()))
                               : nullptr);
  OcspBasicRespPtr basic(response ? OCSP_response_get1_basic(response.get()) : nullptr);
  if (basic) {
    // The first digest under which the answer lists the certificate wins. When none matches, SHA-1
    // stays and the judging below fails to find the certificate.
    for (const EVP_MD* candidate : {EVP_sha1(), EVP_sha256(), EVP_sha384(), EVP_sha512()}) {
      OcspCertIdPtr id(OCSP_cert_to_id(candidate, cert, issuer));
      if (id && OCSP_resp_find(basic.get(), id.get(), -1) >= 0) {
        md = candidate;
        break;
      }
    }
  }
  // No nonce: a carried answer was not made for a request of ours, so there is nothing to echo.
  std::optional<OcspQuery> query = buildOcspQuery(cert, issuer, md, false);
  if (!query) return fail(VESK_REV_OCSP_RESPONSE, "out of memory");
  return judgeOcspResponse(*query, issuer, responseDer, now, maxAge);
}

int carriedOcspCall(const unsigned char* der, int derLen, const unsigned char* issuer, int issuerLen,
                    const unsigned char* response, int responseLen, vesk_time* revocationTime, time_t now,
                    unsigned int maxAge) {
  // Zeroed before any return, so every failure leaves the time at 0.
  if (revocationTime) *revocationTime = 0;
  if (!revocationTime || !response || responseLen <= 0 || derLen <= 0 || issuerLen <= 0)
    return VESK_REV_OCSP_RESPONSE;
  X509Ptr cert = parseCertificate(der, static_cast<size_t>(derLen));
  // An unparsable certificate gives the status code; an unparsable issuer gives
  // VESK_REV_ISSUER_MISSING.
  if (!cert) return VESK_REV_OCSP_STATUS;
  X509Ptr issuerCert = parseCertificate(issuer, static_cast<size_t>(issuerLen));
  if (!issuerCert) return VESK_REV_ISSUER_MISSING;
  const OcspAnswer answer = judgeCarriedOcspResponse(
      cert.get(), issuerCert.get(),
      std::string(reinterpret_cast<const char*>(response), static_cast<size_t>(responseLen)), now,
      static_cast<time_t>(maxAge));
  // The time is written only for a revocation; "good" and failures keep the 0 set above.
  if (answer.code == VESK_REV_REVOKED) *revocationTime = answer.revocationTime;
  return answer.code;
}

OcspAnswer checkOcsp(HttpFamily family, const std::string& url, X509* cert, X509* issuer, size_t capacity,
                     time_t maxAge) {
  if (!cert) return fail(VESK_REV_OCSP_STATUS, "no certificate");
  if (!issuer || !issuedBy(issuer, cert))
    return fail(VESK_REV_ISSUER_MISSING, "the issuer given did not issue the certificate");
  // A SHA-1 CertID with a fresh nonce.
  std::optional<OcspQuery> query = buildOcspQuery(cert, issuer);
  if (!query) return fail(VESK_REV_OCSP_STATUS, "no request could be made");

  HttpRequest request;
  request.family = family;
  request.url = url;
  request.post = true;
  request.body = query->der;
  request.contentType = "application/ocsp-request";
  request.accept = "application/ocsp-response";
  request.capacity = capacity;
  HttpResponse response = httpFetch(request);
  OcspAnswer answer;
  switch (response.outcome) {
    case HttpOutcome::Ok:
      // Judged at the time the answer arrives, with the caller's maximum age.
      return judgeOcspResponse(*query, issuer, response.body, time(nullptr), maxAge);
    case HttpOutcome::BadAddress:
      answer.code = VESK_REV_OCSP_STATUS;
      break;
    // The answer exceeded `capacity`, which counts as a bad response rather than a communication
    // failure.
    case HttpOutcome::TooLarge:
      answer.code = VESK_REV_OCSP_RESPONSE;
      break;
    default:
      answer.code = VESK_REV_OCSP_COMM;
      break;
  }
  answer.why = std::move(response.error);
  return answer;
}

int ocspCall(HttpFamily family, const char* url, const unsigned char* der, unsigned int derLen,
             const unsigned char* issuer, unsigned int issuerLen, unsigned char** response,
             unsigned int* responseLen, vesk_time* revocationTime, unsigned char** responderCert,
             unsigned int* responderCertLen, unsigned int maxAge) {
  beginNetworkStep();
  // Outputs are cleared before any check, so every early return leaves them at zero.
  if (responseLen) *responseLen = 0;
  if (responderCertLen) *responderCertLen = 0;
  if (revocationTime) *revocationTime = 0;
  // The caller supplies the buffer behind *response; it is written into, never allocated here.
  if (!response || !*response || !responseLen || !revocationTime) return VESK_REV_OCSP_STATUS;
  if (!url || !*url) return VESK_REV_OCSP_STATUS;
  X509Ptr cert = parseCertificate(der, derLen);
  if (!cert) return VESK_REV_OCSP_STATUS;
  X509Ptr issuerCert = parseCertificate(issuer, issuerLen);
  if (!issuerCert) return VESK_REV_ISSUER_MISSING;

  const OcspAnswer answer = checkOcsp(family, url, cert.get(), issuerCert.get(), VESK_OCSP_RESPONSE_CAPACITY,
                                      static_cast<time_t>(maxAge));
  // Only real failures are logged with the URL. A revocation is a completed exchange and goes on
  // to fill the buffers.
  if (answer.code != 0 && answer.code != VESK_REV_REVOKED) {
    noteNetworkFailure("OCSP request to", url, answer.why);
    return answer.code;
  }
  // The responder certificate is wanted only when its buffer pointer, that buffer and its length
  // pointer are all given.
  const bool wantsResponder = responderCert && *responderCert && responderCertLen;
  // Checked before any copy, so the caller's buffers are either filled whole or left untouched.
  if (answer.response.size() > VESK_OCSP_RESPONSE_CAPACITY ||
      (wantsResponder && answer.responderDer.size() > VESK_OCSP_RESPONDER_CERT_CAPACITY)) {
    noteNetworkFailure("OCSP request to", url, "the answer does not fit the caller's buffers");
    return VESK_REV_OCSP_RESPONSE;
  }
  std::memcpy(*response, answer.response.data(), answer.response.size());
  *responseLen = static_cast<unsigned int>(answer.response.size());
  if (wantsResponder) {
    std::memcpy(*responderCert, answer.responderDer.data(), answer.responderDer.size());
    *responderCertLen = static_cast<unsigned int>(answer.responderDer.size());
  }
  *revocationTime = answer.revocationTime;
  return answer.code;
}

}  // namespace vesk
