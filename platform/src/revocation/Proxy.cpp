#include <vesk/proxy.h>

#include "common/Guard.h"
#include "common/HttpClient.h"

VESK_API int SetProxy(const char* url) {
  return vesk::guarded(0, [&] {
    if (!url || !*url) {
      vesk::resetHttpProxy();
    } else {
      vesk::HttpProxy proxy;
      proxy.url = url;
      vesk::setHttpProxy(proxy);
    }
    return 0;
  });
}

VESK_API int ResetProxy(void) {
  return vesk::guarded(0, [] {
    vesk::resetHttpProxy();
    return 0;
  });
}
