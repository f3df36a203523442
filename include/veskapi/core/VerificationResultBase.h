#ifndef VESKAPI_CORE_VERIFICATIONRESULTBASE_H
#define VESKAPI_CORE_VERIFICATIONRESULTBASE_H

#include <veskapi/Export.h>
#include <veskapi/core/VerificationTypes.h>

#include <log4cxx/logger.h>
#include <wx/datetime.h>
#include <wx/filefn.h>
#include <wx/object.h>
#include <wx/string.h>

#include <memory>

namespace veskapi::core {

class CAlgorithmSuitability;
class CInputDescriptor;
class CReportSettings;
class CXMLWriter;
class IErrorCodeResolver;
class XMLTools;

// The abstract base of every verification result. It holds what all results share: the facts of
// the checked file (size, times, SHA-256), read once when the result is built; the run's summary
// settings, which the checks copy in after building the result; borrowed pointers to the input
// descriptor, error-code resolver, algorithm catalogue and report settings; and an application
// error flag with its text. It writes the opening of every report (declaration, stylesheet
// instruction, root, "summary" and "document") in both forms: as text and through a CXMLWriter.
//
// Borrowed objects are never deleted and are read again at every report: they must outlive the
// last toXML or appendToXMLWriter of the result. Until the checks set them, the summary settings
// hold the defaults of a new CVerificationDescriptor: shell model, steps 15, method 1, no CRL switch.
//
// Text form conventions, binding on every text-form writer of the results: one element, open tag
// or close tag per line, each line ending in "\n"; one tab per nesting level, the root at none;
// an element with a value on one line; at most one attribute per tag; "<name/>" for an empty
// element where a writer chooses it; integers as signed decimals; escaping of values only.
class VESKAPI_EXPORT CVerificationResultBase : public wxObject {
 public:
  // Keeps `input` (borrowed, may be null) and reads its file's size, times and SHA-256 at once.
  explicit CVerificationResultBase(CInputDescriptor* input);
  // Copies every field of `other`; borrowed pointers become shared. The file is not read again.
  // A null `other` gives a result without input, attachments or file facts.
  explicit CVerificationResultBase(CVerificationResultBase* other);
  virtual ~CVerificationResultBase();
  CVerificationResultBase(const CVerificationResultBase&) = delete;
  CVerificationResultBase& operator=(const CVerificationResultBase&) = delete;

  virtual bool hasSignatures() const = 0;
  virtual int getSignatureCount() const = 0;
  // A CheckStatus: 0 success, 1 warning, 2 failure.
  virtual int getCheckStatus() const = 0;
  // The check profile the summary reports: "PDF", "TIFF", "PKCS#7", "CERT", ...
  virtual wxString getSigtype() const = 0;
  // 2 while an application error is flagged, else 0. Overrides return this value when it is not 0
  // and only then their own code.
  virtual int getErrorCode() const;
  // The resolver's text for 8003 while an application error is flagged, else for getErrorCode();
  // empty without a resolver.
  virtual wxString getErrorMsg() const;
  virtual void setAppErrorOccured(bool occurred);
  virtual bool isAppErrorOccured();
  // The text is for the client alone: no report shows it.
  virtual void setAppErrorMessage(wxString message);
  virtual wxString getAppErrorMessage();
  // The whole report as text.
  virtual wxString toXML() = 0;
  // The whole report through `writer`.
  virtual void appendToXMLWriter(CXMLWriter* writer) = 0;
  // True when every bit of `mask` is set in `code`; a mask of 0 gives true.
  virtual bool isErrorCodeInResult(int code, int mask);
  virtual bool isCheckFailure();

  // Dates as report text under the attached report settings (their patterns, hour offset and UTC
  // flag), with replaceSpecialChars applied when `escape` is set. An empty pattern means
  // "%d.%m.%Y, %H:%M:%S", "%d.%m.%Y", "%H:%M:%S" and "%d.%m.%Y" in that order; these are the same
  // in every language. A suitability date ignores offset and UTC flag, and one in the year 9999
  // (no end) is written in the active language's date pattern. A date that is not set gives the
  // empty text.
  virtual wxString DateTimeToXML(wxDateTime date, wxString pattern, bool escape) const;
  virtual wxString DateToXML(wxDateTime date, wxString pattern, bool escape) const;
  virtual wxString TimeToXML(wxDateTime date, wxString pattern, bool escape) const;
  virtual wxString SuitabilityDateToXML(wxDateTime date, wxString pattern, bool escape) const;
  // "verification".
  virtual wxString getXMLRootNodeName() const;

  // Each stores a borrowed pointer (null allowed), replacing the one before, and returns true.
  bool AttachErrorCodeResolver(IErrorCodeResolver* resolver);
  bool AttachAlgorithmSuitability(CAlgorithmSuitability* catalogue);
  bool AttachReportSettings(CReportSettings* settings);

  // The run's settings as the summary reports them.
  void setVerificationModel(int model);
  void setVerificationObject(int steps);
  void setVerificationMethod(int method);
  void setCRLCheck(bool on);
  void setVerificationRevURL(wxString url);
  void setClient(wxString client);
  void setHost(wxString host);
  // The href of the report's stylesheet; empty by default.
  void setStylesheet(wxString stylesheet);

  // Upper-case hexadecimal SHA-256 of the checked file; empty when there is none.
  wxString getHashvalue();
  CInputDescriptor* getInputDescriptor() const;
  // The result's own instance; do not delete it.
  XMLTools* getXMLTools() const;
  CReportSettings* getReportSettings() const;

  // The resolver's text for `code`; empty without a resolver.
  wxString getErrorMessage(int code) const;
  // The resolver's ErrorSeverity for `code`; 3 (error) without a resolver.
  int getErrorSeverity(int code) const;

  // The report's opening. Text form: the declaration (always ISO-8859-1), the stylesheet
  // instruction (always, with an empty href when none is set), "<verification>" and the whole
  // "summary"; the root stays open. Then the "document" element. Writer form: the stylesheet goes
  // to the writer (which writes the declaration and, when not empty, the instruction), then
  // "summary", then "document". A null writer writes nothing. "checktime" is the time of the call.
  wxString getPreamble() const;
  wxString fileInfoToXML();
  void appendSummeryToXMLWriter(CXMLWriter* writer);
  void appendFileInfoToXMLWriter(CXMLWriter* writer);

  // Text form builders. Each tag is put behind `level` tabs (none for 0 or less) and followed by
  // "\n" when `newline` is set. Names and attribute values are written as given.
  wxString buildXMLLevel(wxString text, int level) const;
  wxString buildXMLNewLine(wxString text, bool newline) const;
  wxString buildXMLOpenTag(wxString name, int level, bool newline) const;
  wxString buildXMLOpenTag(wxString name, wxString attribute, wxString value, int level, bool newline) const;
  wxString buildXMLCloseTag(wxString name, int level, bool newline) const;
  // "<name/>" for an empty value, else the value escaped (replaceSpecialChars) between the open
  // and the close tag: characters beyond ISO-8859-1 and the carriage return as character
  // references, characters that XML cannot hold as "?", as in every value of a report's text form.
  wxString buildXMLTag(wxString name, wxString value, int level, bool newline) const;
  // The decimal value between the tags, never the empty form.
  wxString buildXMLTag(wxString name, int value, int level, bool newline) const;
  // XMLTools::replaceSpecialChars.
  wxString replaceSpecialChars(wxString text) const;

  static log4cxx::LoggerPtr m_logger;

 protected:
  // A text that the copies of a result share rather than copy: the parts of a mailbox, each a
  // result built from the mailbox's, hold the file's hash, the host and the client once between
  // them. It reads and assigns as a wxString; an assignment replaces only this result's text.
  class SharedText {
   public:
    SharedText() = default;
    SharedText(const wxString& text) { assign(text); }
    SharedText& operator=(const wxString& text) {
      assign(text);
      return *this;
    }
    operator const wxString&() const { return str(); }
    const wxString& str() const { return m_text ? *m_text : emptyText(); }
    bool empty() const { return !m_text || m_text->empty(); }
    void clear() { m_text.reset(); }

   private:
    void assign(const wxString& text) {
      if (text.empty())
        m_text.reset();
      else if (!m_text || *m_text != text)
        m_text = std::make_shared<const wxString>(text);
    }
    static const wxString& emptyText() {
      static const wxString empty;
      return empty;
    }
    std::shared_ptr<const wxString> m_text;
  };

  CInputDescriptor* m_inputDescriptor = nullptr;
  // 64 bits: files of 2 GiB and more keep their size, and with it their dates and hash, in the
  // report.
  wxFileOffset m_fileSize = 0;
  SharedText m_hashValue;
  SharedText m_stylesheet;
  int m_verificationModel = SHELL_MODEL;
  int m_verificationObject = VO_INTEGRITY | VO_SIGNER_NAME | VO_CERT_CHAIN | VO_CERT_VALIDITY;
  int m_verificationMethod = CSP_CHECK;
  SharedText m_revocationURL;
  bool m_crlCheck = false;
  SharedText m_client;
  SharedText m_host;
  bool m_appErrorOccured = false;
  SharedText m_appErrorMessage;
  wxDateTime m_created;
  wxDateTime m_lastModified;
  IErrorCodeResolver* m_errorCodeResolver = nullptr;
  CAlgorithmSuitability* m_algorithmSuitability = nullptr;
  CReportSettings* m_reportSettings = nullptr;
  XMLTools* m_xmlTools;  // owned

 private:
  void retrieveFileInfo();
  // The revocation method word of the summary and the URL it names ("NONE" for none).
  void revocationSummary(wxString& method, wxString& url) const;
};

}  // namespace veskapi::core

#endif
