#ifndef VESK_HTTP_HTTPCLIENT_H
#define VESK_HTTP_HTTPCLIENT_H

// The platform's HTTP client (libcurl) for CRL downloads and OCSP requests. libcurl is opened on
// the first call, not when the process starts; when it cannot be opened, every request fails as a
// transport failure with the reason in `HttpResponse::error`, and no address is taken as valid.
//
// What every request keeps:
// - http and https only, for the first address and for every redirect;
// - a time-out on the whole exchange, name lookups and redirects included (the family's setting,
//   or the request's own): a name server that never answers ends the request at its time-out as a
//   server that never answers does (names are looked up by http/NameLookup.h, not by libcurl);
// - at most `capacity` bytes of answer: more is a failure, never a truncation; at most
//   kMaxHttpHeaderBytes of header lines (a flood of them, or of 1xx answers, is a broken
//   exchange); an answer shorter than its Content-Length is a broken exchange, never an answer;
// - at most three redirects, each within the scheme of the first address; a POST follows only
//   307 and 308, which keep the method and the body;
// - credentials go only to the origin (scheme, host, port) of the address the caller gave, never
//   to a redirect target elsewhere, and never into a URL;
// - the family's proxy, when one is set, carries every request, with its own credentials; when
//   none is set no proxy is used, whatever the environment says (no_proxy included); while the
//   family's last proxy push was refused, its requests fail rather than go out without the proxy;
// - every failure says why in `HttpResponse::error` (a time-out and in which phase, a name that
//   does not resolve, a refused connection, an HTTP status, ...), without credentials; through a
//   proxy it names the proxy (by its address without a login), not the server behind it.
//
// Proxies and time-outs are kept once for the process, one slot per function family, whichever
// shared object makes the request (common/ProcessSettings.h).

#include "common/ProcessSettings.h"

#include <cstddef>
#include <optional>
#include <string>

namespace vesk {

// Login for the server of the caller's address. A domain turns the user into "domain\user", as
// NTLM servers expect.
struct HttpCredentials {
  std::string user;
  std::string password;
  std::string domain;
};

constexpr int kMaxHttpRedirects = 3;
// All header lines of one answer, 1xx answers before it included. Servers send a few hundred bytes.
constexpr size_t kMaxHttpHeaderBytes = 64 * 1024;

struct HttpRequest {
  HttpFamily family = HttpFamily::Plain;
  std::string url;
  bool post = false;
  std::string body;         // POST only
  std::string contentType;  // POST only
  std::string accept;       // empty: no Accept header of ours
  size_t capacity = 0;      // the most bytes of answer taken
  std::optional<HttpCredentials> credentials;
  unsigned int timeoutMs = 0;   // 0: the family's time-out; else this one (cut to kMaxHttpTimeoutMs)
  bool direct = false;          // no proxy, whatever the family's slot holds
  bool followRedirects = true;  // false: a redirect is an answer of its status
};

enum class HttpOutcome {
  Ok,               // status 200 with a body that fits
  BadAddress,       // not an http or https address, or one with spaces or control characters
  Transport,        // no connection, time-out, TLS failure, broken transfer, a refused proxy
  Status,           // an answer other than 200 (and not a redirect that was followed)
  TooLarge,         // the answer is longer than the capacity
  RedirectRefused,  // a fourth redirect, one to another scheme, or one a POST cannot follow
};

struct HttpResponse {
  HttpOutcome outcome = HttpOutcome::Transport;
  long status = 0;  // the last HTTP status seen, 0 when none
  std::string body;
  std::string error;  // with any outcome but Ok: why, in English, without the address; else empty
};

HttpResponse httpFetch(const HttpRequest& request);

// Tests only: the library opened instead of libcurl.so.4 (empty: libcurl.so.4 again), opened anew
// on the next call. Only while no request runs.
void setCurlLibraryForTesting(const std::string& library);

}  // namespace vesk

#endif
