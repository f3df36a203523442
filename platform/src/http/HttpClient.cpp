#include "http/HttpClient.h"

#include "common/ProcessSettings.h"
#include "http/CurlLibrary.h"
#include "http/HttpAddress.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>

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

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

HttpResponse httpFetch(const HttpRequest& request) {
  HttpResponse response;
  // Without libcurl no request can go out: a transport failure, whatever the address.
  const CurlApi* api = curl(&response.error);
  if (!api) {
    response.outcome = HttpOutcome::Transport;
    return response;
  }
  const std::optional<HttpOrigin> first = httpOrigin(request.url);
  if (!first) {
    response.outcome = HttpOutcome::BadAddress;
    return response;
  }
  const HttpRoute route = httpRoute(request.family);
  if (route.refused) {
    response.outcome = HttpOutcome::Transport;
    return response;
  }
  const std::optional<HttpProxy>& proxy = route.proxy;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(route.timeoutMs);

  std::string current = request.url;
  std::optional<HttpOrigin> currentOrigin = first;
  for (int redirects = 0;; ++redirects) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) {
      response.outcome = HttpOutcome::Transport;
      return response;
    }
    CurlPtr handle(api->easy_init(), CurlDeleter{api});
    if (!handle) {
      response.outcome = HttpOutcome::Transport;
      return response;
    }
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
    api->easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.capacity));
    api->easy_setopt(h, CURLOPT_WRITEFUNCTION, &onData);
    api->easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    // An empty proxy text switches off the proxies that curl would otherwise take from the
    // environment: only what the library pushed counts.
    api->easy_setopt(h, CURLOPT_PROXY, proxy ? proxy->url.c_str() : "");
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
    if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
      response.outcome = HttpOutcome::TooLarge;
      return response;
    }
    if (rc != CURLE_OK) {
      response.outcome = HttpOutcome::Transport;
      return response;
    }
    if (isRedirect(status)) {
      char* location = nullptr;
      api->easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
      if (!location) {
        response.outcome = HttpOutcome::Status;
        return response;
      }
      const std::string next(location);
      const std::optional<HttpOrigin> nextOrigin = httpOrigin(next);
      const bool keepsMethod = status == 307 || status == 308;
      if (redirects + 1 > kMaxHttpRedirects || !nextOrigin || nextOrigin->scheme != first->scheme ||
          (request.post && !keepsMethod)) {
        response.outcome = HttpOutcome::RedirectRefused;
        return response;
      }
      current = next;
      currentOrigin = nextOrigin;
      continue;
    }
    if (status != 200) {
      response.outcome = HttpOutcome::Status;
      return response;
    }
    response.outcome = HttpOutcome::Ok;
    response.body.swap(sink.body);
    return response;
  }
}

void setCurlLibraryForTesting(const std::string& library) { curlLibrary().setLibraryForTesting(library); }

}  // namespace vesk
