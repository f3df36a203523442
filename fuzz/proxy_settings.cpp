// Proxy settings as arbitrary texts: the bytes, split at NUL, are the plain family's address,
// then the SSL family's address, user name, password and user agent, pushed once directly into
// the platform and once through the provider. Whatever the texts, the pushes end with a code,
// and no route the platform hands a request holds a control character in a text that reaches a
// request line or header, nor a proxy for a family whose push was refused.

#include "common/ProcessSettings.h"

#include <vesk/proxy.h>
#include <veskapi/core/ProxySettings.h>
#include <veskapi/core/SignatureProvider.h>

#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool clean(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

void checkRoute(vesk::HttpFamily family, int pushCode) {
  const vesk::HttpRoute route = vesk::httpRoute(family);
  if (pushCode == VESK_E_ARGUMENT && (!route.refused || route.proxy)) std::abort();
  if (route.refused && route.proxy) std::abort();
  if (route.proxy && !(clean(route.proxy->url) && clean(route.proxy->user) && clean(route.proxy->userAgent)))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> fields(5);
  size_t field = 0;
  for (size_t i = 0; i < size && field < fields.size(); ++i) {
    if (data[i] == 0)
      ++field;
    else
      fields[field].push_back(static_cast<char>(data[i]));
  }
  const int plain = SetProxy(fields[0].c_str());
  const int ssl = SetProxySSL(1, fields[1].c_str(), fields[2].c_str(), fields[3].c_str(), fields[4].c_str());
  checkRoute(vesk::HttpFamily::Plain, plain);
  checkRoute(vesk::HttpFamily::Ssl, ssl);
  ResetProxy();
  ResetProxySSL();

  {
    veskapi::core::CSignatureProvider provider(wxS("fuzz"));
    veskapi::core::CProxySettings settings;
    settings.setActivated(true);
    settings.setHost(wxString::FromUTF8(fields[1].data(), fields[1].size()));
    settings.setPort(size > 0 ? data[0] * 257 : 0);
    settings.setUsername(wxString::FromUTF8(fields[2].data(), fields[2].size()));
    settings.setPassword(wxString::FromUTF8(fields[3].data(), fields[3].size()));
    settings.setUseragent(wxString::FromUTF8(fields[4].data(), fields[4].size()));
    settings.setProxyTypeDecoded(wxString::FromUTF8(fields[0].data(), fields[0].size()));
    provider.SetProxySettings(&settings);
    provider.SetProxySettings(provider.GetProxySettings());
    checkRoute(vesk::HttpFamily::Plain, VESK_OK);
    checkRoute(vesk::HttpFamily::Ssl, VESK_OK);
  }
  const vesk::HttpRoute plainAfter = vesk::httpRoute(vesk::HttpFamily::Plain);
  const vesk::HttpRoute sslAfter = vesk::httpRoute(vesk::HttpFamily::Ssl);
  if (plainAfter.proxy || plainAfter.refused || sslAfter.proxy || sslAfter.refused) std::abort();
  return 0;
}
