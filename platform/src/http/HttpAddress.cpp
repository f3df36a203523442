#include "http/HttpAddress.h"

#include "http/CurlLibrary.h"

#include <algorithm>
#include <cctype>
#include <memory>

namespace vesk {
namespace {

struct CurlUrlDeleter {
  const CurlApi* api;
  void operator()(CURLU* u) const noexcept { api->url_cleanup(u); }
};
using CurlUrlPtr = std::unique_ptr<CURLU, CurlUrlDeleter>;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::optional<std::string> urlPart(const CurlApi& api, CURLU* url, CURLUPart part, unsigned int flags) {
  char* text = nullptr;
  if (api.url_get(url, part, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  std::string out(text);
  api.free(text);
  return out;
}

}  // namespace

std::optional<HttpOrigin> httpOrigin(const std::string& url) {
  // Spaces and control characters have no place in an address; curl would pass some of them on
  // into the request line.
  for (unsigned char c : url)
    if (c <= 0x20 || c >= 0x7F) return std::nullopt;
  // curl reads "http:/host" and "http:///host" as addresses of host; we take only the plain form.
  const size_t mark = url.find("://");
  if (mark == std::string::npos || mark + 3 >= url.size() || url[mark + 3] == '/') return std::nullopt;
  const CurlApi* api = curl();
  if (!api) return std::nullopt;
  CurlUrlPtr parsed(api->url(), CurlUrlDeleter{api});
  if (!parsed || api->url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  const std::optional<std::string> scheme = urlPart(*api, parsed.get(), CURLUPART_SCHEME, 0);
  const std::optional<std::string> host = urlPart(*api, parsed.get(), CURLUPART_HOST, 0);
  const std::optional<std::string> port = urlPart(*api, parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port || host->empty()) return std::nullopt;
  HttpOrigin origin{lower(*scheme), lower(*host), 0};
  if (origin.scheme != "http" && origin.scheme != "https") return std::nullopt;
  try {
    origin.port = std::stol(*port);
  } catch (...) {
    return std::nullopt;
  }
  return origin;
}

bool httpHasUserInfo(const std::string& url) {
  const CurlApi* api = curl();
  if (!api) return false;
  CurlUrlPtr parsed(api->url(), CurlUrlDeleter{api});
  if (!parsed || api->url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME) != CURLUE_OK)
    return false;
  return urlPart(*api, parsed.get(), CURLUPART_USER, 0).has_value();
}

}  // namespace vesk
