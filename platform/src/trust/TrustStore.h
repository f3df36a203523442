#ifndef VESK_TRUST_TRUSTSTORE_H
#define VESK_TRUST_TRUSTSTORE_H

// Trusted stores: the certificates a chain may take its issuers and its anchor from (the rules are
// written in vesk/chain.h). Chains, CRL signature checks and OCSP CertIDs all find issuers here.
//
// A store is an immutable snapshot, shared through TrustStorePtr; several threads may read one at
// once. A certificate handed out by a store (TrustedX509) keeps its whole snapshot alive, so a
// caller may hold it across a reload of the folder. Callers must not change such a certificate.
//
// A snapshot keeps each certificate's DER and indexes it by subject name and subject key
// identifier, read from the DER without decoding the public key; a certificate is parsed the
// first time a lookup or a caller needs it (OpenSSL 3 spends most of a certificate's parse on its
// key). So a folder of 10^4 certificates loads in a fraction of a second, and a lookup parses
// only the few certificates whose name and key identifier fit.
//
// Usage:
//   const vesk::TrustStorePtr store = vesk::directoryTrustStore(caPath);  // the ssl family
//   const vesk::TrustStorePtr store = vesk::keyStoreTrustStore();         // the plain family
//                                   (keystore/KeyStoreTrust.h)
//   if (vesk::TrustedX509 issuer = store->findIssuer(cert)) ... X509_get0_pubkey(issuer.get()) ...
//   if (!store->limitNote().empty()) ... the folder was not read whole ...

#include "common/DerOf.h"
#include "common/OsslPtr.h"
#include "common/Sha256.h"

#include <openssl/x509.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vesk {

// A certificate of a store, alive as long as this pointer (and the store) is held.
using TrustedX509 = std::shared_ptr<X509>;

class TrustStore;
using TrustStorePtr = std::shared_ptr<const TrustStore>;

class TrustStore : public std::enable_shared_from_this<TrustStore> {
 public:
  // A store of these certificates, in this order; duplicates (equal DER) are kept once.
  static TrustStorePtr fromCertificates(std::vector<X509Ptr> certificates);
  // A store of these DER certificates, in this order, parsed when first needed; duplicates are
  // kept once. `limitNote` says what a folder's load left out at a limit (see limitNote()).
  static TrustStorePtr fromDer(std::vector<std::string> certificates, std::string limitNote = {});
  // The store without certificates.
  static TrustStorePtr empty();

  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;

  size_t size() const { return m_entries.size(); }
  // Certificate `index` in store order (0 .. size()-1); null as well for bytes that do not parse
  // as a certificate.
  TrustedX509 at(size_t index) const;

  // Every store certificate whose subject and key identifiers make it a possible issuer of
  // `cert`, in store order.
  std::vector<TrustedX509> issuerCandidates(X509* cert) const;
  // The issuer of `cert` by the rules of vesk/chain.h; null when `cert` is self-signed or no
  // candidate exists. The answer is remembered with this snapshot, keyed by the SHA-256 of the
  // certificate's DER; a new snapshot of the folder searches again.
  TrustedX509 findIssuer(X509* cert) const;
  // Whether this snapshot answered findIssuer for a certificate of exactly these bytes before;
  // if so, `issuerDer` is the DER of that issuer (owned by the snapshot), or null for none. Asks
  // no parser: a repeated lookup costs one digest of the bytes.
  bool rememberedIssuer(const unsigned char* der, size_t len, const std::string*& issuerDer) const;
  // `cert` is in this store byte for byte.
  bool contains(X509* cert) const;
  // The store's own object with the bytes of `cert`; null when the store does not hold it.
  TrustedX509 own(X509* cert) const;
  // `cert` is in this store and is self-signed.
  bool isAnchor(X509* cert) const;
  // Every store certificate whose subject is `name`, in store order.
  std::vector<TrustedX509> withSubject(const X509_NAME* name) const;
  // An OpenSSL store whose trusted certificates are this snapshot's, for callers that verify with
  // X509_verify_cert: OpenSSL's path building asks the snapshot's index for each issuer (and for
  // the certificates of a name), so a store costs what its lookups cost, not one insertion per
  // certificate, which OpenSSL 3 makes quadratic (10^4 certificates: half a minute). Certificates
  // added to the store itself count too. The store keeps the snapshot alive; null when OpenSSL
  // fails.
  X509StorePtr openSslStore() const;

  // Empty when the store holds every certificate of its folder; otherwise a text in English that
  // names the limit reached and the folder (or file) left unread, for the caller's user.
  const std::string& limitNote() const { return m_limitNote; }

 private:
  struct Entry {
    std::string der;
    size_t index = 0;
    unsigned long subjectHash = 0;  // X509_NAME_hash_ex of the subject
    // Parsed once, by the first reader that needs it. x509 stays null for bytes that do not parse
    // or whose parse would not encode to these very bytes.
    mutable std::once_flag parseOnce;
    mutable X509Ptr x509;
    mutable bool anchor = false;
  };
  TrustStore() = default;
  void add(std::string der, unsigned long subjectHash, std::optional<std::string> keyId);
  X509* parsed(const Entry& entry) const;
  TrustedX509 share(const Entry& entry) const;
  const Entry* find(X509* cert) const;
  size_t indexOf(const std::string& issuerDer) const;
  TrustedX509 searchIssuer(X509* cert, const std::string& der) const;

  struct DigestHash {
    size_t operator()(const Sha256Digest& d) const {
      size_t h;
      std::memcpy(&h, d.data(), sizeof h);
      return h;
    }
  };
  static constexpr size_t kNoIssuer = static_cast<size_t>(-1);
  static constexpr size_t kIssuerMemoCapacity = 4096;

  // Entries never move once added: the maps below point into their DER.
  std::vector<std::unique_ptr<Entry>> m_entries;
  std::unordered_multimap<unsigned long, size_t> m_bySubject;  // subject name hash -> index
  // Entries by subject key identifier, and the entries without one by subject name hash: a
  // certificate naming its issuer's key can only have been issued by one of the first with that
  // key identifier or one of the second with that name (OpenSSL's issuer check).
  std::unordered_multimap<std::string, size_t> m_byKeyId;
  std::unordered_multimap<unsigned long, size_t> m_withoutKeyId;
  std::unordered_map<std::string_view, size_t> m_byDer;
  std::string m_limitNote;
  // The store's own objects, which walks up a chain hand back in: found without encoding them.
  // Filled as entries are parsed.
  mutable std::mutex m_pointerMutex;
  mutable std::unordered_map<const X509*, size_t> m_byPointer;
  // findIssuer's answers: certificate digest -> index of its issuer, or kNoIssuer; for the
  // store's own certificates by index (kNotSearched until asked).
  static constexpr size_t kNotSearched = static_cast<size_t>(-2);
  mutable std::mutex m_memoMutex;
  mutable std::unordered_map<Sha256Digest, size_t, DigestHash> m_issuerMemo;
  mutable std::vector<size_t> m_entryIssuer;
};

// The certificate is self-signed: its subject equals its issuer, its key identifiers agree with
// itself and its signature verifies with its own key. A self-issued certificate of a key
// rollover (equal names, signed by the CA's other key) is not.
bool isSelfSigned(X509* cert);

// How often a folder store looks at every file of its folder. In between, a call looks only at
// the folder's own entry (modification and change time, inode, device), which a file added,
// removed or renamed changes at once; a file rewritten in place is seen within this interval.
constexpr std::chrono::milliseconds kFolderRecheckInterval{1000};

// The store of a folder: see vesk/chain.h for which files count. Loaded once per path and loaded
// anew when the folder's listing or a file's size, times or inode changed (seen as described at
// kFolderRecheckInterval). An empty path, or one that is no readable folder, gives the empty
// store. Never null.
TrustStorePtr directoryTrustStore(std::string_view path);

// Forgets every folder store loaded by directoryTrustStore; the next call loads the folder again.
// Snapshots already handed out stay alive with their holders.
void dropDirectoryTrustStores();

// The store of a folder whose owner decides which of its files are certificate files (the key
// store's ca/ folder): only the files whose names `counts` accepts. Cached like
// directoryTrustStore. An empty path gives the empty store. Never null.
TrustStorePtr listedFolderTrustStore(const std::string& path,
                                     const std::function<bool(const std::string&)>& counts);

// Limits of a folder store. A folder is read in file-name order; a file larger than
// kTrustFileMaxBytes is left out, and reading stops at the file that would pass one of the other
// limits. Whatever is left out is named in the snapshot's limitNote(). Real stores stay far below
// them: the largest public root bundles hold a few hundred certificates, a certificate with ten
// thousand extensions is about 1 MiB.
constexpr size_t kTrustFileMaxBytes = size_t{16} << 20;
constexpr size_t kTrustStoreMaxFiles = 100000;
constexpr size_t kTrustStoreMaxCertificates = 100000;
constexpr size_t kTrustStoreMaxBytes = size_t{256} << 20;

}  // namespace vesk

#endif
