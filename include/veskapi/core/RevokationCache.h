#ifndef VESKAPI_CORE_REVOKATIONCACHE_H
#define VESKAPI_CORE_REVOKATIONCACHE_H

#include <veskapi/Export.h>
#include <veskapi/core/RevokationCacheEntry.h>

#include <log4cxx/logger.h>
#include <wx/datetime.h>
#include <wx/list.h>
#include <wx/string.h>

namespace veskapi::core {

// OCSP answers per certificate for a limited time, so that repeated revocation checks of one
// certificate do not ask the responder again. The client creates the cache and attaches it by
// pointer (CCertRaw::setRevocationList); it stays the client's. Not guarded by a lock: checks
// that share one cache must run one after the other.
//
// An answer is usable for getValitidy() seconds after it was stored or refreshed, and only for
// signatures made no later than that moment. Answers that say the responder could not be reached
// (0x80000200) or answered unusably (0x80000400) are never stored.
class VESKAPI_EXPORT CRevokationCache {
 public:
  // Empty, validity 300 seconds, both switches off.
  CRevokationCache();
  explicit CRevokationCache(bool sslActive);
  virtual ~CRevokationCache();

  int getValitidy() const;
  void setValitidy(int seconds);
  bool isSSLActive() const;
  void setSSLActive(bool active);
  bool isNoOpnSSL() const;
  void setNoOpnSSL(bool noOpenSSL);

  // Answers one OCSP question: from a stored answer for this certificate that is still valid and
  // was obtained at or after `signatureTime`, else from the platform (CRL_CheckOCSP, or
  // sslCRL_CheckOCSP when sslActive is set and noOpenSSL is not), storing what it answers.
  // `*response` and `*responderCert` are the caller's buffers (10,000,000 and 30,000 bytes);
  // their pointers are never replaced. Returns the VerificationErrorCode of the answer.
  int checkOCSP(char* responder, unsigned char* der, unsigned int derLength, unsigned char* issuerDer,
                unsigned int issuerLength, unsigned char** response, unsigned int* responseLength,
                long* revocationTime, wxDateTime signatureTime, unsigned char** responderCert,
                unsigned int* responderCertLength);

  // Drops every expired entry, then returns the entry for `hash` (letter case ignored), borrowed,
  // or NULL.
  CRevokationCacheEntry* FindResponse(wxString hash);
  // Stores an answer for the certificate `der`: refreshes its entry when `update` is set and one
  // exists, else appends a new entry. `responder` and `signatureTime` are not stored.
  void AddResponse(char* responder, unsigned char* der, unsigned int derLength, unsigned char** response,
                   unsigned int* responseLength, long* revocationTime, int result, wxDateTime signatureTime,
                   bool update, unsigned char* responderCert, long responderCertLength);

  // The key of a certificate: SHA-256 of its DER as 64 lower-case hexadecimal digits.
  wxString buildCertHash(unsigned char* der, unsigned int length);
  // Two lower-case hexadecimal digits per byte; "" for a length of 0 or less.
  wxString BinaryToHex(const char* bytes, int length);

  static log4cxx::LoggerPtr m_logger;

 private:
  CRevokationCache(const CRevokationCache&) = delete;
  CRevokationCache& operator=(const CRevokationCache&) = delete;

  int ask(char* responder, unsigned char* der, unsigned int derLength, unsigned char* issuerDer,
          unsigned int issuerLength, unsigned char** response, unsigned int* responseLength,
          long* revocationTime, wxDateTime signatureTime, unsigned char** responderCert,
          unsigned int* responderCertLength, bool update);

  wxList m_entries;  // of CRevokationCacheEntry*, owned, in insertion order
  int m_validity = 300;
  bool m_sslActive = false;
  bool m_noOpenSSL = false;
};

}  // namespace veskapi::core

#endif
