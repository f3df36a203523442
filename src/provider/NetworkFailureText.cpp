/*
 * Reports the platform's network failure text for the calling thread, when there is one, in the
 * log and in the status description.
 */
#include "provider/NetworkFailureText.h"

#include <vesk/proxy.h>

#include "foundation/Log.h"

namespace veskapi::detail {

void describeNetworkFailure(core::CSignatureStatus& status, const log4cxx::LoggerPtr& logger,
                            const char* call) {
  const char* text = GetNetworkFailure();
  if (!text) return;
  const wxString why = wxString::FromUTF8(text);
  VLOG_ERROR(logger, call << ": " << why);
  status.setErrorDescription(status.getErrorDescription() + wxString::Format(wxS(" [%s]"), why));
}

}  // namespace veskapi::detail
