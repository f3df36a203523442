#ifndef VESKAPI_CORE_TIMESTAMPVERIFICATIONRESULT_H
#define VESKAPI_CORE_TIMESTAMPVERIFICATIONRESULT_H

#include <veskapi/Export.h>
#include <veskapi/core/VerificationResultBase.h>

#include <log4cxx/logger.h>
#include <wx/datetime.h>
#include <wx/string.h>

namespace veskapi::core {

class CCertRaw;
class CPkcs7info;

// The result of checking one PKCS#7 structure as a timestamp: the check's code and verdict, the
// structure and its signer certificate, the names of its digest and cipher algorithms and the
// dates until which each is suitable. It renders its text form itself, with fixed date patterns
// and without report settings. It is abstract: a concrete timestamp result supplies the writer
// form, from the protected fields.
class VESKAPI_EXPORT CTimestampVerificationResult : public CVerificationResultBase {
 public:
  // `input` is borrowed; `code` is the check's VerificationErrorCode; `text` is not read.
  CTimestampVerificationResult(CInputDescriptor* input, int code, wxString text);
  virtual ~CTimestampVerificationResult();

  bool hasSignatures() const override;
  int getSignatureCount() const override;
  // 0 for code 0, 1 for exactly 0x80040000 or 0x80080000, else 2; always 2 while an application
  // error is flagged.
  int getCheckStatus() const override;
  int getResult();
  // "PKCS#7".
  wxString getSigtype() const override;
  // 2 while an application error is flagged, else the check's code.
  int getErrorCode() const override;
  void processResult(int code);
  wxString getDescription();

  // A null certificate leaves an empty certificate object held.
  void setCertificate(CCertRaw* cert);
  CCertRaw* getCertificate();
  // A null record is ignored.
  void setPKCS7(CPkcs7info* pkcs7);
  CPkcs7info* getPKCS7();
  void setCipherAlgoName(wxString name);
  void setDigestAlgoName(wxString name);
  // Each keeps a copy of the date; a null pointer is ignored.
  void setCipherAlgoSuitability(wxDateTime* date);
  void setDigestAlgoSuitability(wxDateTime* date);

  // Trims the held description at both ends.
  wxString toXML() override;

  static log4cxx::LoggerPtr m_logger;

 protected:
  int m_checkStatus = CHECK_FAILURE;
  int m_errorCode;
  wxString m_description;
  CCertRaw* m_certificate = nullptr;
  CPkcs7info* m_pkcs7 = nullptr;
  wxString m_cipherAlgoName;
  wxString m_digestAlgoName;
  wxDateTime* m_cipherAlgoSuitability = nullptr;
  wxDateTime* m_digestAlgoSuitability = nullptr;
};

}  // namespace veskapi::core

#endif
