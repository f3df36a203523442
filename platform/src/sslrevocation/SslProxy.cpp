#include <vesk/proxy.h>

#include "common/Guard.h"
#include "common/HttpClient.h"

VESK_API int SetProxySSL(int activated, const char* url, const char* user, const char* password,
                         const char* userAgent) {
  return vesk::guarded(0, [&] {
    if (!activated || !url || !*url) {
      vesk::resetHttpProxy();
      return 0;
    }
    vesk::HttpProxy proxy;
    proxy.url = url;
    if (user) proxy.user = user;
    if (password) proxy.password = password;
    if (userAgent) proxy.userAgent = userAgent;
    vesk::setHttpProxy(proxy);
    return 0;
  });
}

VESK_API int ResetProxySSL(void) {
  return vesk::guarded(0, [] {
    vesk::resetHttpProxy();
    return 0;
  });
}
