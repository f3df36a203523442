#ifndef VESKAPI_PROVIDER_PLATFORMFAILURE_H
#define VESKAPI_PROVIDER_PLATFORMFAILURE_H

// Why a platform call failed, as the platform tells the calling thread in words: the card layer
// (SC_GetLastFailure) for a card, its module or the check of a signature's value, the network
// client (GetNetworkFailure) for a timestamp, CRL or OCSP exchange, the signing family
// (GetSigningFailure) for the checks of remote signing and the DSS append. The reason goes into the
// library's log and into the description of a status, after the code's own text as " [reason]",
// the form the validity check's reason takes. No such text ever holds a PIN or a login; the
// platform's own log (SC_InitLogging) has the same lines when the client opened it.

#include <veskapi/core/SignSession.h>
#include <veskapi/core/SignatureStatus.h>

#include <log4cxx/logger.h>
#include <wx/string.h>

namespace veskapi::detail {

enum class FailedAt { Card, Network, Signing };

// The text of the calling thread's last such failure; "" when its last call there met none.
wxString failureReason(FailedAt where);

// Appends `reason`, when there is one, to the status's description as " [reason]".
void appendToDescription(core::CSignatureStatus& status, const wxString& reason);

// When the platform names a reason for the failed `operation`: logs "<operation>: <reason>" at
// error level and appends it to the status's description. Nothing otherwise.
void addFailureReason(core::CSignatureStatus& status, const log4cxx::LoggerPtr& logger, const char* operation,
                      FailedAt where);

// The same for a signing call of the platform that gave the status's code: a timestamp's failure
// is the network's to tell, a document whose certification or permissions refused the change the
// signing family's, any other the card layer's (a card, or a signature value that does not
// verify). The provider's own 8003 has its own log line.
void addSigningFailure(core::CSignatureStatus& status, const log4cxx::LoggerPtr& logger,
                       const char* operation);

// Why a sign session did not open, kept with the session by the call that opened it: the login or
// the module failed on that call's thread, perhaps long before the signatures that use the session.
struct SessionFailure {
  // After CSignatureProvider opened `session`: without a handle, the card layer's reason of this
  // thread's opening (or that the session did not open, when it has none); a session closed
  // because its chain could not be built, that.
  static void keep(core::CSignSession& session);
  // "" for NULL, an open session, or one that opened and was closed by its client.
  static wxString of(const core::CSignSession* session);
};

// When `status` failed and `session` is one that did not open: logs "<operation>: <cause>" at
// error level and appends the cause to the status's description, before any reason of the call.
void addSessionFailure(core::CSignatureStatus& status, const log4cxx::LoggerPtr& logger,
                       const char* operation, const core::CSignSession* session);

// After `operation` drew a visible signature or form fields: logs at warning level, once for the
// call, what its drawing could not draw as written (characters no installed font draws), as the
// platform tells it (GetAppearanceNote). Nothing when it drew every character.
void logAppearanceNote(const log4cxx::LoggerPtr& logger, const char* operation);

// After `operation` failed to draw with VESK_SIGN_E_UNAVAILABLE (the platform's text engine cannot
// be loaded): the reason the platform noted (GetAppearanceNote) goes to the status's description
// and the error log. Nothing for any other code, whose note may be an earlier call's.
void addDrawingFailure(core::CSignatureStatus& status, const log4cxx::LoggerPtr& logger,
                       const char* operation);

// Logs the reason, when there is one, of `what` failing (a session that did not open, a listing
// without readers) at error level, or at warning level for what a listing left out; returns
// whether there was one.
bool logFailureReason(const log4cxx::LoggerPtr& logger, const char* what, FailedAt where,
                      bool warning = false);

}  // namespace veskapi::detail

#endif
