#include "provider/PlatformFailure.h"

#include <veskapi/core/SignatureStatus.h>

#include <vesk/proxy.h>
#include <vesk/signing.h>
#include <vesk/smartcard.h>

#include "foundation/Log.h"

namespace veskapi::detail {

wxString failureReason(FailedAt where) {
  const char* text = where == FailedAt::Card ? SC_GetLastFailure() : GetNetworkFailure();
  return text ? wxString::FromUTF8(text) : wxString();
}

void addFailureReason(core::CSignatureStatus& status, const log4cxx::LoggerPtr& logger, const char* operation,
                      FailedAt where) {
  const wxString reason = failureReason(where);
  if (reason.empty()) return;
  VLOG_ERROR(logger, operation << ": " << reason);
  status.setErrorDescription(status.getErrorDescription() + wxString::Format(wxS(" [%s]"), reason));
}

void addSigningFailure(core::CSignatureStatus& status, const log4cxx::LoggerPtr& logger,
                       const char* operation) {
  const int code = status.getErrorCode();
  if (code == core::SIGN_OK || code == core::SIGN_FATAL) return;
  addFailureReason(status, logger, operation,
                   code == VESK_SIGN_E_TIMESTAMP ? FailedAt::Network : FailedAt::Card);
}

void logAppearanceNote(const log4cxx::LoggerPtr& logger, const char* operation) {
  if (const char* note = GetAppearanceNote())
    VLOG_WARN(logger, operation << ": the box is not drawn as written: " << wxString::FromUTF8(note));
}

bool logFailureReason(const log4cxx::LoggerPtr& logger, const char* what, FailedAt where, bool warning) {
  const wxString reason = failureReason(where);
  if (reason.empty()) return false;
  if (warning)
    VLOG_WARN(logger, what << ": " << reason);
  else
    VLOG_ERROR(logger, what << ": " << reason);
  return true;
}

}  // namespace veskapi::detail
