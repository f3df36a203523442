#include "http/HttpAddress.h"

#include "common/AsciiCase.h"
#include "common/Utf8.h"
#include "http/CurlLibrary.h"

#include <algorithm>
#include <memory>

namespace vesk {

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
  HttpOrigin origin{lowerAscii(*scheme), lowerAscii(*host), 0};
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

std::string httpAddressForLog(const std::string& url) {
  const std::string text = repairUtf8(url);
  std::string clean;
  clean.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) continue;
    // U+0080 .. U+009F, the C1 controls, are C2 80 .. C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      ++i;
      continue;
    }
    clean += static_cast<char>(c);
  }
  const size_t scheme = clean.find("://");
  const size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t hostEnd = std::min(clean.find_first_of("/?#", hostStart), clean.size());
  const size_t at = clean.rfind('@', hostEnd == 0 ? 0 : hostEnd - 1);
  if (at != std::string::npos && at >= hostStart)
    clean = clean.substr(0, hostStart) + "***" + clean.substr(at);
  constexpr size_t kMaxShown = 1024;
  if (clean.size() > kMaxShown) {
    size_t cut = kMaxShown;
    // Not inside a character: its continuation bytes are 10xxxxxx.
    while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80) --cut;
    clean = clean.substr(0, cut) + "...";
  }
  return clean;
}

}  // namespace vesk
