#ifndef VESK_PROXY_H
#define VESK_PROXY_H

/*
 * The network requests of every family (CRL downloads, OCSP, timestamps): the HTTP proxy of each
 * family, and why the calling thread's last request failed (GetNetworkFailure, below).
 *
 * The process keeps one slot per family, whichever shared object makes the request: the plain
 * family's slot (SetProxy, ResetProxy; offered by libveskapi.so.2) and the SSL family's
 * (SetProxySSL, ResetProxySSL; offered by libveskapissl.so.2). Without a setting no proxy is
 * used, whatever the environment holds.
 *
 * The plain family's push is an address. When it carries no login of its own and the SSL slot
 * names the same host and port, plain requests log in at the proxy with the SSL slot's user name
 * and password and send its user agent; a plain push alone sends no login.
 *
 * Address, user name and user agent end up in request lines and headers: a push holding a control
 * character (below 0x20, or 0x7F) in one of them is refused with VESK_E_ARGUMENT. The family's
 * requests then fail as transport failures until a valid push or a reset; they never go out
 * without the proxy the caller asked for.
 *
 * Proxy credentials go to the proxy only. They are kept in memory and never written anywhere.
 */

#include <vesk/platform.h>

VESK_BEGIN_DECLS

/* The plain family's proxy as one address ("http://host:port", user information allowed, which
 * then logs in at the proxy); NULL or empty withdraws it. Returns 0, or VESK_E_ARGUMENT for a
 * refused address. */
VESK_API int SetProxy(const char* url);
VESK_API int ResetProxy(void);

/* The SSL family's proxy: `activated` 0 withdraws it; else `url` ("host:port"), the proxy's
 * user name and password (NULL or empty for none) and the User-Agent of every request through
 * the proxy (NULL or empty for curl's). An empty `url` withdraws it. Returns 0, or
 * VESK_E_ARGUMENT for a refused push. */
VESK_API int SetProxySSL(int activated, const char* url, const char* user, const char* password,
                         const char* userAgent);
VESK_API int ResetProxySSL(void);

/* Why the calling thread's last network step failed: an English text naming the step, the
 * address (without user information) and the cause, e.g. "OCSP request to http://ocsp.example/:
 * time-out: the host name ocsp.example did not resolve within 15000 ms". A step is a CRL download
 * (CRL_loadCRL), an OCSP request (CRL_CheckOCSP, sslCRL_CheckOCSP) or a timestamp request
 * (GetTimestampRFC3161, GetTimestampRFC3161SSL, and the signature timestamps of the signing
 * calls); a step that failed because of its answer (an OCSP answer or a timestamp that does not
 * count) is named too. NULL when the thread's last step succeeded or it made none. The text stays
 * valid until the thread's next step; it holds no password. Offered by libveskapi.so.2, which
 * also writes each such text to the card layer's log (SC_InitLogging) at level 1. */
VESK_API const char* GetNetworkFailure(void);

VESK_END_DECLS

#endif
