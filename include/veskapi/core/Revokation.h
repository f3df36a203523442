#ifndef VESKAPI_CORE_REVOKATION_H
#define VESKAPI_CORE_REVOKATION_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/datetime.h>
#include <wx/object.h>
#include <wx/string.h>

namespace veskapi::detail {
struct RevocationBytes;
}

namespace veskapi::core {

class CCertRaw;

// The outcome of one revocation check of one certificate: status, where the answer came from,
// the revocation date, the raw answer (a DER CRL or an OCSP response) and, for OCSP, the
// responder's certificate. The record owns its bytes and its responder certificate.
class VESKAPI_EXPORT CRevokation : public wxObject {
 public:
  enum RevokationStatus { REVOKED = 1, UNKNOWN = 2 };
  enum RevokationSource { CRLSTORE = 0, OCSPSTORE = 5 };

  // Status UNKNOWN, source CRLSTORE, empty texts, date not set, no bytes, no certificate.
  CRevokation();
  CRevokation(int source, int status, wxString url, wxDateTime date, wxString reason);
  // Status UNKNOWN, source CRLSTORE, date 1970-01-01 00:00 UTC, a copy of the bytes.
  CRevokation(wxString url, unsigned char* bytes, unsigned int length);
  // A deep copy of `other`; NULL gives the record of the constructor above without bytes.
  explicit CRevokation(CRevokation* other);
  CRevokation(const CRevokation& other);
  CRevokation& operator=(const CRevokation& other);
  virtual ~CRevokation();

  int getStatus() const;
  int getSource() const;
  wxString getUrl() const;
  // The revocation time the check compared with the signing time: the answer's invalidity date
  // where that lies before its revocation date, else the revocation date (see the two below).
  wxDateTime getDate() const;
  wxString getReason() const;
  // The dates the answer's entry states for a revoked certificate: its revocation date and its
  // invalidityDate (the time from which the key is known or suspected to be compromised); each
  // unset when the answer does not state it.
  wxDateTime getRevocationDate() const;
  wxDateTime getInvalidityDate() const;
  // The response bytes (borrowed, NULL exactly when the length is 0) and their number. Copies
  // of a record share its bytes (a CRL may run to hundreds of megabytes, and a result copies its
  // certificates several times), so they are read, never written through this pointer.
  unsigned char* getResponseBlob() const;
  unsigned int getResponseLength() const;
  // The responder's certificate (borrowed), NULL when none.
  CCertRaw* getResponseCert() const;

  void setStatus(int status);
  void setSource(int source);
  void setDate(wxDateTime date);
  void setUrl(wxString url);
  void setReason(wxString reason);
  void setRevocationDate(wxDateTime date);
  void setInvalidityDate(wxDateTime date);
  // Replaces the bytes by a copy of `length` bytes; NULL or 0 leaves the record without bytes.
  // The argument may be the record's own bytes.
  void setResponseBlob(unsigned char* bytes, unsigned int length);
  // Replaces the responder certificate: with `copy` true by a deep copy (the caller keeps its
  // object), with false by `certificate` itself, which the record then owns. NULL removes it.
  // The argument may be the certificate the record holds.
  void setResponseCert(CCertRaw* certificate, bool copy);

  // The response bytes as upper-case hexadecimal, two digits per byte; "" without bytes.
  wxString getResponseHexStr() const;
  // Always "".
  wxString getRevokationSourceStr() const;
  // Does nothing; the bytes constructor calls it last.
  void processResponseData();

  static log4cxx::LoggerPtr m_logger;

 private:
  friend struct veskapi::detail::RevocationBytes;
  void copyFrom(const CRevokation& other);
  void release();

  int m_status = UNKNOWN;
  int m_source = CRLSTORE;
  wxString m_url;
  wxDateTime m_date;
  wxString m_reason;
  wxDateTime m_revocationDate;
  wxDateTime m_invalidityDate;
  unsigned char* m_responseBlob = nullptr;  // shared by the copies, counted ahead of the bytes
  unsigned int m_responseLength = 0;
  CCertRaw* m_responseCert = nullptr;
};

}  // namespace veskapi::core

#endif
