#include "common/TrustStore.h"

#include "common/CertificateBytes.h"
#include "common/ProcessSettings.h"
#include "common/RegularFile.h"
#include "common/Sha256.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <list>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

namespace vesk {

// ---------------------------------------------------------------------------------------------
// Certificates

bool isSelfSigned(X509* cert) {
  const bool selfSigned = cert && X509_self_signed(cert, 1) == 1;
  ERR_clear_error();
  return selfSigned;
}

TrustStorePtr TrustStore::empty() {
  static const TrustStorePtr none = fromCertificates({});
  return none;
}

TrustStorePtr TrustStore::fromCertificates(std::vector<X509Ptr> certificates) {
  std::shared_ptr<TrustStore> store(new TrustStore());
  for (X509Ptr& x509 : certificates) {
    if (!x509) continue;
    std::string der = derOf(x509.get());
    if (der.empty() || store->m_byDer.count(der)) continue;
    // Fills OpenSSL's lazily computed extension data now, while the object is private to this
    // thread; afterwards readers only read it.
    X509_check_purpose(x509.get(), -1, 0);
    Entry entry;
    entry.anchor = isSelfSigned(x509.get());
    const size_t index = store->m_entries.size();
    store->m_bySubject.emplace(
        X509_NAME_hash_ex(X509_get_subject_name(x509.get()), nullptr, nullptr, nullptr), index);
    store->m_byDer.emplace(der, index);
    store->m_byPointer.emplace(x509.get(), index);
    entry.der = std::move(der);
    entry.x509 = std::move(x509);
    store->m_entries.push_back(std::move(entry));
  }
  store->m_entryIssuer.assign(store->m_entries.size(), kNotSearched);
  return store;
}

TrustedX509 TrustStore::share(const Entry& entry) const {
  // The aliasing constructor: the certificate lives as long as its snapshot.
  return TrustedX509(shared_from_this(), entry.x509.get());
}

TrustedX509 TrustStore::at(size_t index) const {
  if (index >= m_entries.size()) return nullptr;
  return share(m_entries[index]);
}

const TrustStore::Entry* TrustStore::find(X509* cert) const {
  if (!cert) return nullptr;
  const auto own = m_byPointer.find(cert);
  if (own != m_byPointer.end()) return &m_entries[own->second];
  const auto it = m_byDer.find(derOf(cert));
  return it == m_byDer.end() ? nullptr : &m_entries[it->second];
}

bool TrustStore::contains(X509* cert) const { return find(cert) != nullptr; }

TrustedX509 TrustStore::own(X509* cert) const {
  const Entry* entry = find(cert);
  return entry ? share(*entry) : nullptr;
}

bool TrustStore::isAnchor(X509* cert) const {
  const Entry* entry = find(cert);
  return entry && entry->anchor;
}

std::vector<TrustedX509> TrustStore::issuerCandidates(X509* cert) const {
  std::vector<TrustedX509> candidates;
  if (!cert) return candidates;
  const unsigned long hash = X509_NAME_hash_ex(X509_get_issuer_name(cert), nullptr, nullptr, nullptr);
  std::vector<size_t> indexes;
  const auto range = m_bySubject.equal_range(hash);
  for (auto it = range.first; it != range.second; ++it) indexes.push_back(it->second);
  std::sort(indexes.begin(), indexes.end());
  for (const size_t index : indexes) {
    X509* candidate = m_entries[index].x509.get();
    // Names (the hash may collide), authority key identifier, key type and keyCertSign.
    if (X509_check_issued(candidate, cert) == X509_V_OK) candidates.push_back(share(m_entries[index]));
  }
  ERR_clear_error();
  return candidates;
}

size_t TrustStore::indexOf(const std::string& issuerDer) const {
  const auto it = m_byDer.find(issuerDer);
  return it == m_byDer.end() ? kNoIssuer : it->second;
}

TrustedX509 TrustStore::findIssuer(X509* cert) const {
  if (!cert) return nullptr;
  // A certificate of this store (a walk up a chain hands them back in) is answered by its index.
  const auto own = m_byPointer.find(cert);
  if (own != m_byPointer.end()) {
    const Entry& entry = m_entries[own->second];
    {
      std::lock_guard<std::mutex> lock(m_memoMutex);
      const size_t known = m_entryIssuer[own->second];
      if (known != kNotSearched) return known == kNoIssuer ? nullptr : share(m_entries[known]);
    }
    TrustedX509 issuer = searchIssuer(cert, entry.der);
    const size_t index = issuer ? indexOf(derOf(issuer.get())) : kNoIssuer;
    std::lock_guard<std::mutex> lock(m_memoMutex);
    m_entryIssuer[own->second] = index;
    return issuer;
  }
  const std::string der = derOf(cert);
  const std::optional<Sha256Digest> key =
      sha256(reinterpret_cast<const unsigned char*>(der.data()), der.size());
  if (key) {
    std::lock_guard<std::mutex> lock(m_memoMutex);
    const auto it = m_issuerMemo.find(*key);
    if (it != m_issuerMemo.end()) return it->second == kNoIssuer ? nullptr : share(m_entries[it->second]);
  }
  TrustedX509 issuer = searchIssuer(cert, der);
  if (key) {
    std::lock_guard<std::mutex> lock(m_memoMutex);
    // Bounded: past the limit the answers are simply searched again.
    if (m_issuerMemo.size() >= kIssuerMemoCapacity) m_issuerMemo.clear();
    m_issuerMemo.emplace(*key, issuer ? indexOf(derOf(issuer.get())) : kNoIssuer);
  }
  return issuer;
}

bool TrustStore::rememberedIssuer(const unsigned char* der, size_t len, const std::string*& issuerDer) const {
  issuerDer = nullptr;
  const std::optional<Sha256Digest> key = sha256(der, len);
  if (!key) return false;
  std::lock_guard<std::mutex> lock(m_memoMutex);
  const auto it = m_issuerMemo.find(*key);
  if (it == m_issuerMemo.end()) return false;
  if (it->second != kNoIssuer) issuerDer = &m_entries[it->second].der;
  return true;
}

TrustedX509 TrustStore::searchIssuer(X509* cert, const std::string& der) const {
  // A store certificate's answer was found when the store was loaded.
  const auto stored = m_byDer.find(der);
  const Entry* entry = stored == m_byDer.end() ? nullptr : &m_entries[stored->second];
  if (entry ? entry->anchor : isSelfSigned(cert)) return nullptr;
  std::vector<TrustedX509> candidates = issuerCandidates(cert);
  // A certificate whose self-signature fails names itself as issuer; it is no issuer of itself.
  candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                  [cert](const TrustedX509& c) { return X509_cmp(c.get(), cert) == 0; }),
                   candidates.end());
  if (candidates.empty()) return nullptr;
  TrustedX509 verifying;
  for (const TrustedX509& candidate : candidates) {
    EVP_PKEY* key = X509_get0_pubkey(candidate.get());
    if (!key || X509_verify(cert, key) != 1) continue;
    if (isAnchor(candidate.get())) {
      verifying = candidate;
      break;
    }
    if (!verifying) verifying = candidate;
  }
  ERR_clear_error();
  return verifying ? verifying : candidates.front();
}

// ---------------------------------------------------------------------------------------------
// Folder stores

namespace {

struct FileStamp {
  std::string name;
  off_t size;
  long long modifiedSeconds;
  long modifiedNanos;
  ino_t inode;
  dev_t device;

  bool operator==(const FileStamp& o) const {
    return std::tie(name, size, modifiedSeconds, modifiedNanos, inode, device) ==
           std::tie(o.name, o.size, o.modifiedSeconds, o.modifiedNanos, o.inode, o.device);
  }
};

// What a folder looked like: its own entry and each regular file in it, in name order. Two equal
// stamps mean the folder's certificates did not change (short of a rewrite within the file
// system's time resolution keeping the size).
struct FolderStamp {
  bool readable = false;
  FileStamp folder{};
  std::vector<FileStamp> files;

  bool operator==(const FolderStamp& o) const {
    return readable == o.readable && folder == o.folder && files == o.files;
  }
};

FileStamp stampOf(const std::string& name, const struct stat& st) {
  return FileStamp{name,      st.st_size, static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                   st.st_ino, st.st_dev};
}

std::string joinPath(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// `only`, when given, names the files that count (sorted); every other file is left out.
FolderStamp stampFolder(const std::string& path, const std::vector<std::string>* only) {
  FolderStamp stamp;
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return stamp;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return stamp;
  stamp.readable = true;
  stamp.folder = stampOf(path, st);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (only && !std::binary_search(only->begin(), only->end(), name)) continue;
    struct stat fs {};
    // Links are followed: hashed CA folders name their certificates through links.
    if (::stat(joinPath(path, name).c_str(), &fs) != 0 || !S_ISREG(fs.st_mode)) continue;
    stamp.files.push_back(stampOf(name, fs));
  }
  ::closedir(dir);
  std::sort(stamp.files.begin(), stamp.files.end(),
            [](const FileStamp& a, const FileStamp& b) { return a.name < b.name; });
  if (stamp.files.size() > kTrustStoreMaxFiles) stamp.files.resize(kTrustStoreMaxFiles);
  return stamp;
}

// The certificates of one file, read as the key store reads its certificate files: one DER
// certificate filling the whole file, or every PEM certificate in it.
void certificatesOfFile(const std::string& bytes, std::vector<X509Ptr>& out) {
  for (const Der& der :
       certificatesFromBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) {
    if (out.size() >= kTrustStoreMaxCertificates) break;
    const unsigned char* p = der.data();
    X509Ptr x509(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (x509) out.push_back(std::move(x509));
  }
}

TrustStorePtr loadFolder(const std::string& path, const FolderStamp& stamp) {
  std::vector<X509Ptr> certificates;
  for (const FileStamp& file : stamp.files) {
    if (certificates.size() >= kTrustStoreMaxCertificates) break;
    if (static_cast<size_t>(file.size) > kTrustFileMaxBytes) continue;
    const std::optional<std::string> bytes =
        readRegularFile<std::string>(joinPath(path, file.name), kTrustFileMaxBytes);
    if (bytes) certificatesOfFile(*bytes, certificates);
  }
  if (certificates.size() > kTrustStoreMaxCertificates) certificates.resize(kTrustStoreMaxCertificates);
  ERR_clear_error();
  return TrustStore::fromCertificates(std::move(certificates));
}

// Folder stores by path, most recently used first. Bounded: a process asks about a handful of
// folders, and a forgotten one is simply loaded again.
class FolderStores {
 public:
  // The store of the folder as last loaded, when the folder's own entry shows no change and the
  // whole folder was stamped less than kFolderRecheckInterval ago; null otherwise. One stat, no
  // listing: adding, removing or renaming a file changes the folder's entry at once, rewriting a
  // file in place does not, which is what the interval bounds.
  TrustStorePtr recent(const std::string& path, bool filtered) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    const FileStamp folder = stampOf(path, st);
    const unsigned long generation = filtered ? 0 : caStoreGeneration();
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_stores.begin(); it != m_stores.end(); ++it) {
      if (it->path != path || it->filtered != filtered) continue;
      if (it->generation != generation || !it->settled || !(it->stamp.folder == folder) ||
          now - it->stampedAt >= kFolderRecheckInterval)
        return nullptr;
      m_stores.splice(m_stores.begin(), m_stores, it);
      return m_stores.front().store;
    }
    return nullptr;
  }

  TrustStorePtr get(const std::string& path, const std::vector<std::string>* only) {
    if (TrustStorePtr store = recent(path, only != nullptr)) return store;
    const auto stampedAt = std::chrono::steady_clock::now();
    const FolderStamp stamp = stampFolder(path, only);
    if (!stamp.readable) return TrustStore::empty();
    const bool filtered = only != nullptr;
    // A CA directory loaded before the last release of the CA stores, by whichever object of the
    // process, is loaded again.
    const unsigned long generation = filtered ? 0 : caStoreGeneration();
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (auto it = m_stores.begin(); it != m_stores.end(); ++it) {
        if (it->path != path || it->filtered != filtered || it->generation != generation ||
            !(it->stamp == stamp))
          continue;
        it->stampedAt = stampedAt;
        it->settled = settled(stamp);
        m_stores.splice(m_stores.begin(), m_stores, it);
        return m_stores.front().store;
      }
    }
    // Loaded outside the lock; two threads may load the same folder once each.
    TrustStorePtr store = loadFolder(path, stamp);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stores.remove_if([&](const Cached& c) { return c.path == path && c.filtered == filtered; });
    m_stores.push_front(Cached{path, filtered, generation, stamp, store, stampedAt, settled(stamp)});
    while (m_stores.size() > kCapacity) m_stores.pop_back();
    return store;
  }

  void dropUnfiltered() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stores.remove_if([](const Cached& c) { return !c.filtered; });
  }

 private:
  struct Cached {
    std::string path;
    bool filtered;
    unsigned long generation;
    FolderStamp stamp;
    TrustStorePtr store;
    std::chrono::steady_clock::time_point stampedAt;
    bool settled;  // see settled()
  };

  // The folder's modification time lies far enough before the stamp that a change made after the
  // stamp cannot carry the same time (file systems keep times in steps of a clock tick, some in
  // steps of seconds). Until then every call stamps the whole folder.
  static bool settled(const FolderStamp& stamp) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto modified = std::chrono::seconds(stamp.folder.modifiedSeconds) +
                          std::chrono::nanoseconds(stamp.folder.modifiedNanos);
    return now - modified >= std::chrono::seconds(2);
  }
  static constexpr size_t kCapacity = 16;
  std::mutex m_mutex;
  std::list<Cached> m_stores;
};

FolderStores& folderStores() {
  // Never destroyed: destroying it at exit could free OpenSSL objects after OpenSSL's clean-up.
  static FolderStores* const stores = new FolderStores();
  return *stores;
}

}  // namespace

TrustStorePtr directoryTrustStore(std::string_view path) {
  return folderStores().get(std::string(path), nullptr);
}

void dropDirectoryTrustStores() { folderStores().dropUnfiltered(); }

TrustStorePtr listedFolderTrustStore(const std::string& path,
                                     const std::function<std::vector<std::string>()>& listNames) {
  if (TrustStorePtr store = folderStores().recent(path, true)) return store;
  if (path.empty()) return TrustStore::empty();
  std::vector<std::string> names = listNames();
  std::sort(names.begin(), names.end());
  return folderStores().get(path, &names);
}

}  // namespace vesk
