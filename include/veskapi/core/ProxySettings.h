#ifndef VESKAPI_CORE_PROXYSETTINGS_H
#define VESKAPI_CORE_PROXYSETTINGS_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/object.h>
#include <wx/string.h>

// The function families a proxy is pushed to: 0 both, 1 the SSL family only, 2 the plain family
// only. Any other value acts like 0.
typedef int ProxyType;

namespace veskapi::core {

constexpr ProxyType PROXY_BOTH = 0;
constexpr ProxyType PROXY_OPENSSL = 1;
constexpr ProxyType PROXY_WINDOWS = 2;

// An HTTP proxy for the signing libraries' network requests, as a client describes it and hands
// it to CSignatureProvider::SetProxySettings. Nothing is checked when a value is set; the
// libraries refuse a host, user name or user agent holding a control character when the
// provider pushes it.
//
// Defaults: not activated, host "", port 0, no user name or password, type 0, no user agent.
// The password is held in clear, as the proxy needs it; it is never logged.
class VESKAPI_EXPORT CProxySettings : public wxObject {
 public:
  CProxySettings();
  // A copy of all seven values of `other`; null gives the defaults.
  explicit CProxySettings(CProxySettings* other);
  virtual ~CProxySettings();

  // Sets the defaults.
  void init();

  void setActivated(bool activated);
  bool isActivated() const;
  void setHost(wxString host);
  wxString getHost() const;
  void setPort(int port);
  int getPort() const;
  void setUsername(wxString user);
  wxString getUsername() const;
  void setPassword(wxString password);
  wxString getPassword() const;
  void setProxyType(int type);
  int getProxyType() const;
  void setUseragent(wxString agent);
  wxString getUseragent() const;

  // True unless the type is 2.
  bool isForOpenSSL() const;
  // True unless the type is 1.
  bool isForWindows() const;
  bool supportsUsernamePassword() const;  // always true
  bool supportsUserAgent() const;         // always true

  // "host:port".
  wxString getUrl() const;
  // "http://host:port".
  wxString getHttpUrl() const;

  // "BOTH", "OPENSSL", "WINDOWS"; "BOTH" for any other value.
  static wxString encodeProxyType(int type);
  wxString getProxyTypeEncoded() const;
  // The value whose name equals `text` ignoring case; 0 for "" and for any other text.
  static int decodeProxyType(wxString text);
  void setProxyTypeDecoded(wxString text);

  // Reads no system setting: changes nothing and answers false.
  bool readDefaultWindowsProxySettings();

  static log4cxx::LoggerPtr m_logger;

 private:
  bool m_bActivated;
  wxString m_strHost;
  int m_iPort;
  wxString m_strUsername;
  wxString m_strPassword;
  int m_iProxyType;
  wxString m_strUseragent;
};

}  // namespace veskapi::core

#endif
