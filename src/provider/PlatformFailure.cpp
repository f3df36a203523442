/*
 * Chooses which platform failure text explains a failed operation and, when it is not empty, adds
 * it to the log and to a status description as " [reason]". The add* functions pick the source
 * from the status code or from the session. SessionFailure keeps the reason a session did not open
 * on the session itself.
 */
#include "provider/PlatformFailure.h"

#include <veskapi/core/SignatureStatus.h>

#include <vesk/proxy.h>
#include <vesk/signing.h>
#include <vesk/smartcard.h>

#include "foundation/Log.h"

namespace veskapi::detail {

namespace {

void appendReason(core::CSignatureStatus& status, const log4cxx::LoggerPtr& logger, const char* operation,
                  const wxString& reason) {
  // An empty reason leaves both the log and the description untouched.
  if (reason.empty()) return;
  VLOG_ERROR(logger, operation << ": " << reason);
  appendToDescription(status, reason);
}

}  // namespace

void appendToDescription(core::CSignatureStatus& status, const wxString& reason) {
  if (!reason.empty())
    status.setErrorDescription(status.getErrorDescription() + wxString::Format(wxS(" [%s]"), reason));
}

wxString failureReason(FailedAt where) {
  // Card and Network each have their own source; any other place, such as Signing, reads the
  // signing failure.
  const char* text = where == FailedAt::Card      ? SC_GetLastFailure()
                     : where == FailedAt::Network ? GetNetworkFailure()
                                                  : GetSigningFailure();
  return text ? wxString::FromUTF8(text) : wxString();
}

void addFailureReason(core::CSignatureStatus& status, const log4cxx::LoggerPtr& logger, const char* operation,
                      FailedAt where) {
  appendReason(status, logger, operation, failureReason(where));
}

void SessionFailure::keep(core::CSignSession& session) {
  // An open session records nothing, and of() ignores whatever it holds while it is open.
  if (session.isSessionOpen()) return;
  // A chain that could not be built is reported in preference to the card layer's text.
  if (session.hasErrorOnBuildCertificateChain()) {
    session.m_openFailure = wxS("the sign session was closed: its certificate chain could not be built");
    return;
  }
  const wxString reason = failureReason(FailedAt::Card);
  session.m_openFailure = reason.empty() ? wxString(wxS("the sign session did not open"))
                                         : wxS("the sign session did not open: ") + reason;
}

wxString SessionFailure::of(const core::CSignSession* session) {
  return session && !session->isSessionOpen() ? session->m_openFailure : wxString();
}

void addSessionFailure(core::CSignatureStatus& status, const log4cxx::LoggerPtr& logger,
                       const char* operation, const core::CSignSession* session) {
  // A successful status gets no reason appended.
  if (status.getErrorCode() == core::SIGN_OK) return;
  appendReason(status, logger, operation, SessionFailure::of(session));
}

void addSigningFailure(core::CSignatureStatus& status, const log4cxx::LoggerPtr& logger,
                       const char* operation) {
  const int code = status.getErrorCode();
  // SIGN_FATAL is left alone too. The other codes choose a source: VESK_SIGN_E_TIMESTAMP the
  // network, VESK_SIGN_E_CERTIFIED and VESK_SIGN_E_PERMISSIONS the signing layer, anything else
  // the card.
  if (code == core::SIGN_OK || code == core::SIGN_FATAL) return;
  const bool refusedDocument = code == VESK_SIGN_E_CERTIFIED || code == VESK_SIGN_E_PERMISSIONS;
  addFailureReason(status, logger, operation,
                   code == VESK_SIGN_E_TIMESTAMP ? FailedAt::Network
                   : refusedDocument             ? FailedAt::Signing
                                                 : FailedAt::Card);
}

void logAppearanceNote(const log4cxx::LoggerPtr& logger, const char* operation) {
  // This is only a warning line; the note does not touch any status.
  if (const char* note = GetAppearanceNote())
    VLOG_WARN(logger, operation << ": the box is not drawn as written: " << wxString::FromUTF8(note));
}

void addDrawingFailure(core::CSignatureStatus& status, const log4cxx::LoggerPtr& logger,
                       const char* operation) {
  // Only VESK_SIGN_E_UNAVAILABLE takes the appearance note as its reason.
  if (status.getErrorCode() != VESK_SIGN_E_UNAVAILABLE) return;
  if (const char* note = GetAppearanceNote())
    appendReason(status, logger, operation, wxString::FromUTF8(note));
}

// Returns whether a reason existed, so the caller can tell whether a line was written.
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
