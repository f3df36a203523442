// The provider's sign sessions: opening with or without PIN entry by the card layer, closing.

#include <veskapi/core/SignatureProvider.h>

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/SignSession.h>

#include "foundation/Log.h"
#include "foundation/PlatformText.h"
#include "provider/PlatformFailure.h"

#include <vesk/signsession.h>

namespace veskapi::core {

// Always returns a new session, even for a null certificate (then unopened), and the caller passes
// it to CloseSignSession, which deletes it. The card layer asks for the PIN itself. The handle
// comes from one of three calls: an SSL-family certificate with reader -1 opens the provider's
// PKCS#12 file with its stored password; any other SSL-family certificate is opened by reader,
// slot and certificate id; the plain family uses the CryptoAPI id and the provider's hash
// algorithm.
CSignSession* CSignatureProvider::OpenSignSession(CCertRaw* cert) {
  VLOG_DEBUG(m_logger, "entering OpenSignSession(CCertRaw* pCert)");
  auto* session = new CSignSession();
  if (!cert) return session;
  void* handle = nullptr;
  if (signFamily() != SignFamily::Plain && cert->getSSLReaderID() == -1) {
    const detail::Utf8Arg file(m_strSoftcertP12File, detail::Utf8Arg::EmptyAsText);
    const detail::SecretUtf8Arg password(m_strSoftcertPassword, detail::Utf8Arg::EmptyAsText);
    handle = OpenSignSessionWithPINSSL(-1, -1, "", file.get(), password.get(), 0);
  } else if (signFamily() != SignFamily::Plain) {
    const detail::Utf8Arg certId(cert->getSSLCertID(), detail::Utf8Arg::EmptyAsText);
    handle = OpenSignSessionWithPINSSL(cert->getSSLReaderID(), cert->getSSLSlotID(), certId.get(), nullptr,
                                       nullptr, 0);
  } else {
    handle = OpenSignSessionWithPINEx(cert->getCryptoApiID(), m_iSignHashAlgo);
  }
  // A null handle is only logged with the card layer's reason; it still goes to openSession, and
  // the session is returned either way.
  if (!handle) detail::logFailureReason(m_logger, "OpenSignSession: no session", detail::FailedAt::Card);
  session->openSession(cert, static_cast<uint32_t*>(handle), m_bAddCertChainToSignature, m_strCApath);
  // Keeps the failure with the session, so a later signing status can say why this session did not
  // open.
  detail::SessionFailure::keep(*session);
  return session;
}

// Follows the same three calls as OpenSignSession, but the caller supplies the PIN and the card
// layer does not ask for one.
CSignSession* CSignatureProvider::OpenSignSessionSilent(CCertRaw* cert, wxString pin) {
  VLOG_DEBUG(m_logger, "entering OpenSignSessionSilent(CCertRaw* pCert, wxString pin)");
  auto* session = new CSignSession();
  if (!cert) return session;
  void* handle = nullptr;
  if (signFamily() != SignFamily::Plain && cert->getSSLReaderID() == -1) {
    // A PKCS#12 certificate needs its file: the provider's, opened with the PIN as password, or
    // with the stored password when no PIN is given.
    const detail::Utf8Arg file(m_strSoftcertP12File, detail::Utf8Arg::EmptyAsText);
    // For a PKCS#12 file the PIN is the password; an empty PIN falls back to the stored password.
    const detail::SecretUtf8Arg password(pin.IsEmpty() ? m_strSoftcertPassword : pin,
                                         detail::Utf8Arg::EmptyAsText);
    handle = OpenSignSessionSSL(-1, -1, "", file.get(), password.get(), nullptr);
  } else if (signFamily() != SignFamily::Plain) {
    const detail::Utf8Arg certId(cert->getSSLCertID(), detail::Utf8Arg::EmptyAsText);
    // An empty PIN is passed as a null pointer rather than as empty text.
    const detail::SecretUtf8Arg pinText(pin, detail::Utf8Arg::EmptyAsNull);
    handle = OpenSignSessionSSL(cert->getSSLReaderID(), cert->getSSLSlotID(), certId.get(), nullptr, nullptr,
                                pinText.get());
  } else {
    handle = OpenSignSessionEx(cert->getCryptoApiID(), m_iSignHashAlgo, 0);
  }
  if (!handle)
    detail::logFailureReason(m_logger, "OpenSignSessionSilent: no session", detail::FailedAt::Card);
  session->openSession(cert, static_cast<uint32_t*>(handle), m_bAddCertChainToSignature, m_strCApath);
  detail::SessionFailure::keep(*session);
  return session;
}

// A null session gives 0 and nothing else happens. Otherwise the session is closed with the call
// of the provider's current family, then deleted, so the pointer must not be used after this; the
// close call's code is returned.
int CSignatureProvider::CloseSignSession(CSignSession* session) {
  VLOG_DEBUG(m_logger, "entering CloseSignSession( CSignSession * pSignSession )");
  if (!session) return 0;
  const int result = signFamily() != SignFamily::Plain ? session->closeSessionSSL() : session->closeSession();
  delete session;
  return result;
}

}  // namespace veskapi::core
