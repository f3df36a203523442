/*
 * Loads libcurl on first use, binds the functions the HTTP code calls into one CurlApi, and
 * initialises libcurl once. urlPart copies one part of a parsed address into a std::string.
 */
#include "http/CurlLibrary.h"

namespace vesk {
namespace {

bool bindCurl(void* h, CurlApi& api, std::string& error) {
  // clang-format off
  bool ok = resolveSymbols(h, error,
      "curl_global_init", api.global_init,
      "curl_easy_init", api.easy_init,
      "curl_easy_cleanup", api.easy_cleanup,
      "curl_easy_setopt", api.easy_setopt,
      "curl_easy_perform", api.easy_perform,
      "curl_easy_getinfo", api.easy_getinfo,
      "curl_easy_strerror", api.easy_strerror,
      "curl_slist_append", api.slist_append,
      "curl_slist_free_all", api.slist_free_all,
      "curl_url", api.url,
      "curl_url_cleanup", api.url_cleanup,
      "curl_url_set", api.url_set,
      "curl_url_get", api.url_get,
      "curl_free", api.free);
  // clang-format on
  if (ok && api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    // Binding reports failure when global initialisation fails, even though every symbol resolved.
    error = "curl_global_init failed";
    ok = false;
  }
  return ok;
}

}  // namespace

LazyLibrary<CurlApi>& curlLibrary() {
  // Never destroyed: requests may still run while the process exits.
  static auto* library = new LazyLibrary<CurlApi>("libcurl.so.4", &bindCurl);
  return *library;
}

const CurlApi* curl(std::string* error) { return curlLibrary().get(error); }

std::optional<std::string> urlPart(const CurlApi& api, CURLU* url, CURLUPart part, unsigned int flags) {
  char* text = nullptr;
  // A failed lookup and a null text both give nothing. The copy is taken before curl_free releases
  // curl's buffer.
  if (api.url_get(url, part, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  std::string out(text);
  api.free(text);
  return out;
}

}  // namespace vesk
