#ifndef VESKAPI_PROVIDER_CARDFAILURE_H
#define VESKAPI_PROVIDER_CARDFAILURE_H

// Why a platform call failed at a card, its module or the check of a signature's value, as the
// card layer tells it (SC_GetLastFailure): into the library's log, and into the description of a
// status. The platform's own log (SC_InitLogging) has the same lines when the client opened it.

#include <veskapi/core/SignatureStatus.h>

#include <log4cxx/logger.h>
#include <wx/string.h>

namespace veskapi::detail {

// The text of the calling thread's last such failure; "" when its last card, session, signing or
// raw-key call of the platform met none. Never holds a PIN.
wxString cardFailure();

// When the card layer names a reason for the failed `operation`: logs it at error level and
// appends it to the status's description as " [reason]", the form the validity check's reason
// takes. Nothing otherwise.
void addCardFailure(core::CSignatureStatus& status, const log4cxx::LoggerPtr& logger, const char* operation);

// Logs the reason, when there is one, of `what` failing (a session that did not open, a listing
// without readers) at error level, or at warning level for what a listing left out; returns
// whether there was one.
bool logCardFailure(const log4cxx::LoggerPtr& logger, const char* what, bool warning = false);

}  // namespace veskapi::detail

#endif
