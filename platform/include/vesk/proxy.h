#ifndef VESK_PROXY_H
#define VESK_PROXY_H

/*
 * The HTTP proxy of each family's network requests (CRL downloads, OCSP, timestamps), a
 * process-wide setting. The plain family (SetProxy, ResetProxy) is offered by libveskapi.so.2,
 * the SSL family (SetProxySSL, ResetProxySSL) by libveskapissl.so.2; each family uses only its
 * own setting. Without a setting no proxy is used, whatever the environment holds.
 *
 * Proxy credentials go to the proxy only. They are kept in memory and never written anywhere.
 */

#include <vesk/platform.h>

VESK_BEGIN_DECLS

/* The plain family's proxy as one address ("http://host:port", user information allowed, which
 * then logs in at the proxy); NULL or empty withdraws it. Returns 0. */
VESK_API int SetProxy(const char* url);
VESK_API int ResetProxy(void);

/* The SSL family's proxy: `activated` 0 withdraws it; else `url` ("host:port"), the proxy's
 * user name and password (NULL or empty for none) and the User-Agent of every request (NULL or
 * empty for curl's). An empty `url` withdraws it. Returns 0. */
VESK_API int SetProxySSL(int activated, const char* url, const char* user, const char* password,
                         const char* userAgent);
VESK_API int ResetProxySSL(void);

VESK_END_DECLS

#endif
