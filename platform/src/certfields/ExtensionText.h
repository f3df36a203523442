#ifndef VESK_CERTFIELDS_EXTENSIONTEXT_H
#define VESK_CERTFIELDS_EXTENSIONTEXT_H

// The value texts of certificate and attribute-certificate extensions (forms in
// vesk/certfields.h).

#include <openssl/x509.h>

#include <optional>
#include <string>
#include <string_view>

namespace vesk {

// Longest address text (CRL distribution points, authority information access): readers hold
// positions in these texts as 16-bit signed numbers.
constexpr size_t kMaxAddressTextLength = 32767;

// An address from a certificate made safe for the address texts: bytes outside "!".."~" and the
// marks "URI", "]", "}" and "cRLIssuer" are percent-encoded; the brackets around an IPv6 host
// are kept.
std::string encodeAddress(std::string_view address);

// The value text of one extension.
std::optional<std::string> extensionValueText(const X509_EXTENSION* ext);

}  // namespace vesk

#endif
