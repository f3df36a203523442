#ifndef VESKAPI_CORE_DEMAILVERIFICATIONRESULT_H
#define VESKAPI_CORE_DEMAILVERIFICATIONRESULT_H

#include <veskapi/Export.h>
#include <veskapi/core/VerificationResultBase.h>
#include <veskapi/core/VerificationResultSign.h>

#include <log4cxx/logger.h>
#include <wx/datetime.h>
#include <wx/list.h>
#include <wx/string.h>

#include <memory>
#include <optional>

namespace veskapi::detail {
struct DeMailDetails;
}  // namespace veskapi::detail

namespace veskapi::core {

class CCertRaw;
class CDeMailHeaderItem;
class CMailBoxItem;
class CPkcs1info;

// The outcome of checking one De-Mail message, alone or as one part of a mailbox file. Two codes
// stay apart: the check code of the header signature (bit-31 family) and the De-Mail code of the
// message's formal check (bit-30 family). The result judges them, keeps what the check found (the
// signer certificate and PKCS#1 record, algorithm names and suitability dates, version, send
// date, hashes, the reported headers, the mailbox part) and renders its report in both forms.
//
// Verdict: the larger of the two per-code verdicts (0 for 0, 1 for one of the warning codes, 2 for
// anything else), fixed when the result is built; 2 while an application error is flagged.
// Every object held is the result's own copy; getters lend it until the next setter of the same
// field or the result's end.
class VESKAPI_EXPORT CDeMailVerificationResult : public CVerificationResultBase,
                                                 public CVerificationResultSign {
 public:
  // Reads the input file's facts (size, times, SHA-256). The text is not read.
  CDeMailVerificationResult(CInputDescriptor* input, int checkCode, int deMailCode, wxString unused);
  // A deep copy; NULL gives an empty result (status 0, codes 0, nothing held).
  explicit CDeMailVerificationResult(CDeMailVerificationResult* src);
  // A part of a mailbox: the file's facts are taken from `mailbox` (whose file was read once)
  // instead of reading the file again; its application error is not taken over.
  __attribute__((visibility("hidden")))
  CDeMailVerificationResult(const CVerificationResultBase& mailbox, int checkCode, int deMailCode);
  virtual ~CDeMailVerificationResult();
  CDeMailVerificationResult(const CDeMailVerificationResult&) = delete;
  CDeMailVerificationResult& operator=(const CDeMailVerificationResult&) = delete;

  // ---- setters; each replaces what was held, and the caller keeps its objects
  // A deep copy; NULL clears the held certificate.
  void setCertificate(CCertRaw* cert);
  // A deep copy; NULL is ignored.
  void setPKCS1(CPkcs1info* pkcs1);
  void setCipherAlgoName(wxString name);
  void setDigestAlgoName(wxString name);
  // Copies of the dates; NULL is ignored.
  void setCipherAlgoSuitability(wxDateTime* date);
  void setDigestAlgoSuitability(wxDateTime* date);
  void setHashAlgoSuitability(wxDateTime* date);
  void setCipherAlgoSuitabilityVerify(wxDateTime* date);
  void setDigestAlgoSuitabilityVerify(wxDateTime* date);
  void setDeMailVersion(wxString version);
  // The send date as the message's header text (RFC 822 form).
  void setDeMailDate(wxString date);
  void setDeMailMustBeSigned(bool mustBeSigned);
  void setHashAlgo(wxString name);
  void setBodyHash(wxString hex);
  void setCalculatedBodyHash(wxString hex);
  void setHeaderHash(wxString hex);
  void setCalculatedHeaderHash(wxString hex);
  // A copy; NULL clears the held item.
  void setMailBoxItem(CMailBoxItem* item);
  // Appends one header as given: no filtering (see doAddDeMailHeader), no merging of equal keys.
  void appendDeMailHeader(wxString key, wxString value);

  // ---- getters
  int getCheckStatus() const override;
  int getResult() const;
  virtual int getDeMailErrorCode() const;
  // The texts of the check code and of the De-Mail code, in the language current when asked.
  wxString getDescription() const;
  wxString getDeMailDescription() const;
  CCertRaw* getCertificate() const;
  CPkcs1info* getPKCS1() const;
  wxString getCipherAlgoName() const;
  wxString getDigestAlgoName() const;
  wxDateTime* getCipherAlgoSuitability() const;
  wxDateTime* getDigestAlgoSuitability() const;
  wxDateTime* getHashAlgoSuitability() const;
  wxDateTime* getCipherAlgoSuitabilityVerify() const;
  wxDateTime* getDigestAlgoSuitabilityVerify() const;
  wxString getDeMailVersion() const;
  wxString getDeMailDate() const;
  bool getDeMailMustBeSigned() const;
  // The stored name in upper case.
  wxString getHashAlgo() const;
  wxString getBodyHash() const;
  wxString getCalculatedBodyHash() const;
  wxString getHeaderHash() const;
  wxString getCalculatedHeaderHash() const;
  // The list of CDeMailHeaderItem, NULL before the first append; it stays the result's.
  wxList* getDeMailHeaderList() const;
  CMailBoxItem* getMailBoxItem() const;

  // ---- judgements
  bool hasSignatures() const override;
  int getSignatureCount() const override;
  // "DeMail", or "DeMail.MailBox" for a mailbox part.
  wxString getSigtype() const override;
  // 2 while an application error is flagged, else the check code; never the De-Mail code.
  int getErrorCode() const override;
  // False when the De-Mail code says "File is not a De-Mail".
  bool getIsDeMail();
  void processResult();
  int getCheckResult() const;
  int getDeMailResult() const;
  // "SUCCESS", "WARNING", "FAILURE", else "UNKNOWN".
  wxString decodeResult(int verdict) const;
  // The De-Mail text, then ", " and the check text when the check code is not 0.
  wxString getAllDescription() const;
  // The send date in `pattern`, local time; "" for none, the text itself when it does not parse.
  wxString getDeMailDateFormat(wxString pattern) const;

  // ---- headers
  // True for the eighteen reported header names, ignoring case.
  static bool doAddDeMailHeader(wxString name);
  // The value of the first header of that name, ignoring case; "" when none.
  wxString getDeMailHeader(wxString name) const;

  // ---- report
  wxString toXML() override;
  void appendToXMLWriter(CXMLWriter* writer) override;
  // The body ("mailbox", "demail", "signatures") with its top elements `level` tabs deep.
  wxString toXMLElem(int level);
  // The body at the writer's depth; nothing with a NULL writer.
  void appendElemToXMLWriter(CXMLWriter* writer);
  wxString buildDeMailHeaderXMLStr(wxString name, int level);
  void appendDeMailHeaderToXMLWriter(CXMLWriter* writer, wxString name);

  static log4cxx::LoggerPtr m_logger;

 private:
  detail::DeMailDetails& details();
  void copyFrom(const CDeMailVerificationResult& src);
  bool writesSignatures() const;
  wxString signaturesXML(int level);
  void appendSignaturesToXMLWriter(CXMLWriter* writer);

  int m_status = 0;
  int m_checkCode = 0;
  int m_deMailCode = 0;
  bool m_mustBeSigned = false;
  // False for the empty result a copy of NULL gives: it has no texts, whatever its codes say.
  bool m_described = true;
  // Held here rather than among the details: a check sets them whatever it found. The getters
  // lend them writable, as they always have.
  mutable std::optional<wxDateTime> m_cipherAlgoSuitability;
  mutable std::optional<wxDateTime> m_digestAlgoSuitability;
  mutable std::optional<wxDateTime> m_hashAlgoSuitability;
  mutable std::optional<wxDateTime> m_cipherAlgoSuitabilityVerify;
  mutable std::optional<wxDateTime> m_digestAlgoSuitabilityVerify;
  std::unique_ptr<CMailBoxItem> m_mailBoxItem;
  // What a check found beyond its codes and verdict: made with the first value that is not empty,
  // so that a part that is no De-Mail (the bulk of a large mailbox, often) holds none of it.
  std::unique_ptr<detail::DeMailDetails> m_details;
};

}  // namespace veskapi::core

#endif
