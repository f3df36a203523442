#include "trust/TrustStore.h"

#include "common/Der.h"
#include "common/PemBlocks.h"
#include "common/ProcessSettings.h"
#include "common/Sha256.h"
#include "common/UniqueFd.h"
#include "crlocsp/IndexedCrl.h"
#include "files/FileStamp.h"
#include "files/RegularFile.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <list>
#include <mutex>
#include <optional>
#include <utility>

namespace vesk {

// ---------------------------------------------------------------------------------------------
// Certificates

bool isSelfSigned(X509* cert) {
  const bool selfSigned = cert && X509_self_signed(cert, 1) == 1;
  ERR_clear_error();
  return selfSigned;
}

namespace {

using X509NamePtr = OsslPtr<X509_NAME, X509_NAME_free>;

// The length octets are the shortest DER allows, as OpenSSL writes them when it encodes again.
bool shortestLength(const DerElement& e) {
  const uint32_t n = e.contentLen;
  const uint32_t octets = n < 0x80 ? 0 : n < 0x100 ? 1 : n < 0x10000 ? 2 : n < 0x1000000 ? 3 : 4;
  return e.headerLen == 2 + octets;
}

// What a store indexes a certificate by.
struct IndexKeys {
  unsigned long subjectHash = 0;
  std::optional<std::string> keyId;  // the subject key identifier, when there is exactly one
};

unsigned long subjectHashOf(const unsigned char* der, size_t len) {
  const unsigned char* p = der;
  X509NamePtr name(d2i_X509_NAME(nullptr, &p, static_cast<long>(len)));
  int ok = 0;
  const unsigned long hash = name ? X509_NAME_hash_ex(name.get(), nullptr, nullptr, &ok) : 0;
  return ok ? hash : 0;
}

// The subject key identifier in the [3] extensions of a TBSCertificate; none when the extension
// is absent, malformed or present twice (OpenSSL then takes the certificate for one without).
std::optional<std::string> keyIdOf(const DerElement& extensions) {
  static const unsigned char kSkidOid[] = {0x06, 0x03, 0x55, 0x1D, 0x0E};
  DerElement list, ext;
  if (!derFirstChild(extensions, &list) || list.tag() != 0x30 || !derFirstChild(list, &ext))
    return std::nullopt;
  std::optional<std::string> found;
  int seen = 0;
  do {
    DerElement oid, value;
    if (ext.tag() != 0x30 || !derFirstChild(ext, &oid)) return std::nullopt;
    if (oid.totalLen() != sizeof kSkidOid || std::memcmp(oid.start, kSkidOid, sizeof kSkidOid) != 0) continue;
    ++seen;
    if (!derNext(oid, ext.end(), &value)) continue;
    if (value.tag() == 0x01 && !derNext(value, ext.end(), &value)) continue;  // the critical flag
    DerElement id;
    if (value.tag() == 0x04 && derElementAt(value.content(), value.end(), &id) && id.tag() == 0x04 &&
        id.end() == value.end())
      found = std::string(reinterpret_cast<const char*>(id.content()), id.contentLen);
  } while (derNext(ext, list.end(), &ext));
  return seen == 1 ? found : std::nullopt;
}

// The index keys of a certificate's DER, read without OpenSSL's certificate parser; none unless
// the bytes are one certificate whose outer parts OpenSSL would encode again to the same bytes
// (it keeps the TBSCertificate as read). Such bytes are parsed in full instead.
std::optional<IndexKeys> indexKeysOf(const std::string& der) {
  const auto* begin = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* end = begin + der.size();
  DerElement cert, tbs, alg, oid, param, sig, e;
  if (!derElementAt(begin, end, &cert) || cert.tag() != 0x30 || cert.end() != end || !shortestLength(cert))
    return std::nullopt;
  if (!derFirstChild(cert, &tbs) || tbs.tag() != 0x30 || !derNext(tbs, cert.end(), &alg) ||
      alg.tag() != 0x30 || !shortestLength(alg) || !derNext(alg, cert.end(), &sig) || sig.tag() != 0x03 ||
      !shortestLength(sig) || sig.end() != end || sig.contentLen == 0 || sig.content()[0] != 0)
    return std::nullopt;
  if (!derFirstChild(alg, &oid) || oid.tag() != 0x06 || !shortestLength(oid)) return std::nullopt;
  if (oid.end() != alg.end() && (!derNext(oid, alg.end(), &param) || param.end() != alg.end() ||
                                 !shortestLength(param) || (param.tag() == 0x05 && param.contentLen != 0)))
    return std::nullopt;
  // version [0] (optional), serial, signature, issuer, validity, subject, subjectPublicKeyInfo
  if (!derFirstChild(tbs, &e)) return std::nullopt;
  if (e.tag() == 0xA0 && !derNext(e, tbs.end(), &e)) return std::nullopt;
  static const int kBefore[] = {0x02, 0x30, 0x30, 0x30};
  for (const int tag : kBefore)
    if (e.tag() != tag || !derNext(e, tbs.end(), &e)) return std::nullopt;
  if (e.tag() != 0x30) return std::nullopt;
  IndexKeys keys;
  keys.subjectHash = subjectHashOf(e.start, e.totalLen());
  if (keys.subjectHash == 0) return std::nullopt;
  if (!derNext(e, tbs.end(), &e) || e.tag() != 0x30) return std::nullopt;
  while (derNext(e, tbs.end(), &e))
    if (e.tag() == 0xA3) keys.keyId = keyIdOf(e);
  return keys;
}

}  // namespace

TrustStorePtr TrustStore::empty() {
  static const TrustStorePtr none = fromDer({});
  return none;
}

TrustStorePtr TrustStore::fromCertificates(std::vector<X509Ptr> certificates) {
  std::vector<std::string> ders;
  for (const X509Ptr& x509 : certificates)
    if (x509) ders.push_back(derOf(x509.get()));
  return fromDer(std::move(ders));
}

TrustStorePtr TrustStore::fromDer(std::vector<std::string> certificates, std::string limitNote) {
  std::shared_ptr<TrustStore> store(new TrustStore());
  store->m_limitNote = std::move(limitNote);
  store->m_entries.reserve(certificates.size());
  for (std::string& der : certificates) {
    if (der.empty() || der.size() > static_cast<size_t>(INT_MAX) || store->m_byDer.count(der)) continue;
    if (std::optional<IndexKeys> keys = indexKeysOf(der)) {
      store->add(std::move(der), keys->subjectHash, std::move(keys->keyId));
      continue;
    }
    // Unusual encodings go through OpenSSL's parser, which reads BER as well, and are kept as
    // it encodes them.
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    const unsigned char* end = p + der.size();
    X509Ptr x509(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (!x509 || p != end) continue;
    std::string canonical = derOf(x509.get());
    if (canonical.empty() || store->m_byDer.count(canonical)) continue;
    const unsigned long hash =
        X509_NAME_hash_ex(X509_get_subject_name(x509.get()), nullptr, nullptr, nullptr);
    std::optional<std::string> keyId;
    if (const ASN1_OCTET_STRING* id = X509_get0_subject_key_id(x509.get()))
      keyId = std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(id)),
                          static_cast<size_t>(ASN1_STRING_length(id)));
    store->add(std::move(canonical), hash, std::move(keyId));
  }
  store->m_entryIssuer.assign(store->m_entries.size(), kNotSearched);
  ERR_clear_error();
  return store;
}

void TrustStore::add(std::string der, unsigned long subjectHash, std::optional<std::string> keyId) {
  const size_t index = m_entries.size();
  auto entry = std::make_unique<Entry>();
  entry->der = std::move(der);
  entry->index = index;
  entry->subjectHash = subjectHash;
  m_bySubject.emplace(subjectHash, index);
  if (keyId)
    m_byKeyId.emplace(std::move(*keyId), index);
  else
    m_withoutKeyId.emplace(subjectHash, index);
  m_byDer.emplace(std::string_view(entry->der), index);
  m_entries.push_back(std::move(entry));
}

X509* TrustStore::parsed(const Entry& entry) const {
  std::call_once(entry.parseOnce, [&] {
    const auto* p = reinterpret_cast<const unsigned char*>(entry.der.data());
    const unsigned char* end = p + entry.der.size();
    X509Ptr x509(d2i_X509(nullptr, &p, static_cast<long>(entry.der.size())));
    // The store answers for these bytes: an object that encodes otherwise is not theirs.
    if (x509 && p == end && derOf(x509.get()) == entry.der) {
      // Fills OpenSSL's lazily computed extension data now, while the object is private to this
      // thread; afterwards readers only read it.
      X509_check_purpose(x509.get(), -1, 0);
      entry.anchor = isSelfSigned(x509.get());
      std::lock_guard<std::mutex> lock(m_pointerMutex);
      m_byPointer.emplace(x509.get(), entry.index);
      entry.x509 = std::move(x509);
    }
    ERR_clear_error();
  });
  return entry.x509.get();
}

TrustedX509 TrustStore::share(const Entry& entry) const {
  X509* x509 = parsed(entry);
  // The aliasing constructor: the certificate lives as long as its snapshot.
  return x509 ? TrustedX509(shared_from_this(), x509) : nullptr;
}

TrustedX509 TrustStore::at(size_t index) const {
  if (index >= m_entries.size()) return nullptr;
  return share(*m_entries[index]);
}

const TrustStore::Entry* TrustStore::find(X509* cert) const {
  if (!cert) return nullptr;
  {
    std::lock_guard<std::mutex> lock(m_pointerMutex);
    const auto own = m_byPointer.find(cert);
    if (own != m_byPointer.end()) return m_entries[own->second].get();
  }
  const auto it = m_byDer.find(derOf(cert));
  if (it == m_byDer.end()) return nullptr;
  const Entry* entry = m_entries[it->second].get();
  return parsed(*entry) ? entry : nullptr;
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

std::vector<TrustedX509> TrustStore::withSubject(const X509_NAME* name) const {
  std::vector<TrustedX509> found;
  if (!name) return found;
  const unsigned long hash = X509_NAME_hash_ex(name, nullptr, nullptr, nullptr);
  std::vector<size_t> indexes;
  const auto range = m_bySubject.equal_range(hash);
  for (auto it = range.first; it != range.second; ++it) indexes.push_back(it->second);
  std::sort(indexes.begin(), indexes.end());
  for (const size_t index : indexes) {
    X509* cert = parsed(*m_entries[index]);
    if (cert && X509_NAME_cmp(X509_get_subject_name(cert), name) == 0)
      found.push_back(share(*m_entries[index]));
  }
  ERR_clear_error();
  return found;
}

namespace {

void freeSnapshot(void*, void* snapshot, CRYPTO_EX_DATA*, int, long, void*) {
  delete static_cast<TrustStorePtr*>(snapshot);
}

// Where an OpenSSL store made by openSslStore keeps its snapshot; -1 when OpenSSL had no index.
int snapshotIndex() {
  static const int index =
      CRYPTO_get_ex_new_index(CRYPTO_EX_INDEX_X509_STORE, 0, nullptr, nullptr, nullptr, freeSnapshot);
  return index;
}

const TrustStore* snapshotOf(X509_STORE_CTX* ctx) {
  X509_STORE* store = X509_STORE_CTX_get0_store(ctx);
  const auto* snapshot =
      store ? static_cast<const TrustStorePtr*>(X509_STORE_get_ex_data(store, snapshotIndex())) : nullptr;
  return snapshot ? snapshot->get() : nullptr;
}

// OpenSSL's question for a trusted issuer of `x`, answered from the snapshot's index (the issuer
// name and authority key identifier; among several candidates the first whose key verifies);
// else from the store's own certificates. A self-signed certificate that the snapshot holds is
// its own issuer, which tells OpenSSL it is trusted.
int snapshotIssuer(X509** issuer, X509_STORE_CTX* ctx, X509* x) {
  if (const TrustStore* snapshot = snapshotOf(ctx)) {
    const std::vector<TrustedX509> candidates = snapshot->issuerCandidates(x);
    const TrustedX509* chosen = candidates.empty() ? nullptr : &candidates.front();
    for (const TrustedX509& candidate : candidates) {
      EVP_PKEY* key = X509_get0_pubkey(candidate.get());
      if (key && X509_verify(x, key) == 1) {
        chosen = &candidate;
        break;
      }
    }
    ERR_clear_error();
    if (chosen) {
      if (X509_up_ref(chosen->get()) != 1) return -1;
      *issuer = chosen->get();
      return 1;
    }
  }
  return X509_STORE_CTX_get1_issuer(issuer, ctx, x);
}

// OpenSSL's question for every trusted certificate of a name: the snapshot's and the store's own.
STACK_OF(X509) * snapshotCertificates(X509_STORE_CTX* ctx, const X509_NAME* name) {
  STACK_OF(X509)* found = X509_STORE_CTX_get1_certs(ctx, name);
  ERR_clear_error();
  const TrustStore* snapshot = snapshotOf(ctx);
  if (!snapshot) return found;
  for (const TrustedX509& cert : snapshot->withSubject(name)) {
    if (!found && !(found = sk_X509_new_null())) return nullptr;
    if (X509_add_cert(found, cert.get(), X509_ADD_FLAG_UP_REF) != 1) {
      sk_X509_pop_free(found, X509_free);
      return nullptr;
    }
  }
  return found;
}

}  // namespace

X509StorePtr TrustStore::openSslStore() const {
  X509StorePtr store(X509_STORE_new());
  if (!store || snapshotIndex() < 0) return nullptr;
  auto* snapshot = new TrustStorePtr(shared_from_this());
  if (X509_STORE_set_ex_data(store.get(), snapshotIndex(), snapshot) != 1) {
    delete snapshot;
    return nullptr;
  }
  X509_STORE_set_get_issuer(store.get(), snapshotIssuer);
  X509_STORE_set_lookup_certs(store.get(), snapshotCertificates);
  return store;
}

std::vector<TrustedX509> TrustStore::issuerCandidates(X509* cert) const {
  std::vector<TrustedX509> candidates;
  if (!cert) return candidates;
  const unsigned long hash = X509_NAME_hash_ex(X509_get_issuer_name(cert), nullptr, nullptr, nullptr);
  std::vector<size_t> indexes;
  if (const ASN1_OCTET_STRING* akid = X509_get0_authority_key_id(cert)) {
    const std::string keyId(reinterpret_cast<const char*>(ASN1_STRING_get0_data(akid)),
                            static_cast<size_t>(ASN1_STRING_length(akid)));
    const auto withKey = m_byKeyId.equal_range(keyId);
    for (auto it = withKey.first; it != withKey.second; ++it)
      if (m_entries[it->second]->subjectHash == hash) indexes.push_back(it->second);
    const auto without = m_withoutKeyId.equal_range(hash);
    for (auto it = without.first; it != without.second; ++it) indexes.push_back(it->second);
  } else {
    const auto range = m_bySubject.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) indexes.push_back(it->second);
  }
  std::sort(indexes.begin(), indexes.end());
  for (const size_t index : indexes) {
    X509* candidate = parsed(*m_entries[index]);
    // Names (the hash may collide), authority key identifier, key type and keyCertSign.
    if (candidate && X509_check_issued(candidate, cert) == X509_V_OK)
      candidates.push_back(share(*m_entries[index]));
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
  std::optional<size_t> ownIndex;
  {
    std::lock_guard<std::mutex> lock(m_pointerMutex);
    const auto own = m_byPointer.find(cert);
    if (own != m_byPointer.end()) ownIndex = own->second;
  }
  if (ownIndex) {
    const Entry& entry = *m_entries[*ownIndex];
    {
      std::lock_guard<std::mutex> lock(m_memoMutex);
      const size_t known = m_entryIssuer[*ownIndex];
      if (known != kNotSearched) return known == kNoIssuer ? nullptr : share(*m_entries[known]);
    }
    TrustedX509 issuer = searchIssuer(cert, entry.der);
    const size_t index = issuer ? indexOf(derOf(issuer.get())) : kNoIssuer;
    std::lock_guard<std::mutex> lock(m_memoMutex);
    m_entryIssuer[*ownIndex] = index;
    return issuer;
  }
  const std::string der = derOf(cert);
  const std::optional<Sha256Digest> key =
      sha256(reinterpret_cast<const unsigned char*>(der.data()), der.size());
  if (key) {
    std::lock_guard<std::mutex> lock(m_memoMutex);
    const auto it = m_issuerMemo.find(*key);
    if (it != m_issuerMemo.end()) return it->second == kNoIssuer ? nullptr : share(*m_entries[it->second]);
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
  if (it->second != kNoIssuer) issuerDer = &m_entries[it->second]->der;
  return true;
}

TrustedX509 TrustStore::searchIssuer(X509* cert, const std::string& der) const {
  // A store certificate's anchor status was found when it was parsed.
  const auto stored = m_byDer.find(der);
  const Entry* entry = stored == m_byDer.end() ? nullptr : m_entries[stored->second].get();
  if (entry && parsed(*entry) ? entry->anchor : isSelfSigned(cert)) return nullptr;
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

// One file of a folder as it was seen: its name and its stamp.
struct FolderFile {
  std::string name;
  FileStamp stamp;

  bool operator==(const FolderFile& o) const { return name == o.name && stamp == o.stamp; }
};

// What a folder looked like: its own entry and each regular file in it that counts, in name
// order, up to kTrustStoreMaxFiles of them. Two equal stamps mean the folder's certificates did
// not change, unless a change came within a step of the file system's clock (see settledBefore).
struct FolderStamp {
  bool readable = false;
  FileStamp folder{};
  std::vector<FolderFile> files;
  std::string firstLeftOut;  // the first regular file past kTrustStoreMaxFiles, by name

  bool operator==(const FolderStamp& o) const {
    return readable == o.readable && folder == o.folder && files == o.files && firstLeftOut == o.firstLeftOut;
  }
};

std::string joinPath(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// `counts`, when given, says which names count; every other file is left out.
FolderStamp stampFolder(const std::string& path, const std::function<bool(const std::string&)>* counts) {
  FolderStamp stamp;
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return stamp;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return stamp;
  stamp.readable = true;
  stamp.folder = entryStampOf(st);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == ".." || (counts && !(*counts)(name))) continue;
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  for (std::string& name : names) {
    struct stat fs {};
    // Links are followed: hashed CA folders name their certificates through links.
    if (::fstatat(::dirfd(dir), name.c_str(), &fs, 0) != 0) continue;
    const std::optional<FileStamp> file = stampOf(fs);
    if (!file) continue;
    if (stamp.files.size() == kTrustStoreMaxFiles) {
      stamp.firstLeftOut = name;
      break;
    }
    stamp.files.push_back(FolderFile{std::move(name), *file});
  }
  ::closedir(dir);
  return stamp;
}

// Every file of a stamp is as it was, looked at by name without listing the folder: for a folder
// whose own entry shows that no file was added, removed or renamed.
bool filesUnchanged(const std::string& path, const FolderStamp& stamp) {
  const UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return false;
  struct stat st {};
  for (const FolderFile& file : stamp.files) {
    if (::fstatat(folder.get(), file.name.c_str(), &st, 0) != 0) return false;
    const std::optional<FileStamp> now = stampOf(st);
    if (!now || *now != file.stamp) return false;
  }
  return true;
}

bool isCertificateBlock(const char* name) {
  // The names OpenSSL's certificate reader takes; a trusted certificate carries its trust
  // settings behind the certificate, which are not read.
  return std::strcmp(name, PEM_STRING_X509) == 0 || std::strcmp(name, PEM_STRING_X509_OLD) == 0 ||
         std::strcmp(name, PEM_STRING_X509_TRUSTED) == 0;
}

// A certificate as OpenSSL reads it from the bytes (d2i_X509_AUX takes trust settings behind the
// certificate), as DER; empty when it does not.
std::string parsedCertificateDer(const unsigned char* data, size_t len, bool aux) {
  const unsigned char* p = data;
  X509Ptr x509(aux ? d2i_X509_AUX(nullptr, &p, static_cast<long>(len))
                   : d2i_X509(nullptr, &p, static_cast<long>(len)));
  if (!x509 || (!aux && p != data + len)) return {};
  return derOf(x509.get());
}

// The certificates of one file as the key store reads its certificate files (one DER certificate
// filling the whole file, or every PEM certificate in it), as DER, without parsing them: the
// store parses a certificate when it needs it.
void certificatesOfFile(const std::string& bytes, std::vector<std::string>& out) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t len = bytes.size();
  if (len == 0 || len > static_cast<size_t>(INT_MAX)) return;
  DerElement element;
  if (data[0] == 0x30) {  // a DER SEQUENCE; PEM begins with text
    if (derElementAt(data, data + len, &element) && element.end() == data + len)
      out.push_back(bytes);
    else if (std::string der = parsedCertificateDer(data, len, false); !der.empty())
      out.push_back(std::move(der));
    return;
  }
  forEachPemBlock(data, len, [&](const char* name, const unsigned char* block, size_t size) {
    if (!isCertificateBlock(name)) return true;
    if (derElementAt(block, block + size, &element) && element.end() == block + size)
      out.emplace_back(reinterpret_cast<const char*>(block), size);
    else if (std::string der = parsedCertificateDer(block, size, true); !der.empty())
      out.push_back(std::move(der));
    return true;
  });
}

std::string mebibytes(size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// Whether a file begins as a CRL does (DER, or PEM whose first block is a CRL) and its head names
// the issuer. A CA directory keeps its CRLs beside its certificates; a large one is the CRL
// store's to read or to name, and no certificate left out of this store. A certificate file that
// carries CRLs behind its certificates stays a certificate file.
bool beginsAsCrl(const std::string& path) {
  const IndexedCrl::FileHead head = IndexedCrl::headOfFile(path);
  return head.beginsAsCrl && head.issuer;
}

// The folder's certificates within the limits; what a limit left out goes into the store's note,
// which names the first few files too large to read one by one.
TrustStorePtr loadFolder(const std::string& path, const FolderStamp& stamp) {
  constexpr size_t kNamedFiles = 3;
  std::vector<std::string> certificates;
  std::vector<std::string> notes;
  size_t bytesRead = 0;
  size_t oversized = 0;
  for (const FolderFile& file : stamp.files) {
    const size_t size = static_cast<size_t>(file.stamp.size);
    if (size > kTrustFileMaxBytes) {
      if (beginsAsCrl(joinPath(path, file.name))) continue;
      if (oversized++ < kNamedFiles)
        notes.push_back("the file " + joinPath(path, file.name) + " of the trusted store holds " +
                        std::to_string(size) + " bytes, more than the limit of " +
                        mebibytes(kTrustFileMaxBytes) + " for one file, and was not read");
      continue;
    }
    if (bytesRead + size > kTrustStoreMaxBytes) {
      notes.push_back("the files of the trusted store " + path + " hold more than the limit of " +
                      mebibytes(kTrustStoreMaxBytes) + "; the files from " + file.name +
                      " on (in name order) were not read");
      break;
    }
    if (size == 0) continue;
    const std::optional<std::string> bytes =
        readRegularFile<std::string>(joinPath(path, file.name), kTrustFileMaxBytes);
    if (!bytes) continue;
    bytesRead += bytes->size();
    std::vector<std::string> found;
    certificatesOfFile(*bytes, found);
    if (certificates.size() + found.size() > kTrustStoreMaxCertificates) {
      notes.push_back("the trusted store " + path + " holds more than the limit of " +
                      std::to_string(kTrustStoreMaxCertificates) + " certificates; the files from " +
                      file.name + " on (in name order) were not read");
      break;
    }
    for (std::string& der : found) certificates.push_back(std::move(der));
  }
  if (oversized > kNamedFiles)
    notes.push_back(std::to_string(oversized - kNamedFiles) + " further files of the trusted store " + path +
                    " were not read for the same limit");
  if (!stamp.firstLeftOut.empty())
    notes.push_back("the trusted store " + path + " holds more than the limit of " +
                    std::to_string(kTrustStoreMaxFiles) + " files; the files from " + stamp.firstLeftOut +
                    " on (in name order) were not read");
  std::string note;
  for (const std::string& n : notes) note += (note.empty() ? "" : "; ") + n;
  ERR_clear_error();
  return TrustStore::fromDer(std::move(certificates), std::move(note));
}

// Folder stores by path, most recently used first. Bounded: a process asks about a handful of
// folders, and a forgotten one is simply loaded again.
class FolderStores {
 public:
  TrustStorePtr get(const std::string& path, const std::function<bool(const std::string&)>* counts) {
    const bool filtered = counts != nullptr;
    const Look look = recent(path, filtered);
    if (look.store) return look.store;
    if (look.unchanged) {
      const auto lookedAt = std::chrono::steady_clock::now();
      if (filesUnchanged(path, *look.stamp)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_stores.begin(); it != m_stores.end(); ++it) {
          if (it->store != look.unchanged) continue;
          it->stampedAt = lookedAt;
          m_stores.splice(m_stores.begin(), m_stores, it);
          break;
        }
        return look.unchanged;
      }
    }
    const auto stampedAt = std::chrono::steady_clock::now();
    const std::int64_t readStart = realTimeNs();
    auto stamp = std::make_shared<const FolderStamp>(stampFolder(path, counts));
    if (!stamp->readable) return TrustStore::empty();
    const bool settled = settledBefore(stamp->folder, readStart);
    const bool racy = std::any_of(stamp->files.begin(), stamp->files.end(), [&](const FolderFile& file) {
      return !settledBefore(file.stamp, readStart);
    });
    // A CA directory loaded before the last release of the CA stores, by whichever object of the
    // process, is loaded again.
    const unsigned long generation = filtered ? 0 : caStoreGeneration();
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (auto it = m_stores.begin(); it != m_stores.end(); ++it) {
        // A snapshot read while one of its files had not settled may hold what that file was
        // before a rewrite its stamp cannot show: it is read again.
        if (it->path != path || it->filtered != filtered || it->generation != generation || it->racy ||
            !(*it->stamp == *stamp))
          continue;
        it->stampedAt = stampedAt;
        it->settled = settled;
        m_stores.splice(m_stores.begin(), m_stores, it);
        return m_stores.front().store;
      }
    }
    // Loaded outside the lock; two threads may load the same folder once each.
    TrustStorePtr store = loadFolder(path, *stamp);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stores.remove_if([&](const Cached& c) { return c.path == path && c.filtered == filtered; });
    m_stores.push_front(
        Cached{path, filtered, generation, std::move(stamp), store, stampedAt, settled, racy});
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
    std::shared_ptr<const FolderStamp> stamp;
    TrustStorePtr store;
    std::chrono::steady_clock::time_point stampedAt;
    // The folder's entry had settled when it was stamped (settledBefore): a file added, removed
    // or renamed since would show in it. Until then every call stamps the whole folder.
    bool settled;
    // A file had not settled when it was read: the snapshot is read again at the next call.
    bool racy;
  };

  // What a call learns from the folder's own entry (one stat, no listing). Adding, removing or
  // renaming a file changes that entry at once, rewriting a file in place does not, which the
  // look at every file, at most kFolderRecheckInterval apart, bounds.
  struct Look {
    TrustStorePtr store;      // the snapshot as it stands: every file looked at within the interval
    TrustStorePtr unchanged;  // the snapshot, when its files alone need a look (`stamp`'s files)
    std::shared_ptr<const FolderStamp> stamp;
  };
  Look recent(const std::string& path, bool filtered) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    const FileStamp folder = entryStampOf(st);
    const unsigned long generation = filtered ? 0 : caStoreGeneration();
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_stores.begin(); it != m_stores.end(); ++it) {
      if (it->path != path || it->filtered != filtered) continue;
      if (it->generation != generation || !it->settled || it->racy || it->stamp->folder != folder) return {};
      if (now - it->stampedAt >= kFolderRecheckInterval) return {nullptr, it->store, it->stamp};
      m_stores.splice(m_stores.begin(), m_stores, it);
      return {m_stores.front().store, nullptr, nullptr};
    }
    return {};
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
                                     const std::function<bool(const std::string&)>& counts) {
  if (path.empty()) return TrustStore::empty();
  return folderStores().get(path, &counts);
}

}  // namespace vesk
