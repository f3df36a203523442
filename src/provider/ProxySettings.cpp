/*
 * Holds a proxy's activation flag, host, port, credentials, user agent and type, and turns the
 * type into and out of its text form. The type says which network stacks use the proxy: the
 * OpenSSL side unless it is PROXY_WINDOWS, the Windows side unless it is PROXY_OPENSSL, so
 * PROXY_BOTH serves both. Both constructors start from init, so a null source gives the same
 * defaults as no source at all.
 */
#include <veskapi/core/ProxySettings.h>

#include "foundation/Log.h"

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CProxySettings::m_logger, "CProxySettings");

CProxySettings::CProxySettings() {
  VLOG_DEBUG(m_logger, "entering CProxySettings ctor");
  init();
}

// Copies every field of `other` over the init defaults. A null `other` leaves those defaults:
// inactive, empty host, port 0 and type PROXY_BOTH.
CProxySettings::CProxySettings(CProxySettings* other) {
  VLOG_DEBUG(m_logger, "entering CProxySettings cctor");
  init();
  if (!other) return;
  m_bActivated = other->m_bActivated;
  m_strHost = other->m_strHost;
  m_iPort = other->m_iPort;
  m_strUsername = other->m_strUsername;
  m_strPassword = other->m_strPassword;
  m_iProxyType = other->m_iProxyType;
  m_strUseragent = other->m_strUseragent;
}

CProxySettings::~CProxySettings() { VLOG_DEBUG(m_logger, "entering CProxySettings dtor"); }

void CProxySettings::init() {
  m_bActivated = false;
  m_strHost.clear();
  m_iPort = 0;
  m_strUsername.clear();
  m_strPassword.clear();
  m_iProxyType = PROXY_BOTH;
  m_strUseragent.clear();
}

void CProxySettings::setActivated(bool activated) { m_bActivated = activated; }
bool CProxySettings::isActivated() const { return m_bActivated; }
void CProxySettings::setHost(wxString host) { m_strHost = host; }
wxString CProxySettings::getHost() const { return m_strHost; }
void CProxySettings::setPort(int port) { m_iPort = port; }
int CProxySettings::getPort() const { return m_iPort; }
void CProxySettings::setUsername(wxString user) { m_strUsername = user; }
wxString CProxySettings::getUsername() const { return m_strUsername; }
void CProxySettings::setPassword(wxString password) { m_strPassword = password; }
wxString CProxySettings::getPassword() const { return m_strPassword; }
void CProxySettings::setProxyType(int type) { m_iProxyType = type; }
int CProxySettings::getProxyType() const { return m_iProxyType; }
void CProxySettings::setUseragent(wxString agent) { m_strUseragent = agent; }
wxString CProxySettings::getUseragent() const { return m_strUseragent; }

// PROXY_BOTH and any unlisted number pass both tests. Only PROXY_WINDOWS fails this one, and only
// PROXY_OPENSSL fails the next.
bool CProxySettings::isForOpenSSL() const { return m_iProxyType != PROXY_WINDOWS; }
bool CProxySettings::isForWindows() const { return m_iProxyType != PROXY_OPENSSL; }
bool CProxySettings::supportsUsernamePassword() const { return true; }
bool CProxySettings::supportsUserAgent() const { return true; }

wxString CProxySettings::getUrl() const { return wxString::Format(wxS("%s:%d"), m_strHost, m_iPort); }

wxString CProxySettings::getHttpUrl() const {
  return wxString::Format(wxS("http://%s:%d"), m_strHost, m_iPort);
}

// Any number other than PROXY_OPENSSL and PROXY_WINDOWS encodes as "BOTH", so every encoded value
// decodes again.
wxString CProxySettings::encodeProxyType(int type) {
  switch (type) {
    case PROXY_OPENSSL:
      return wxS("OPENSSL");
    case PROXY_WINDOWS:
      return wxS("WINDOWS");
    default:
      return wxS("BOTH");
  }
}

wxString CProxySettings::getProxyTypeEncoded() const { return encodeProxyType(m_iProxyType); }

// Inverse of encodeProxyType, ignoring case: "openssl" gives PROXY_OPENSSL. Empty or unknown text,
// such as "socks", gives PROXY_BOTH rather than an error.
int CProxySettings::decodeProxyType(wxString text) {
  if (text.empty()) return PROXY_BOTH;
  for (int type : {PROXY_BOTH, PROXY_OPENSSL, PROXY_WINDOWS})
    if (text.IsSameAs(encodeProxyType(type), false)) return type;
  return PROXY_BOTH;
}

void CProxySettings::setProxyTypeDecoded(wxString text) { m_iProxyType = decodeProxyType(text); }

bool CProxySettings::readDefaultWindowsProxySettings() {
  VLOG_DEBUG(m_logger, "entering CProxySettings::readDefaultWindowsProxySettings");
  VLOG_DEBUG(m_logger, "leaving CProxySettings::readDefaultWindowsProxySettings: ");
  return false;
}

}  // namespace veskapi::core
