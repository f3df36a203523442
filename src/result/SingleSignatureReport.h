#ifndef VESKAPI_RESULT_SINGLESIGNATUREREPORT_H
#define VESKAPI_RESULT_SINGLESIGNATUREREPORT_H

// What the results that report a single signature or certificate share (the detached-signature,
// certificate and timestamp results): copies of what their setters are given, the time their
// "timestamp" element shows, their "status" element in both forms and the signer pair in text.

#include <wx/datetime.h>
#include <wx/string.h>

namespace veskapi::core {
class CCertRaw;
class CPkcs7info;
class CVerificationResultBase;
class CXMLWriter;
}  // namespace veskapi::core

namespace veskapi::detail {

class TextLines;

// Replaces the held copy by a copy of `source`, freeing the one before. A null date or PKCS#7
// record is ignored (the held copy stays); a null certificate gives an empty certificate object.
void replaceWithCopy(wxDateTime*& held, const wxDateTime* source);
void replaceWithCopy(core::CCertRaw*& held, core::CCertRaw* source);
void replaceWithCopy(core::CPkcs7info*& held, core::CPkcs7info* source);

// The verdict a result reports: failure while the base reports an error code (an application
// error), else the check's own verdict.
inline int verdictWithBaseError(int baseErrorCode, int checkVerdict) {
  return baseErrorCode != 0 ? 2 : checkVerdict;
}

// The time of a PKCS#7 record's "timestamp" element: its signing time, or the invalid date
// without a record or for the zero instant (a record that holds no time).
wxDateTime recordTimestamp(core::CPkcs7info* pkcs7);

// The "status" element of a "signature" at depth 2 (text form) or through the writer, without
// "sigcoversdoc". A code saying that the PKCS#7 structure could not be read (-22) sets every bit
// of almost every flag mask; its flags are those of a broken integrity alone, while "resultcode"
// still shows the code itself.
wxString resultStatusText(int checkStatus, int code, const wxString& description);
void appendResultStatus(core::CXMLWriter* writer, int checkStatus, int code, const wxString& description);

// The code a result reports: the base's (an application error) when it is not 0, else the check's.
inline int codeWithBaseError(int baseErrorCode, int checkCode) {
  return baseErrorCode != 0 ? baseErrorCode : checkCode;
}

// Text form up to the "status" of the one "signature" element with `id`: the result's preamble and
// document, "signatures", "signature" and "status".
wxString textReportOpening(const core::CVerificationResultBase& result, const wxString& fileInfo, int id,
                           int checkStatus, int code, const wxString& description);
// Closes "signature", "signatures" and the root.
extern const wxString kTextReportClosing;

// Writer form up to "details" of the one "signature" element with `id`: root, summary, document,
// "signatures", "signature", "status", then "details" opened with "timestamp", the signer pair,
// "location" and "reason".
void openWriterDetails(core::CVerificationResultBase& result, core::CXMLWriter* writer, int id,
                       int checkStatus, int code, const wxString& description, const wxString& timestamp,
                       core::CCertRaw* cert);
// Closes "signature", "signatures" and the root.
void closeWriterReport(core::CXMLWriter* writer);

// "signer" and "issuer" with a certificate (leaves, also when empty); "<signer/>" alone without.
void signerPairText(TextLines& lines, core::CCertRaw* cert);

}  // namespace veskapi::detail

#endif
