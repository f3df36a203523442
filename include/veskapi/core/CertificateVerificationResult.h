#ifndef VESKAPI_CORE_CERTIFICATEVERIFICATIONRESULT_H
#define VESKAPI_CORE_CERTIFICATEVERIFICATIONRESULT_H

#include <veskapi/Export.h>
#include <veskapi/core/VerificationResultBase.h>
#include <veskapi/core/VerificationResultSign.h>

#include <log4cxx/logger.h>
#include <wx/string.h>

namespace veskapi::core {

class CCertRaw;

// The result of checking one certificate on its own: the check's code and verdict, the code's
// certificate text and a copy of the certificate. It counts no signature, yet its report holds one
// "signature" element, with id 0, that describes the certificate: status, details (the time the
// certificate was checked for, its names) and its chain.
class VESKAPI_EXPORT CCertificateVerificationResult : public CVerificationResultBase,
                                                      public CVerificationResultSign {
 public:
  // `input` is borrowed; `code` is the check's VerificationErrorCode (8002: not valid at the time
  // of the check); `text` is not read.
  CCertificateVerificationResult(CInputDescriptor* input, int code, wxString text);
  virtual ~CCertificateVerificationResult();

  bool hasSignatures() const override;
  int getSignatureCount() const override;
  // 0 for code 0, 1 for exactly 0x80040000 or 0x80080000, else 2; always 2 while an application
  // error is flagged.
  int getCheckStatus() const override;
  int getResult();
  // "CERT".
  wxString getSigtype() const override;
  // 2 while an application error is flagged, else the check's code.
  int getErrorCode() const override;
  void processResult(int code);
  wxString getDescription();

  // Keeps a copy (revocation record and signature time included); a null certificate leaves an
  // empty certificate object held.
  void setCertificate(CCertRaw* cert);
  // The result's copy, null until set; do not delete it.
  CCertRaw* getCertificate();

  wxString toXML() override;
  void appendToXMLWriter(CXMLWriter* writer) override;

  static log4cxx::LoggerPtr m_logger;

 protected:
  int m_checkStatus = CHECK_FAILURE;
  int m_errorCode;
  wxString m_description;
  CCertRaw* m_certificate = nullptr;

 private:
  // The time "timestamp" shows: the certificate's signature time, or now without a certificate.
  wxDateTime reportedTime() const;
};

}  // namespace veskapi::core

#endif
