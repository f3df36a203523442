#include "certfields/Parsed.h"

#include "common/Asn1Text.h"
#include "common/NameText.h"
#include "common/OfferedCertificates.h"
#include "common/RecentAnswers.h"

#include <openssl/x509v3.h>

#include <string>
#include <string_view>

namespace vesk {
namespace {

// The caches live until the process ends and are never destroyed: destroying them at exit could
// free OpenSSL objects after OpenSSL has cleaned itself up.
template <typename T>
ParsedCache<T>& cacheOf() {
  static ParsedCache<T>* const cache = new ParsedCache<T>(kParsedCacheCapacity);
  return *cache;
}

bool usable(const unsigned char* der, int len) { return der && len > 0; }

std::shared_ptr<const ParsedCertificate> parsedFrom(X509Ptr x509) {
  // Fills OpenSSL's lazily computed extension data now, while the object is still private to
  // this thread; afterwards it is only read.
  X509_check_purpose(x509.get(), -1, 0);
  auto parsed = std::make_shared<ParsedCertificate>();
  parsed->x509 = std::move(x509);
  return parsed;
}

std::shared_ptr<const ParsedCertificate> parseCertificate(const unsigned char* der, size_t len) {
  const unsigned char* p = der;
  X509Ptr x509(d2i_X509(nullptr, &p, static_cast<long>(len)));
  if (!x509) return nullptr;
  return parsedFrom(std::move(x509));
}

std::shared_ptr<const ParsedAttributeCert> parseAttributeCert(const unsigned char* der, size_t len) {
  const unsigned char* p = der;
  OsslPtr<VESK_AC, VESK_AC_free> ac(d2i_VESK_AC(nullptr, &p, static_cast<long>(len)));
  if (!ac) return nullptr;
  auto parsed = std::make_shared<ParsedAttributeCert>();
  parsed->ac = std::move(ac);
  return parsed;
}

std::shared_ptr<const ParsedRecord> recordFrom(const PKCS7_ISSUER_AND_SERIAL* ias) {
  auto parsed = std::make_shared<ParsedRecord>();
  parsed->issuer = nameText(ias->issuer);
  parsed->serial = integerHex(ias->serial);
  return parsed;
}

// A SignerInfo and a KeyTransRecipientInfo both begin with a version and then name the
// certificate: by IssuerAndSerialNumber (a SEQUENCE) or by subject key identifier ([0]).
// A bare IssuerAndSerialNumber begins with the issuer's Name (a SEQUENCE).
std::shared_ptr<const ParsedRecord> parseRecord(const unsigned char* der, size_t len) {
  const unsigned char* p = der;
  Asn1SequenceAnyPtr elements(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(len)));
  if (!elements || sk_ASN1_TYPE_num(elements.get()) < 2) return nullptr;
  const ASN1_TYPE* first = sk_ASN1_TYPE_value(elements.get(), 0);
  const ASN1_TYPE* second = sk_ASN1_TYPE_value(elements.get(), 1);
  const unsigned char* iasDer = nullptr;
  long iasLen = 0;
  if (first->type == V_ASN1_SEQUENCE) {
    iasDer = der;
    iasLen = static_cast<long>(len);
  } else if (first->type == V_ASN1_INTEGER) {
    if (second->type == V_ASN1_OTHER) return std::make_shared<ParsedRecord>();  // [0] key identifier
    if (second->type != V_ASN1_SEQUENCE) return nullptr;
    iasDer = ASN1_STRING_get0_data(second->value.sequence);
    iasLen = ASN1_STRING_length(second->value.sequence);
  } else {
    return nullptr;
  }
  IssuerAndSerialPtr ias(d2i_PKCS7_ISSUER_AND_SERIAL(nullptr, &iasDer, iasLen));
  if (!ias) return nullptr;
  return recordFrom(ias.get());
}

}  // namespace

ParsedCache<ParsedCertificate>& certificateCache() { return cacheOf<ParsedCertificate>(); }

std::shared_ptr<const ParsedCertificate> parsedCertificate(const unsigned char* der, int len) {
  if (!usable(der, len)) return nullptr;
  // A certificate object asks some thirty questions about the same bytes at construction, and a
  // verification builds several per signature: each thread first looks among the certificates
  // it asked about last, by their bytes, before it hashes them and takes the shared cache's lock.
  thread_local RecentAnswers<std::shared_ptr<const ParsedCertificate>> recent;
  const std::string_view bytes(reinterpret_cast<const char*>(der), static_cast<size_t>(len));
  if (const auto* known = recent.find(bytes)) return *known;
  // A certificate of the SignedData this thread parsed last enters the cache as that parse left it.
  X509Ptr offered = takeOfferedCertificate(bytes);
  auto parsed = offered ? certificateCache().get(der, static_cast<size_t>(len),
                                                 [&offered](const unsigned char*, size_t) {
                                                   return parsedFrom(std::move(offered));
                                                 })
                        : certificateCache().get(der, static_cast<size_t>(len), parseCertificate);
  recent.add(std::string(bytes), parsed);
  return parsed;
}

std::shared_ptr<const ParsedAttributeCert> parsedAttributeCert(const unsigned char* der, int len) {
  if (!usable(der, len)) return nullptr;
  return cacheOf<ParsedAttributeCert>().get(der, static_cast<size_t>(len), parseAttributeCert);
}

std::shared_ptr<const ParsedRecord> parsedRecord(const unsigned char* der, int len) {
  if (!usable(der, len)) return nullptr;
  return cacheOf<ParsedRecord>().get(der, static_cast<size_t>(len), parseRecord);
}

}  // namespace vesk
