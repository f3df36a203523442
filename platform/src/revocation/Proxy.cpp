#include <vesk/proxy.h>

#include "common/Guard.h"
#include "common/ProcessSettings.h"

VESK_API int SetProxy(const char* url) {
  return vesk::guarded(VESK_E_INTERNAL, [&] {
    vesk::HttpProxy proxy;
    if (url) proxy.url = url;
    return vesk::pushHttpProxy(vesk::HttpFamily::Plain, proxy);
  });
}

VESK_API int ResetProxy(void) {
  return vesk::guarded(0, [] {
    vesk::resetHttpProxy(vesk::HttpFamily::Plain);
    return 0;
  });
}
