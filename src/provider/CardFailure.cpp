/*
 * Turns the card layer's text for the calling thread's last failure into a wxString and, when it
 * is not empty, into an error or warning log line and the bracketed tail of a status description.
 */
#include "provider/CardFailure.h"

#include "foundation/Log.h"

#include <vesk/smartcard.h>

namespace veskapi::detail {

wxString cardFailure() {
  const char* text = SC_GetLastFailure();
  return text ? wxString::FromUTF8(text) : wxString();
}

void addCardFailure(core::CSignatureStatus& status, const log4cxx::LoggerPtr& logger, const char* operation) {
  const wxString reason = cardFailure();
  // With no reason there is no log line, and the status keeps its description unchanged.
  if (reason.empty()) return;
  VLOG_ERROR(logger, operation << " failed with code " << status.getErrorCode() << ": " << reason);
  status.setErrorDescription(status.getErrorDescription() + wxString::Format(wxS(" [%s]"), reason));
}

bool logCardFailure(const log4cxx::LoggerPtr& logger, const char* what, bool warning) {
  const wxString reason = cardFailure();
  if (reason.empty()) return false;
  if (warning)
    VLOG_WARN(logger, what << ": " << reason);
  else
    VLOG_ERROR(logger, what << ": " << reason);
  return true;
}

}  // namespace veskapi::detail
