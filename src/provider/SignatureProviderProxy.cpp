// The provider's proxy: its own copy of the client's settings and the push into the signing
// libraries, which keep the proxy process-wide.

#include <veskapi/core/SignatureProvider.h>

#include <vesk/proxy.h>
#include <veskapi/core/ProxySettings.h>

#include "foundation/Log.h"
#include "foundation/PlatformText.h"

namespace veskapi::core {

using detail::Utf8Arg;

// Only stores the flag; AssignProxySettings does not consult it.
void CSignatureProvider::SetUseProxy(bool use) { m_bUseProxy = use; }
bool CSignatureProvider::IsUseProxy() const { return m_bUseProxy; }

// The libraries are reset from the old settings before those are deleted, and only then is the
// copy pushed; a null argument leaves no settings and nothing pushed.
void CSignatureProvider::SetProxySettings(CProxySettings* settings) {
  // Copied before the held settings go: `settings` may be them.
  CProxySettings* copy = settings ? new CProxySettings(settings) : nullptr;
  if (m_pProxySettings) {
    ResetProxySettings();
    delete m_pProxySettings;
  }
  m_pProxySettings = copy;
  if (m_pProxySettings) AssignProxySettings();
}

// The provider keeps ownership, and the next SetProxySettings deletes this object.
CProxySettings* CSignatureProvider::GetProxySettings() { return m_pProxySettings; }
bool CSignatureProvider::HasProxySettings() { return m_pProxySettings != nullptr; }

// The caller owns the clone, which outlives later changes to the held settings.
CProxySettings* CSignatureProvider::CloneProxySettings() {
  return m_pProxySettings ? new CProxySettings(m_pProxySettings) : nullptr;
}

// Without held settings these report false, 0 or an empty host.
bool CSignatureProvider::IsProxyActivated() { return m_pProxySettings && m_pProxySettings->isActivated(); }
int CSignatureProvider::GetProxyPort() { return m_pProxySettings ? m_pProxySettings->getPort() : 0; }
bool CSignatureProvider::IsProxyForOpenSSL() { return m_pProxySettings && m_pProxySettings->isForOpenSSL(); }
bool CSignatureProvider::IsProxyForWindows() { return m_pProxySettings && m_pProxySettings->isForWindows(); }

wxString CSignatureProvider::GetProxyHost() {
  return m_pProxySettings ? m_pProxySettings->getHost() : wxString();
}

// The Windows and OpenSSL flags are independent, so both pushes may happen; a refusal is only
// logged and is not returned.
void CSignatureProvider::AssignProxySettings() {
  VLOG_DEBUG(m_logger, "entering CSignatureProvider::AssignProxySettings()");
  if (!m_pProxySettings || !m_pProxySettings->isActivated()) return;
  const CProxySettings& proxy = *m_pProxySettings;
  // The address only: user name and password stay out of every log line.
  VLOG_DEBUG(m_logger, "entering CSignatureProvider::AssignProxySettings.Proxy: " << proxy.getUrl());
  if (proxy.isForWindows()) {
    VLOG_DEBUG(m_logger, "entering CSignatureProvider::AssignProxySettings.SetProxy");
    const Utf8Arg url(proxy.getHttpUrl(), Utf8Arg::EmptyAsText);
    const int code = SetProxy(url.get());
    if (code != 0) VLOG_WARN(m_logger, "SetProxy refused the proxy: " << code);
  }
  if (proxy.isForOpenSSL()) {
    VLOG_DEBUG(m_logger, "entering CSignatureProvider::AssignProxySettings.SetProxySSL");
    const Utf8Arg url(proxy.getUrl(), Utf8Arg::EmptyAsText);
    const Utf8Arg user(proxy.getUsername(), Utf8Arg::EmptyAsText);
    const Utf8Arg password(proxy.getPassword(), Utf8Arg::EmptyAsText);
    const Utf8Arg agent(proxy.getUseragent(), Utf8Arg::EmptyAsText);
    const int code =
        SetProxySSL(proxy.isActivated() ? 1 : 0, url.get(), user.get(), password.get(), agent.get());
    if (code != 0) VLOG_WARN(m_logger, "SetProxySSL refused the proxy: " << code);
  }
}

// Undoes only what the held settings' flags say was pushed, so it must run while those settings
// are still held, before they are replaced or deleted.
void CSignatureProvider::ResetProxySettings() {
  VLOG_DEBUG(m_logger, "entering CSignatureProvider::ResetProxySettings()");
  if (!m_pProxySettings || !m_pProxySettings->isActivated()) return;
  if (m_pProxySettings->isForWindows()) {
    VLOG_DEBUG(m_logger, "CSignatureProvider::ResetProxySettings.ResetProxy()");
    ResetProxy();
  }
  if (m_pProxySettings->isForOpenSSL()) {
    VLOG_DEBUG(m_logger, "CSignatureProvider::ResetProxySettings.ResetProxySSL()");
    ResetProxySSL();
  }
}

}  // namespace veskapi::core
