#ifndef VESKAPI_RESULT_SIGNELEMENTS_H
#define VESKAPI_RESULT_SIGNELEMENTS_H

// The per-signature report elements shared by every result that reports signatures: one walk of
// the "status" element that the writer form and the tab-indented text form both follow, and the
// text form of the signer pair, the algorithm elements and "certchain".

#include <veskapi/Export.h>

#include <wx/datetime.h>
#include <wx/string.h>

#include <vector>

namespace veskapi::core {
class CCertRaw;
class CPkcs7info;
class CReportSettings;
class CSignatureInfoItem;
}  // namespace veskapi::core

namespace veskapi::detail {

// The default patterns of report dates, the same in every language: only report settings change
// them.
extern const wxString kReportDateTimePattern;  // "%d.%m.%Y, %H:%M:%S"
extern const wxString kReportDatePattern;      // "%d.%m.%Y"
// `pattern`, or `fallback` when it is empty.
inline wxString patternOr(const wxString& pattern, const wxString& fallback) {
  return pattern.empty() ? fallback : pattern;
}

// The verdict of one signature's code: 0 for 0, 1 for exactly one of the two warning codes
// (revoked after signing, no OCSP responder URL), 2 for everything else, a warning bit beside
// any other bit included.
VESKAPI_EXPORT int verdictOfCode(unsigned int code);

// "VALID" unless the status is 2.
VESKAPI_EXPORT wxString validityWord(int checkStatus);
// "SUCCESS", "WARNING", "FAILURE", or "UNKNOWN" for any other status.
VESKAPI_EXPORT wxString checkResultWord(int checkStatus);
// "0x%X" of the code's 32 bits: 0 gives "0x0", -22 "0xFFFFFFEA".
VESKAPI_EXPORT wxString resultCodeText(int code);
// White space removed at both ends.
VESKAPI_EXPORT wxString trimmed(wxString text);

// Tab-indented text form lines; values passed to value() are escaped with
// XMLTools::convertToXMLString, those passed to raw() are written as given.
class VESKAPI_EXPORT TextLines {
 public:
  explicit TextLines(int level) : m_level(level) {}
  void open(const wxString& name);
  void close();
  // Open tag, value and close tag on one line, also for an empty value.
  void value(const wxString& name, const wxString& text);
  void raw(const wxString& name, const wxString& text);
  // "<name/>" for an empty value, else as value().
  void valueOrEmpty(const wxString& name, const wxString& text);
  void rawOrEmpty(const wxString& name, const wxString& text);
  void flag(const wxString& name, bool on);
  void emptyElement(const wxString& name);
  // Text made elsewhere, appended as it is.
  void append(const wxString& text) { m_text << text; }
  int level() const { return m_level; }
  const wxString& text() const { return m_text; }

 private:
  wxString indent() const;

  int m_level;
  std::vector<wxString> m_open;
  wxString m_text;
};

struct CheckFlag {
  const char* name;
  bool (*test)(int);
};

// The nineteen check flags in report order, with the groups they stand in.
struct CheckFlagGroups {
  static const CheckFlag integrity[5];
  static const CheckFlag certificateChain[5];
  static const CheckFlag serverConnection;
  static const CheckFlag crl[4];
  static const CheckFlag ocsp[4];
};

// Walks the "status" element in report order. A sink offers open(name), close(), value(name, text)
// and flag(name, bool).
template <class Sink>
void walkSignStatus(Sink& sink, int checkStatus, int code, const wxString& description, bool withCoversDoc,
                    bool coversDoc) {
  const auto flags = [&sink, code](const CheckFlag* list, size_t count) {
    for (size_t i = 0; i < count; ++i) sink.flag(wxString::FromAscii(list[i].name), list[i].test(code));
  };
  sink.open(wxS("status"));
  sink.value(wxS("signature"), validityWord(checkStatus));
  sink.value(wxS("checkresult"), checkResultWord(checkStatus));
  sink.value(wxS("resultcode"), resultCodeText(code));
  sink.value(wxS("resultdescription"), trimmed(description));
  sink.open(wxS("checkflags"));
  sink.open(wxS("integrity"));
  flags(CheckFlagGroups::integrity, 5);
  sink.close();
  sink.open(wxS("certificatechain"));
  flags(CheckFlagGroups::certificateChain, 5);
  sink.close();
  sink.open(wxS("revocation"));
  flags(&CheckFlagGroups::serverConnection, 1);
  sink.open(wxS("crl"));
  flags(CheckFlagGroups::crl, 4);
  sink.close();
  sink.open(wxS("ocsp"));
  flags(CheckFlagGroups::ocsp, 4);
  sink.close();
  sink.close();
  if (withCoversDoc) sink.flag(wxS("sigcoversdoc"), coversDoc);
  sink.close();
  sink.close();
}

// The text form of "status" for a "signature" element at `signatureLevel`.
VESKAPI_EXPORT wxString signStatusText(int signatureLevel, int checkStatus, int code,
                                       const wxString& description, bool withCoversDoc, bool coversDoc);

// A suitability date as the end of a validity: the settings' patterns apply, their offset and UTC
// flag do not, and a date in the year 9999 is written in the language's date pattern. Empty for a
// null or unset date.
VESKAPI_EXPORT wxString suitabilityText(const wxDateTime* date, core::CReportSettings* settings, bool escape);

// One algorithm element ("digest", "cipher") in text form: "name" as a value, each suitability
// date that is set as the end-of-validity date text of the settings, "<x/>" for one that is not.
VESKAPI_EXPORT void algorithmText(TextLines& lines, const wxString& element, const wxString& name,
                                  const wxDateTime* suitableForSigning,
                                  const wxDateTime* suitableForVerifying, core::CReportSettings* settings);

// The attribute certificates of a PKCS#7 record, borrowed from it; none for a null record.
VESKAPI_EXPORT std::vector<core::CCertRaw*> attributeCertificates(core::CPkcs7info* pkcs7);

// The signer certificate of a signature record, borrowed from it: the PKCS#1 signer when the
// record holds PKCS#1 data, else signer 0 of its PKCS#7 data; null when neither gives one.
core::CCertRaw* recordSigner(core::CSignatureInfoItem* si);

// The content of "certchain" in text form at `lines.level()`: the certificate's element, with a
// PKCS#7 record one "attrcerts" per attribute certificate, then "cacerts" when the certificate
// has issuers and either a PKCS#7 record is given or `caCertsWithoutPkcs7` is set.
VESKAPI_EXPORT void certChainContentText(TextLines& lines, core::CCertRaw* cert, core::CPkcs7info* pkcs7,
                                         core::CReportSettings* settings, bool caCertsWithoutPkcs7);

}  // namespace veskapi::detail

#endif
