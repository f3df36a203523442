// CERT_S_ functions: the certificate named by a signer or recipient record.

#include <vesk/certfields.h>

#include "certfields/Parsed.h"
#include "common/Guard.h"

using namespace vesk;

extern "C" {

const char* CERT_S_getSerial(const unsigned char* der, int derLen) {
  return guardedText([&]() -> std::optional<std::string> {
    const auto parsed = parsedRecord(der, derLen);
    return parsed ? parsed->serial : std::nullopt;
  });
}

const char* CERT_S_getIssuerName(const unsigned char* der, int derLen) {
  return guardedText([&]() -> std::optional<std::string> {
    const auto parsed = parsedRecord(der, derLen);
    return parsed ? parsed->issuer : std::nullopt;
  });
}

}  // extern "C"
