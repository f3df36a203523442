#include "http/HttpClient.h"

#include "common/AsciiCase.h"
#include "common/ProcessSettings.h"
#include "common/SystemMessage.h"
#include "http/CurlLibrary.h"
#include "http/HttpAddress.h"
#include "http/NameLookup.h"

#include <curl/curl.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace vesk {
namespace {

struct CurlDeleter {
  const CurlApi* api;
  void operator()(CURL* h) const noexcept { api->easy_cleanup(h); }
};
struct SlistDeleter {
  const CurlApi* api;
  void operator()(curl_slist* l) const noexcept { api->slist_free_all(l); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

struct Sink {
  std::string body;
  size_t capacity = 0;
  bool tooLarge = false;
  size_t headerBytes = 0;
  bool headersTooLong = false;
};

size_t onData(char* data, size_t size, size_t count, void* user) noexcept {
  Sink* sink = static_cast<Sink*>(user);
  const size_t len = size * count;
  if (len > sink->capacity - sink->body.size()) {
    sink->tooLarge = true;
    return 0;  // aborts the transfer
  }
  try {
    sink->body.append(data, len);
  } catch (...) {
    return 0;
  }
  return len;
}

// libcurl takes some 300 KiB of header lines, and endless 1xx answers without any bound.
size_t onHeader(char*, size_t size, size_t count, void* user) noexcept {
  Sink* sink = static_cast<Sink*>(user);
  const size_t len = size * count;
  if (len > kMaxHttpHeaderBytes - sink->headerBytes) {
    sink->headersTooLong = true;
    return 0;  // aborts the transfer
  }
  sink->headerBytes += len;
  return len;
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isAddressLiteral(const std::string& host) {
  unsigned char bytes[sizeof(in_addr)];
  return host.empty() || host[0] == '[' || ::inet_pton(AF_INET, host.c_str(), bytes) == 1;
}

// A host name libcurl would have to look up for one hop, with the port of its connection.
struct Name {
  std::string host;
  long port = 0;
  bool proxy = false;
};

// What libcurl would look up for a hop to `target`: the target's host, or the proxy's, and both
// for the SOCKS proxies that leave the target's name to the client. A proxy address libcurl
// cannot read names nothing: libcurl then fails on it without a lookup.
std::vector<Name> namesOf(const CurlApi& api, const HttpOrigin& target,
                          const std::optional<HttpProxy>& proxy) {
  std::vector<Name> names;
  bool targetToo = !proxy;
  if (proxy) {
    const std::string full =
        proxy->url.find("://") == std::string::npos ? "http://" + proxy->url : proxy->url;
    CurlUrlPtr parsed(api.url(), CurlUrlDeleter{&api});
    if (parsed &&
        api.url_set(parsed.get(), CURLUPART_URL, full.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
      const std::optional<std::string> scheme = urlPart(api, parsed.get(), CURLUPART_SCHEME, 0);
      // The host libcurl connects to: an international name in its ASCII (punycode) form.
      const std::optional<std::string> host = urlPart(api, parsed.get(), CURLUPART_HOST, CURLU_PUNYCODE);
      const std::optional<std::string> port = urlPart(api, parsed.get(), CURLUPART_PORT, 0);
      const std::string kind = scheme ? lowerAscii(*scheme) : std::string();
      if (host && !host->empty()) {
        Name name{lowerAscii(*host), kind == "https" ? 443L : 1080L, true};
        if (port) {
          try {
            name.port = std::stol(*port);
          } catch (...) {
          }
        }
        names.push_back(name);
      }
      targetToo = kind == "socks4" || kind == "socks5";
    }
  }
  if (targetToo) names.push_back(Name{target.host, target.port, false});
  names.erase(
      std::remove_if(names.begin(), names.end(), [](const Name& n) { return isAddressLiteral(n.host); }),
      names.end());
  return names;
}

// The proxy as a failure names it: its address without a login.
std::string proxyName(const HttpProxy& proxy) { return "the proxy " + httpAddressForLog(proxy.url); }

std::string proxyPrefix(const Name& name, const std::optional<HttpProxy>& proxy) {
  return name.proxy && proxy ? proxyName(*proxy) + " cannot be reached: " : "";
}

// Why an answer of `status` other than 200 ends the request. Through a proxy the client cannot
// tell the proxy's own answers from those it passes on, except 407 and the answer to a CONNECT
// (`tunnel`), which are the proxy's alone; either way the proxy is named.
std::string statusFailure(long status, const std::optional<HttpProxy>& proxy, bool tunnel) {
  const std::string code = "HTTP status " + std::to_string(status);
  if (!proxy) return code;
  if (status == 407) {
    const bool login = !proxy->user.empty() || httpHasUserInfo(proxy->url);
    return proxyName(*proxy) + (login ? " refused its login: " : " asks for a login: ") + code;
  }
  if (tunnel) return proxyName(*proxy) + " refused the tunnel to the server: " + code;
  return code + " through " + proxyName(*proxy);
}

// Looks the hop's names up under the request's deadline and lists them for CURLOPT_RESOLVE; false
// with the cause when one has no address by then.
bool lookUpNames(const CurlApi& api, const std::vector<Name>& names, const std::optional<HttpProxy>& proxy,
                 std::chrono::steady_clock::time_point deadline, unsigned int timeoutMs, SlistPtr& resolved,
                 std::string* cause) {
  for (const Name& name : names) {
    const NameLookup found = lookUpName(name.host, deadline);
    if (found.status != LookupStatus::Ok) {
      std::string why =
          found.cause.empty() ? "the host name " + name.host + " could not be looked up" : found.cause;
      if (found.status == LookupStatus::TimedOut)
        why = "time-out: the host name " + name.host + " did not resolve within " +
              std::to_string(timeoutMs) + " ms";
      *cause = proxyPrefix(name, proxy) + why;
      return false;
    }
    std::string line = name.host + ":" + std::to_string(name.port) + ":";
    for (size_t i = 0; i < found.addresses.size(); ++i) line += (i ? "," : "") + found.addresses[i];
    curl_slist* grown = api.slist_append(resolved.get(), line.c_str());
    if (!grown) {
      *cause = "out of memory";
      return false;
    }
    resolved.release();
    resolved.reset(grown);
  }
  return true;
}

// Why a transfer that libcurl ended with `rc` failed, in the words of the client.
std::string transferFailure(const CurlApi& api, CURL* h, CURLcode rc, const Sink& sink,
                            const std::optional<HttpProxy>& proxy, unsigned int timeoutMs) {
  long osError = 0;
  api.easy_getinfo(h, CURLINFO_OS_ERRNO, &osError);
  curl_off_t connected = 0, received = 0, announced = -1;
  api.easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected);
  api.easy_getinfo(h, CURLINFO_SIZE_DOWNLOAD_T, &received);
  api.easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  long localPort = 0;
  api.easy_getinfo(h, CURLINFO_LOCAL_PORT, &localPort);
  // A proxy that refused to open a tunnel to an https server answered the CONNECT itself.
  long tunnel = 0;
  if (proxy && api.easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &tunnel) == CURLE_OK && tunnel >= 300)
    return statusFailure(tunnel, proxy, true);
  // Through a proxy the client's connection and exchange are with the proxy.
  const std::string peer = proxy ? proxyName(*proxy) : "the server";
  const std::string through = proxy ? " through " + peer : "";
  const std::string connection = proxy ? "the connection to " + peer : "the connection";
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      // Connected to a proxy but not yet through it: the proxy did not answer the CONNECT of an
      // https address.
      if (connected == 0 && proxy && localPort != 0)
        return "time-out: " + peer + " opened no tunnel to the server within " + std::to_string(timeoutMs) +
               " ms";
      if (connected == 0)
        return "time-out: no connection to " + peer + " within " + std::to_string(timeoutMs) + " ms";
      return "time-out: the exchange" + through + " did not end within " + std::to_string(timeoutMs) +
             " ms (" + std::to_string(sink.headerBytes) + " bytes of headers and " +
             std::to_string(received) + " bytes of answer received)";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "the host name does not resolve";
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "the host name of " + peer + " does not resolve";
    case CURLE_COULDNT_CONNECT:
      if (osError == ECONNREFUSED) return "connection refused by " + peer;
      if (osError == ENETUNREACH) return "no connection to " + peer + ": the network is unreachable";
      if (osError == EHOSTUNREACH) return "no connection to " + peer + ": the host is unreachable";
      return "no connection to " + peer +
             (osError ? ": " + systemErrorText(static_cast<int>(osError)) : std::string());
    case CURLE_PARTIAL_FILE:
      if (announced >= 0)
        return "the answer broke off after " + std::to_string(received) + " of its " +
               std::to_string(announced) + " bytes" + through;
      return "the answer broke off after " + std::to_string(received) + " bytes" + through;
    case CURLE_RECV_ERROR:
      return connection + " broke off while the answer was read (" + std::to_string(sink.headerBytes) +
             " bytes of headers and " + std::to_string(received) + " bytes of answer received)";
    case CURLE_SEND_ERROR:
      return connection + " broke off while the request was sent";
    case CURLE_GOT_NOTHING:
      return peer + " closed the connection without an answer";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "the answer is not HTTP" + through;
    case CURLE_OUT_OF_MEMORY:
      // libcurl's answer to a header line longer than 100 KB, too.
      return "a header line of the answer is too long, or memory ran out";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
      return std::string("TLS failure: ") + api.easy_strerror(rc);
    default:
      return std::string("the transfer failed: ") + api.easy_strerror(rc) + through;
  }
}

}  // namespace

HttpResponse httpFetch(const HttpRequest& request) {
  HttpResponse response;
  const auto fail = [&response](HttpOutcome outcome, std::string why) {
    response.outcome = outcome;
    response.error = std::move(why);
    return response;
  };
  // Without libcurl no request can go out: a transport failure, whatever the address.
  const CurlApi* api = curl(&response.error);
  if (!api) {
    response.outcome = HttpOutcome::Transport;
    return response;
  }
  const std::optional<HttpOrigin> first = httpOrigin(request.url);
  if (!first) return fail(HttpOutcome::BadAddress, "not an http or https address");
  const HttpRoute route = httpRoute(request.family);
  if (route.refused && !request.direct)
    return fail(HttpOutcome::Transport, "the proxy setting was refused, and no request goes out without it");
  const std::optional<HttpProxy> proxy = request.direct ? std::nullopt : route.proxy;
  const unsigned int timeoutMs =
      request.timeoutMs == 0 ? route.timeoutMs : std::min(request.timeoutMs, kMaxHttpTimeoutMs);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const auto timeOut = [&] {
    return fail(HttpOutcome::Transport,
                "time-out: the request did not end within " + std::to_string(timeoutMs) + " ms");
  };

  std::string current = request.url;
  std::optional<HttpOrigin> currentOrigin = first;
  for (int redirects = 0;; ++redirects) {
    if (std::chrono::steady_clock::now() >= deadline) return timeOut();
    SlistPtr resolved(nullptr, SlistDeleter{api});
    std::string why;
    if (!lookUpNames(*api, namesOf(*api, *currentOrigin, proxy), proxy, deadline, timeoutMs, resolved, &why))
      return fail(HttpOutcome::Transport, why);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) return timeOut();
    CurlPtr handle(api->easy_init(), CurlDeleter{api});
    if (!handle) return fail(HttpOutcome::Transport, "libcurl could not start a transfer");
    CURL* h = handle.get();
    Sink sink;
    sink.capacity = request.capacity;
    api->easy_setopt(h, CURLOPT_URL, current.c_str());
    api->easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    api->easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    api->easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    api->easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    api->easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
    api->easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(left));
    // The names are looked up above, the proxy's too, and libcurl finds them in CURLOPT_RESOLVE's
    // list; should it still look one up itself, it must not wait for its resolver after the
    // time-out (libcurl 7.88 joins that thread unless told to quit).
    api->easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
    if (resolved) api->easy_setopt(h, CURLOPT_RESOLVE, resolved.get());
    api->easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.capacity));
    api->easy_setopt(h, CURLOPT_WRITEFUNCTION, &onData);
    api->easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    api->easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
    api->easy_setopt(h, CURLOPT_HEADERDATA, &sink);
    // An empty proxy text switches off the proxies that curl would otherwise take from the
    // environment, and an empty exception list the environment's no_proxy: only what the library
    // pushed counts.
    api->easy_setopt(h, CURLOPT_PROXY, proxy ? proxy->url.c_str() : "");
    api->easy_setopt(h, CURLOPT_NOPROXY, "");
    if (proxy) {
      if (!proxy->user.empty()) api->easy_setopt(h, CURLOPT_PROXYUSERNAME, proxy->user.c_str());
      if (!proxy->password.empty()) api->easy_setopt(h, CURLOPT_PROXYPASSWORD, proxy->password.c_str());
      api->easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
      if (!proxy->userAgent.empty()) api->easy_setopt(h, CURLOPT_USERAGENT, proxy->userAgent.c_str());
    }
    SlistPtr headers(nullptr, SlistDeleter{api});
    const auto addHeader = [&headers, api](const std::string& line) {
      curl_slist* grown = api->slist_append(headers.get(), line.c_str());
      if (grown) {
        headers.release();
        headers.reset(grown);
      }
    };
    if (!request.accept.empty()) addHeader("Accept: " + request.accept);
    if (request.post) {
      if (!request.contentType.empty()) addHeader("Content-Type: " + request.contentType);
      addHeader("Expect:");
      api->easy_setopt(h, CURLOPT_POST, 1L);
      api->easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
      api->easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else {
      api->easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    if (headers) api->easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    std::string user;
    if (request.credentials && currentOrigin && *currentOrigin == *first) {
      user = request.credentials->domain.empty()
                 ? request.credentials->user
                 : request.credentials->domain + "\\" + request.credentials->user;
      api->easy_setopt(h, CURLOPT_USERNAME, user.c_str());
      api->easy_setopt(h, CURLOPT_PASSWORD, request.credentials->password.c_str());
      // Sent only when the server asks for them, in the strongest scheme it offers.
      api->easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
    }

    const CURLcode rc = api->easy_perform(h);
    long status = 0;
    api->easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    response.status = status;
    if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
      return fail(HttpOutcome::TooLarge,
                  "the answer is longer than " + std::to_string(request.capacity) + " bytes");
    if (sink.headersTooLong)
      return fail(HttpOutcome::Transport, "the answer's header lines are longer than " +
                                              std::to_string(kMaxHttpHeaderBytes) + " bytes");
    if (rc != CURLE_OK)
      return fail(HttpOutcome::Transport, transferFailure(*api, h, rc, sink, proxy, timeoutMs));
    if (isRedirect(status) && request.followRedirects) {
      char* location = nullptr;
      api->easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
      if (!location)
        return fail(HttpOutcome::Status, "HTTP status " + std::to_string(status) + " without a Location");
      const std::string next(location);
      const std::optional<HttpOrigin> nextOrigin = httpOrigin(next);
      const bool keepsMethod = status == 307 || status == 308;
      const std::string target = " to " + httpAddressForLog(next);
      if (!nextOrigin)
        return fail(HttpOutcome::RedirectRefused,
                    "refused a redirect" + target + ", not an http or https address");
      if (nextOrigin->scheme != first->scheme)
        return fail(HttpOutcome::RedirectRefused, "refused a redirect" + target + ", another scheme");
      if (redirects + 1 > kMaxHttpRedirects)
        return fail(HttpOutcome::RedirectRefused,
                    "refused a redirect" + target + ", more than " + std::to_string(kMaxHttpRedirects));
      if (request.post && !keepsMethod)
        return fail(HttpOutcome::RedirectRefused, "refused a redirect" + target + " of status " +
                                                      std::to_string(status) +
                                                      ", which a POST does not follow");
      current = next;
      currentOrigin = nextOrigin;
      continue;
    }
    if (status != 200) return fail(HttpOutcome::Status, statusFailure(status, proxy, false));
    response.outcome = HttpOutcome::Ok;
    response.body.swap(sink.body);
    return response;
  }
}

void setCurlLibraryForTesting(const std::string& library) { curlLibrary().setLibraryForTesting(library); }

}  // namespace vesk
