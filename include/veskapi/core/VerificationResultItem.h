#ifndef VESKAPI_CORE_VERIFICATIONRESULTITEM_H
#define VESKAPI_CORE_VERIFICATIONRESULTITEM_H

#include <veskapi/Export.h>
#include <veskapi/core/VerificationResultSign.h>

#include <log4cxx/logger.h>
#include <wx/datetime.h>
#include <wx/object.h>
#include <wx/string.h>

namespace veskapi::detail {
struct RecordHandover;
}  // namespace veskapi::detail

namespace veskapi::core {

class CCertRaw;
class CReportSettings;
class CSignatureInfoItem;
class CXMLWriter;
class XMLTools;

// The outcome of one embedded PDF or TIFF signature: its verdict and code, the code's text, the
// dictionary's signer, reason, location and date, the signing time, the signer certificate, the
// digest and cipher algorithms with their suitability dates, and a copy of the signature's
// record. An item owns deep copies of everything it is given and stays valid after the checks
// have deleted their objects; the CVerificationResult it is appended to owns and deletes it.
//
// The verdict follows the code: 0 success; exactly 0x80040000 (revoked after signing) or
// 0x80080000 (no OCSP responder URL) a warning; any other code, a warning bit beside further bits
// included, a failure.
class VESKAPI_EXPORT CVerificationResultItem : public wxObject, public CVerificationResultSign {
 public:
  // An item without a record: no signing time (the date is not set), certificate or dates.
  explicit CVerificationResultItem(unsigned int code);
  // An item of the record `si` (null gives none): a copy of the record, the dictionary's texts and
  // date, its covers-document flag, and a copy of its signer certificate (of a PKCS#1 record, else
  // of signer 0 of a PKCS#7 record).
  CVerificationResultItem(unsigned int code, CSignatureInfoItem* si);
  // An item of signer name, reason, location and date text; `unused` has no effect.
  CVerificationResultItem(unsigned int code, wxString name, wxString reason, wxString location, wxString date,
                          wxString unused);
  // A deep copy of `src`; a null `src` gives the item of code 0 with the signing time 1970-01-01
  // 00:00 UTC.
  explicit CVerificationResultItem(CVerificationResultItem* src);
  virtual ~CVerificationResultItem();
  CVerificationResultItem(const CVerificationResultItem&) = delete;
  CVerificationResultItem& operator=(const CVerificationResultItem&) = delete;

  wxString getName();
  wxString getReason();
  wxString getLocation();
  wxString getDescription();
  // Adds `note` (a finding the code's text cannot name, such as which later signer failed) to
  // the description, after "; ". An empty note changes nothing.
  void appendDescription(const wxString& note);
  // The CheckStatus: 0, 1 or 2.
  int getResult();
  // The instant the date text states; 1970-01-01 00:00 UTC for an empty date text, not set for
  // an item without a record or with a date text that names no date.
  wxDateTime getSignatureTime();
  bool sigCoversDoc();
  // The signature's 0-based position in its document; not reported.
  void setSignaturIndex(int index);
  int getSignaturIndex();

  // Keeps a copy of `cert`; null removes the certificate.
  void setCertificate(CCertRaw* cert);
  CCertRaw* getCertificate();
  // Keeps a copy of `si`, replacing the record held before; a null `si` is ignored. The texts,
  // flag and certificate taken at construction stay.
  void setSI(CSignatureInfoItem* si);
  CSignatureInfoItem* getSI();
  // A record is held: the report then carries "details" and the certificate chain.
  bool hasSignature() const;

  void setCipherAlgoName(wxString name);
  wxString getCipherAlgoName();
  void setDigestAlgoName(wxString name);
  wxString getDigestAlgoName();
  void setSignAlgoName(wxString name);
  wxString getSignAlgoName();

  // Each keeps a copy of the date, replacing the one held before; a null pointer is ignored.
  // Getters return the held copy (the item's) or null when none was set.
  void setCipherAlgoSuitability(wxDateTime* date);
  wxDateTime* getCipherAlgoSuitability();
  void setDigestAlgoSuitability(wxDateTime* date);
  wxDateTime* getDigestAlgoSuitability();
  void setSignAlgoSuitability(wxDateTime* date);
  wxDateTime* getSignAlgoSuitability();
  void setCipherAlgoSuitabilityVerify(wxDateTime* date);
  wxDateTime* getCipherAlgoSuitabilityVerify();
  void setDigestAlgoSuitabilityVerify(wxDateTime* date);
  wxDateTime* getDigestAlgoSuitabilityVerify();
  void setSignAlgoSuitabilityVerify(wxDateTime* date);
  wxDateTime* getSignAlgoSuitabilityVerify();

  // The dictionary's signer name, else the certificate's subject common name, else empty.
  wxString getSignerName();
  // The certificate's issuer common name; empty without a certificate.
  wxString getIssuerName();

  // Sets the verdict from `code`; the stored code stays.
  void processResult(unsigned int code);
  // Reads the date text "D:YYYYMMDDHHmmSS" followed by a zone ("Z", "+HH'mm'", "-HH'mm'"; the
  // prefix up to the first colon is optional, missing trailing fields read 0). A stated zone
  // gives the instant it denotes; a text without one is local time. Fields out of range leave
  // the signing time not set.
  void processTime();

  // The item's "signature" element with "id" `number`, at two tabs, every line ending in "\n".
  // Without `settings` the signing time is shown at the wall-clock time of the zone it was
  // stated in, followed by that zone (" +01'00'\""); with settings as they say.
  wxString toXML(int number, CReportSettings* settings);
  // The same element through `writer` at its current depth; nothing for a null writer.
  void appendToXMLWriter(CXMLWriter* writer, int number, CReportSettings* settings);

  // Report dates with the given settings, escaped. An empty pattern means "%d.%m.%Y" for
  // suitability dates and plain dates, "%d.%m.%Y, %H:%M:%S" for date and time. A suitability date
  // ignores offset and UTC flag, and one in the year 9999 (no end) is written in the active
  // language's date pattern. A date that is not set gives the empty text.
  wxString SuitabilityDateToXML(wxDateTime date, CReportSettings* settings, wxString pattern) const;
  wxString DateTimeToXML(wxDateTime date, CReportSettings* settings, wxString pattern) const;
  wxString DateToXML(wxDateTime date, CReportSettings* settings, wxString pattern) const;

  static log4cxx::LoggerPtr m_logger;

 private:
  // Builds items that hold a record itself rather than a copy.
  friend struct detail::RecordHandover;
  struct Adopted {};
  // The item of the record `record`, which it keeps and deletes: otherwise the same as the item of
  // a copy of it.
  CVerificationResultItem(unsigned int code, CSignatureInfoItem* record, Adopted);
  // Keeps `held`, a copy of `source` or `source` itself, and takes the texts, flag and signer
  // certificate of `source`.
  void holdRecord(CSignatureInfoItem* held, CSignatureInfoItem* source);

  void init(unsigned int code);
  void setDate(wxDateTime*& field, const wxDateTime* date);
  // The signing time as the report shows it.
  wxString timestampText(CReportSettings* settings, bool escape) const;

  int m_result = 0;
  unsigned int m_code = 0;
  wxString m_name;
  wxString m_reason;
  wxString m_location;
  wxString m_description;
  wxString m_date;
  wxDateTime m_signatureTime;
  // The zone the signing time is displayed in without report settings: sign (1 west of UTC),
  // hours and minutes.
  int m_offsetSign = 0;
  int m_offsetHours = 0;
  int m_offsetMinutes = 0;
  CCertRaw* m_certificate = nullptr;
  wxString m_cipherAlgoName;
  wxString m_digestAlgoName;
  wxString m_signAlgoName;
  wxDateTime* m_cipherAlgoSuitability = nullptr;
  wxDateTime* m_digestAlgoSuitability = nullptr;
  wxDateTime* m_signAlgoSuitability = nullptr;
  wxDateTime* m_cipherAlgoSuitabilityVerify = nullptr;
  wxDateTime* m_digestAlgoSuitabilityVerify = nullptr;
  wxDateTime* m_signAlgoSuitabilityVerify = nullptr;
  bool m_coversDoc = false;
  CSignatureInfoItem* m_si = nullptr;
  XMLTools* m_xmlTools = nullptr;
  int m_signatureIndex = 0;
};

}  // namespace veskapi::core

#endif
