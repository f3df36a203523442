#ifndef VESK_HTTP_CURLLIBRARY_H
#define VESK_HTTP_CURLLIBRARY_H

// libcurl and what it pulls in (LDAP, Kerberos, SSH, ...) were a third of the shared objects a
// host process loaded at start-up, yet most processes never fetch anything: it is opened on the
// first request instead (common/LazyLibrary.h). Its header still gives the types and constants.

#include "common/LazyLibrary.h"

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace vesk {

struct CurlApi {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_free) free;
};

LazyLibrary<CurlApi>& curlLibrary();
// libcurl's functions, opened on the first call; null, with the reason in *error when given, when
// it cannot be opened.
const CurlApi* curl(std::string* error = nullptr);

// A parsed address of libcurl's URL API, and one of its parts; nothing when it has none.
struct CurlUrlDeleter {
  const CurlApi* api;
  void operator()(CURLU* u) const noexcept { api->url_cleanup(u); }
};
using CurlUrlPtr = std::unique_ptr<CURLU, CurlUrlDeleter>;
std::optional<std::string> urlPart(const CurlApi& api, CURLU* url, CURLUPart part, unsigned int flags);

}  // namespace vesk

#endif
