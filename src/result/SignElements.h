#ifndef VESKAPI_RESULT_SIGNELEMENTS_H
#define VESKAPI_RESULT_SIGNELEMENTS_H

// The per-signature report elements shared by every result that reports signatures, each written
// once for both forms of a report: "status", the signer pair, an algorithm element and
// "certchain".

#include <veskapi/Export.h>

#include "foundation/ReportSink.h"
#include "foundation/TextLines.h"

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

struct CheckFlag {
  const wxChar* name;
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

// How the text form of a report writes the values and flags of "status": as most reports do
// (values escaped by XMLTools::convertToXMLString, an empty one as an open and a close tag, flags
// "true" and "false"), or as the De-Mail report does (as CVerificationResultBase::buildXMLTag
// writes values: escaped by XMLTools::replaceSpecialChars, "<name/>" for an empty one; flags "1"
// and "0"). The writer form is the same for both.
enum class StatusText { Plain, Message };

// "status" in report order: the verdict words of `checkStatus`, "resultcode" with `shownCode`, the
// description trimmed, and the flags of `flagCode` in their groups; with `withCoversDoc`,
// "sigcoversdoc" with `coversDoc` closes "checkflags".
void signStatus(ReportSink& sink, StatusText style, int checkStatus, int flagCode, int shownCode,
                const wxString& description, bool withCoversDoc, bool coversDoc);

// A flag of the De-Mail report: "1" or "0" in its text form, "true" or "false" in the writer form.
void messageFlag(ReportSink& sink, const wxChar* name, bool on);

// "signer" and "issuer": the certificate's subject and issuer common names. Without a certificate
// both empty in the writer form; the text form writes "<signer/>" alone.
void signerPair(ReportSink& sink, core::CCertRaw* cert);

// A suitability date as the end of a validity: the settings' patterns apply, their offset and UTC
// flag do not, and a date in the year 9999 is written in the language's date pattern. Empty for a
// null or unset date.
VESKAPI_EXPORT wxString suitabilityText(const wxDateTime* date, core::CReportSettings* settings, bool escape);

// One algorithm element ("digest", "cipher"): "name", and each suitability date as the end of a
// validity under the settings, "<x/>" for one that is null or not set.
void algorithmElement(ReportSink& sink, const wxChar* element, const wxString& name,
                      const wxDateTime* suitableForSigning, const wxDateTime* suitableForVerifying,
                      core::CReportSettings* settings);

// The attribute certificates of a PKCS#7 record, borrowed from it; none for a null record.
VESKAPI_EXPORT std::vector<core::CCertRaw*> attributeCertificates(core::CPkcs7info* pkcs7);

// The signer certificate of a signature record, borrowed from it: the PKCS#1 signer when the
// record holds PKCS#1 data, else signer 0 of its PKCS#7 data; null when neither gives one.
core::CCertRaw* recordSigner(core::CSignatureInfoItem* si);

// The content of "certchain": the certificate's element, with a PKCS#7 record one "attrcerts" per
// attribute certificate, then "cacerts" when the certificate has issuers and either a PKCS#7 record
// is given or `caCertsWithoutPkcs7` is set. Nothing without a certificate. The text form places the
// certificates by `indent` as CCertRaw::toXML does (an attribute certificate's element level with
// its "attrcerts"), the issuers by `indent` + 1.
void certChainContent(ReportSink& sink, core::CCertRaw* cert, core::CPkcs7info* pkcs7,
                      core::CReportSettings* settings, bool caCertsWithoutPkcs7, int indent);
// "certchain" with that content; nothing at all without a certificate.
void certChain(ReportSink& sink, core::CCertRaw* cert, core::CPkcs7info* pkcs7,
               core::CReportSettings* settings, bool caCertsWithoutPkcs7, int indent);
// The content in the text form under the "certchain" of a signature (three tabs deep).
VESKAPI_EXPORT void certChainContentText(TextLines& lines, core::CCertRaw* cert, core::CPkcs7info* pkcs7,
                                         core::CReportSettings* settings, bool caCertsWithoutPkcs7);

}  // namespace veskapi::detail

#endif
