#ifndef VESKAPI_RESULT_SINGLESIGNATUREREPORT_H
#define VESKAPI_RESULT_SINGLESIGNATUREREPORT_H

// What the results that report a single signature or certificate share (the detached-signature,
// certificate and timestamp results): copies of what their setters are given, the time their
// "timestamp" element shows, and their report down to "status".

#include <wx/datetime.h>
#include <wx/string.h>

namespace veskapi::core {
class CCertRaw;
class CPkcs7info;
}  // namespace veskapi::core

namespace veskapi::detail {

class ReportSink;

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

// The code a result reports: the base's (an application error) when it is not 0, else the check's.
inline int codeWithBaseError(int baseErrorCode, int checkCode) {
  return baseErrorCode != 0 ? baseErrorCode : checkCode;
}

// After the report's opening: "signatures" and its one "signature" element with `id`, and that
// element's "status" without "sigcoversdoc". A code saying that the PKCS#7 structure could not be
// read (-22) sets every bit of almost every flag mask; its flags are those of a broken integrity
// alone, while "resultcode" still shows the code itself.
void openSignature(ReportSink& sink, int id, int checkStatus, int code, const wxString& description);

}  // namespace veskapi::detail

#endif
