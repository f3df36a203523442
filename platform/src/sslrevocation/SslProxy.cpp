/*
 * Sets and resets the HTTP proxy that the ssl family's requests use, held in the process settings.
 */
#include <vesk/proxy.h>

#include "common/Guard.h"
#include "common/ProcessSettings.h"

VESK_API int SetProxySSL(int activated, const char* url, const char* user, const char* password,
                         const char* userAgent) {
  return vesk::guarded(VESK_E_INTERNAL, [&] {
    vesk::HttpProxy proxy;
    // An inactive proxy keeps no URL, but user, password and user agent are still taken.
    if (activated && url) proxy.url = url;
    if (user) proxy.user = user;
    if (password) proxy.password = password;
    if (userAgent) proxy.userAgent = userAgent;
    return vesk::pushHttpProxy(vesk::HttpFamily::Ssl, proxy);
  });
}

VESK_API int ResetProxySSL(void) {
  return vesk::guarded(0, [] {
    vesk::resetHttpProxy(vesk::HttpFamily::Ssl);
    return 0;
  });
}
