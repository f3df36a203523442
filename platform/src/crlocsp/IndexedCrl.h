#ifndef VESK_CRLOCSP_INDEXEDCRL_H
#define VESK_CRLOCSP_INDEXEDCRL_H

// A CRL walked once: its issuer, update window and extensions decoded, its entries left in the DER
// and found through a compact index of their serial numbers. OpenSSL's d2i_X509_CRL decodes every
// entry into objects of its own (some 200 bytes and several allocations an entry, and the
// revocation list sorted on the first lookup); a CRL of a large CA holds millions of entries, of
// which a check needs one. Here an entry costs 8 bytes of index beside its DER, the walk checks
// what the rules need of every entry once (which entry extensions it carries), and the one entry
// a certificate finds is decoded by OpenSSL when asked for.
//
// The signature is verified by OpenSSL over the bytes of tbsCertList as they stand in the DER
// (the AlgorithmIdentifier inside them must equal the outer one, as X509_CRL_verify requires),
// once per issuer key; the answer is remembered with the CRL.
//
// Objects are immutable after the walk but for that memo and the digest of the DER, which are
// guarded: several threads may use one at once. Hold them as std::shared_ptr<const IndexedCrl>.

#include "common/OsslPtr.h"
#include "common/Sha256.h"

#include <vesk/platform.h>

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

using X509NamePtr = OsslPtr<X509_NAME, X509_NAME_free>;
using X509AlgorPtr = OsslPtr<X509_ALGOR, X509_ALGOR_free>;
using X509RevokedPtr = OsslPtr<X509_REVOKED, X509_REVOKED_free>;
inline void x509ExtensionStackFree(STACK_OF(X509_EXTENSION) * s) noexcept {
  sk_X509_EXTENSION_pop_free(s, X509_EXTENSION_free);
}
using X509ExtensionsPtr = OsslPtr<STACK_OF(X509_EXTENSION), x509ExtensionStackFree>;

// The DER SubjectPublicKeyInfo of a certificate as it holds it; empty for null. The encoding of
// the parsed EVP_PKEY would name the key as well, but OpenSSL 3 makes it through a search of its
// providers' encoders, a few hundred times the cost of this copy (over 0.1 ms a key).
std::string publicKeyInfoOf(X509* cert);

class IndexedCrl;
using IndexedCrlPtr = std::shared_ptr<const IndexedCrl>;

// How much of a file is read to learn whose CRL it holds, when the file is too large to read.
constexpr size_t kCrlHeadBytes = 64 * 1024;

class IndexedCrl {
 public:
  // The CRL whose DER fills `der` exactly; null when the bytes are not one CertificateList (a
  // structure that OpenSSL's parser would refuse too: a malformed entry, a serial number with
  // superfluous leading octets, a malformed object identifier, an unknown version, trailing
  // bytes), or are 4 GiB or more. Revocation dates must have the form RFC 5280 prescribes.
  static IndexedCrlPtr fromDer(std::string der);
  // Every CRL of a file's bytes: the DER CRL filling them, or each "X509 CRL" block of a PEM text
  // that walks (other blocks, and encrypted ones, are passed over).
  static std::vector<IndexedCrlPtr> allFromBytes(const unsigned char* data, size_t len);
  // The same for a file's bytes, which a DER CRL takes over without a copy (`bytes` is then
  // left empty); anything else leaves them as they were.
  static std::vector<IndexedCrlPtr> allFromFile(std::string& bytes);

  // What the head of a CRL too large to be read says: the issuer of a DER CRL, or of the first
  // "X509 CRL" block of a PEM text, from the first bytes of the file. Null when they do not tell.
  static X509NamePtr issuerFromHead(const unsigned char* head, size_t len);
  // What the first kCrlHeadBytes of the regular file at `path` say (files/RegularFile.h opens
  // it), for the folder readers that meet a file too large to read: the issuer as issuerFromHead
  // finds it, and whether the file begins as a CRL (DER, or PEM whose first block is a CRL).
  // *status, when given, receives the status of the file read; it is left as it was when none was.
  struct FileHead {
    X509NamePtr issuer;
    bool beginsAsCrl = false;
  };
  static FileHead headOfFile(const std::string& path, struct stat* status = nullptr);

  IndexedCrl(const IndexedCrl&) = delete;
  IndexedCrl& operator=(const IndexedCrl&) = delete;
  ~IndexedCrl();

  const std::string& der() const { return m_der; }
  X509_NAME* issuer() const { return m_issuer.get(); }
  // VESK_TIME_ABSENT when the time does not convert.
  vesk_time thisUpdate() const { return m_thisUpdate; }
  bool hasNextUpdate() const { return m_hasNextUpdate; }
  vesk_time nextUpdate() const { return m_nextUpdate; }
  // The crlExtensions; empty when there are none.
  const STACK_OF(X509_EXTENSION) * extensions() const { return m_extensions.get(); }
  // No entry carries a certificate issuer extension (an indirect CRL) or a critical extension
  // other than a reason code or an invalidity date.
  bool entriesUsable() const { return m_entriesUsable; }
  size_t entryCount() const { return m_index.size(); }

  // The entry that lists `serial`, decoded (the first one in list order, should several list
  // it); null when none does. *removeFromCrl tells whether its reason code is removeFromCRL,
  // which only a delta CRL may say and counts as not listed.
  X509RevokedPtr entryFor(const ASN1_INTEGER* serial, bool* removeFromCrl = nullptr) const;

  // The signature verifies with `key`, whose DER SubjectPublicKeyInfo is `keyInfo` (as its
  // certificate holds it: publicKeyInfoOf), which names the key in the memo. Verified once per
  // key; later calls answer from memory.
  bool verifiesWith(EVP_PKEY* key, const std::string& keyInfo) const;

  // Signature verifications made so far, for tests that count them.
  static size_t verificationsMade();

  // The SHA-256 of the DER: the CRL's identity towards callers that keep its bytes (the CRL
  // store's CRL_getCRLId). Computed on the first call, which is the only one that reads the
  // DER; nothing when OpenSSL fails.
  const std::optional<Sha256Digest>& digest() const;

 private:
  IndexedCrl() = default;
  bool walk();
  bool walkEntries(const unsigned char* begin, const unsigned char* end);
  bool checkSignature(EVP_PKEY* key) const;

  std::string m_der;
  size_t m_tbsOffset = 0, m_tbsLength = 0;
  X509AlgorPtr m_innerAlgorithm;  // the AlgorithmIdentifier inside tbsCertList
  X509AlgorPtr m_algorithm;       // the outer signatureAlgorithm
  OsslPtr<ASN1_BIT_STRING, ASN1_BIT_STRING_free> m_signature;
  X509NamePtr m_issuer;
  vesk_time m_thisUpdate = VESK_TIME_ABSENT;
  bool m_hasNextUpdate = false;
  vesk_time m_nextUpdate = VESK_TIME_ABSENT;
  X509ExtensionsPtr m_extensions;
  bool m_entriesUsable = true;
  // One word an entry: the hash of its serial number above, its offset in the DER below; sorted,
  // so the entries of one hash lie together in list order.
  std::vector<uint64_t> m_index;

  mutable std::mutex m_memoMutex;
  mutable std::vector<std::pair<std::string, bool>> m_verified;  // public key DER -> verifies

  mutable std::once_flag m_digestOnce;
  mutable std::optional<Sha256Digest> m_digest;
};

}  // namespace vesk

#endif
