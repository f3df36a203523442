#ifndef VESKAPI_CORE_REVOKATIONCACHEENTRY_H
#define VESKAPI_CORE_REVOKATIONCACHEENTRY_H

#include <veskapi/Export.h>

#include <wx/datetime.h>
#include <wx/object.h>
#include <wx/string.h>

namespace veskapi::core {

// One OCSP answer kept by a CRevokationCache: the certificate's key (SHA-256 of its DER in
// lower-case hexadecimal), the response and responder certificate bytes (owned copies), when the
// answer was stored or last refreshed, the code the OCSP call returned and the revocation time.
class VESKAPI_EXPORT CRevokationCacheEntry : public wxObject {
 public:
  // Empty key, no bytes, both times unset, result 0.
  CRevokationCacheEntry();
  // Copies `response` and `responderCert` when the pointer is not NULL and the length is above
  // 0 (and fits an int); otherwise the entry has none of that part.
  CRevokationCacheEntry(wxString hash, unsigned char* response, long responseLength,
                        wxDateTime validationTime, wxDateTime revocationTime, int result,
                        unsigned char* responderCert, long responderCertLength);
  virtual ~CRevokationCacheEntry();

  // Frees both copies and stores the new values under the constructor's copy rule.
  void updateData(unsigned char* response, long responseLength, wxDateTime validationTime,
                  wxDateTime revocationTime, int result, unsigned char* responderCert,
                  long responderCertLength);

  wxString getCertHash() const;
  // The response bytes (borrowed, NULL when none) and their number.
  unsigned char* getResponseBlob() const;
  int getResponseBloblen() const;
  wxDateTime getValidationTime() const;
  int getValidationResult() const;
  // Unset when the answer gave a revocation without a time.
  wxDateTime getRevokationTime() const;
  // The responder's DER certificate (borrowed, NULL when none) and its length.
  unsigned char* getOCSPCertData() const;
  int getOCSPCertDataLen() const;

 private:
  // An entry owns its bytes; the cache holds entries by pointer and never copies them.
  CRevokationCacheEntry(const CRevokationCacheEntry&) = delete;
  CRevokationCacheEntry& operator=(const CRevokationCacheEntry&) = delete;

  void release();
  static unsigned char* copyOf(const unsigned char* bytes, long length, int* stored);

  wxString m_certHash;
  unsigned char* m_response = nullptr;
  int m_responseLength = 0;
  wxDateTime m_validationTime;
  int m_validationResult = 0;
  wxDateTime m_revokationTime;
  unsigned char* m_responderCert = nullptr;
  int m_responderCertLength = 0;
};

}  // namespace veskapi::core

#endif
