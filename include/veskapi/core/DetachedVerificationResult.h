#ifndef VESKAPI_CORE_DETACHEDVERIFICATIONRESULT_H
#define VESKAPI_CORE_DETACHEDVERIFICATIONRESULT_H

#include <veskapi/Export.h>
#include <veskapi/core/VerificationResultBase.h>
#include <veskapi/core/VerificationResultSign.h>

#include <log4cxx/logger.h>
#include <wx/datetime.h>
#include <wx/string.h>

namespace veskapi::core {

class CCertRaw;
class CPkcs7info;

// The result of verifying one PKCS#7 signature kept in a file of its own (detached or
// enveloping): the check's code and verdict, the parsed signature with its signer certificate,
// the names of its digest and cipher algorithms and the dates until which each is suitable for
// signing and for verifying. Its report describes exactly one signature, with id 1, also when no
// PKCS#7 record was set; only a held record makes the result count a signature.
//
// Setters keep copies: the caller keeps its objects and the result frees its copies. Getters hand
// out the result's own copy.
class VESKAPI_EXPORT CDetachedVerificationResult : public CVerificationResultBase,
                                                   public CVerificationResultSign {
 public:
  // `input` is borrowed; `code` is the check's VerificationErrorCode; `text` is not read.
  CDetachedVerificationResult(CInputDescriptor* input, int code, wxString text);
  virtual ~CDetachedVerificationResult();

  bool hasSignatures() const override;
  int getSignatureCount() const override;
  // The check's verdict: 0 for code 0, 1 for exactly 0x80040000 or 0x80080000, else 2; always 2
  // while an application error is flagged.
  int getCheckStatus() const override;
  int getResult();
  // "PKCS#7".
  wxString getSigtype() const override;
  // 2 while an application error is flagged, else the check's code.
  int getErrorCode() const override;
  // Sets the verdict from `code`; the held code stays.
  void processResult(int code);
  // The code's text, without trailing white space (and without leading white space once the
  // text form has been rendered).
  wxString getDescription();
  // Adds `note` (a finding the code's text cannot name, such as which later signer failed) to
  // the description, after "; ". An empty note changes nothing.
  void appendDescription(const wxString& note);

  // A null certificate leaves an empty certificate object held.
  void setCertificate(CCertRaw* cert);
  CCertRaw* getCertificate();
  // A null record is ignored.
  void setPKCS7(CPkcs7info* pkcs7);
  CPkcs7info* getPKCS7();
  void setCipherAlgoName(wxString name);
  wxString getCipherAlgoName();
  void setDigestAlgoName(wxString name);
  wxString getDigestAlgoName();
  // Each keeps a copy of the date; a null pointer is ignored. The getters return null until set.
  void setCipherAlgoSuitability(wxDateTime* date);
  wxDateTime* getCipherAlgoSuitability();
  void setDigestAlgoSuitability(wxDateTime* date);
  wxDateTime* getDigestAlgoSuitability();
  void setCipherAlgoSuitabilityVerify(wxDateTime* date);
  wxDateTime* getCipherAlgoSuitabilityVerify();
  void setDigestAlgoSuitabilityVerify(wxDateTime* date);
  wxDateTime* getDigestAlgoSuitabilityVeify();

  // The text form trims the held description at both ends; the writer form leaves it as it is.
  wxString toXML() override;
  void appendToXMLWriter(CXMLWriter* writer) override;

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
  wxDateTime* m_cipherAlgoSuitabilityVerify = nullptr;
  wxDateTime* m_digestAlgoSuitabilityVerify = nullptr;
};

}  // namespace veskapi::core

#endif
