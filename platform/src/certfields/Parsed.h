#ifndef VESK_CERTFIELDS_PARSED_H
#define VESK_CERTFIELDS_PARSED_H

// Parsed forms of the DER that the CERT_ functions are given, each from a bounded cache keyed by
// the SHA-256 of the bytes (common/ParsedCache.h). Parsed objects are only read after parsing,
// so several threads may share one.

#include "certfields/AttributeCertAsn1.h"
#include "common/OsslPtr.h"
#include "common/ParsedCache.h"

#include <memory>
#include <optional>
#include <string>

namespace vesk {

struct ParsedCertificate {
  X509Ptr x509;
};

struct ParsedAttributeCert {
  OsslPtr<VESK_AC, VESK_AC_free> ac;
};

// A signer or recipient record reduced to what it names.
struct ParsedRecord {
  std::optional<std::string> issuer;  // DN text; nothing for a key-identifier record
  std::optional<std::string> serial;
};

// Entries per cache: enough for the chains and signature lists a verification walks, small
// enough to stay a few megabytes.
constexpr size_t kParsedCacheCapacity = 256;

std::shared_ptr<const ParsedCertificate> parsedCertificate(const unsigned char* der, int len);
std::shared_ptr<const ParsedAttributeCert> parsedAttributeCert(const unsigned char* der, int len);
std::shared_ptr<const ParsedRecord> parsedRecord(const unsigned char* der, int len);

// The certificate cache itself, for tests that check reuse and bounds.
ParsedCache<ParsedCertificate>& certificateCache();

}  // namespace vesk

#endif
