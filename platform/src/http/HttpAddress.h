#ifndef VESK_HTTP_HTTPADDRESS_H
#define VESK_HTTP_HTTPADDRESS_H

// What the platform reads of an http or https address, with libcurl's parser: the origin the HTTP
// client sends credentials to and follows redirects within, and the addresses the process-wide
// settings take for proxies and timestamp servers; and an address as the logs show it.

#include <optional>
#include <string>

namespace vesk {

// The scheme (lower case), host (lower case) and port of an http or https address; nothing for
// any other address.
struct HttpOrigin {
  std::string scheme;
  std::string host;
  long port = 0;
  bool operator==(const HttpOrigin& o) const {
    return scheme == o.scheme && host == o.host && port == o.port;
  }
};
std::optional<HttpOrigin> httpOrigin(const std::string& url);
// The address (with or without a scheme) names a user ("user[:password]@host").
bool httpHasUserInfo(const std::string& url);
// An address as a log line or a failure's text may show it: valid UTF-8 without control
// characters, user information before the host replaced by "***" (it may hold a password), cut
// after 1,024 bytes.
std::string httpAddressForLog(const std::string& url);

}  // namespace vesk

#endif
