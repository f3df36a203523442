#include "keystore/DirectoryKeyStore.h"

#include "common/RegularFile.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vesk {

namespace {

using Pkcs12Ptr = OsslPtr<PKCS12, PKCS12_free>;
using Pkcs8Ptr = OsslPtr<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;
inline void pkcs7StackFree(STACK_OF(PKCS7) * s) noexcept { sk_PKCS7_pop_free(s, PKCS7_free); }
inline void safeBagStackFree(STACK_OF(PKCS12_SAFEBAG) * s) noexcept {
  sk_PKCS12_SAFEBAG_pop_free(s, PKCS12_SAFEBAG_free);
}
using Pkcs7StackPtr = OsslPtr<STACK_OF(PKCS7), pkcs7StackFree>;
using SafeBagStackPtr = OsslPtr<STACK_OF(PKCS12_SAFEBAG), safeBagStackFree>;

// Certificates and key files are small; a CRL of a large CA can run to tens of megabytes.
constexpr size_t kMaxCertificateFile = size_t{16} << 20;
constexpr size_t kMaxCrlFile = size_t{256} << 20;
// safeContents bags may nest; real files nest once at most.
constexpr int kMaxBagDepth = 8;

const std::array<const char*, 2> kKeyFileExtensions{".p12", ".pfx"};
const std::array<const char*, 4> kCertificateExtensions{".pem", ".crt", ".cer", ".der"};
const std::array<const char*, 3> kCrlExtensions{".crl", ".pem", ".der"};

bool endsWithNoCase(const std::string& name, const char* suffix) {
  const size_t n = std::strlen(suffix);
  if (name.size() <= n) return false;  // a bare ".pem" is a hidden file, not an entry
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != suffix[i]) return false;
  }
  return true;
}

template <size_t N>
bool hasExtension(const std::string& name, const std::array<const char*, N>& extensions) {
  return std::any_of(extensions.begin(), extensions.end(),
                     [&](const char* e) { return endsWithNoCase(name, e); });
}

bool isEntryName(KeyStoreFolder folder, const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  switch (folder) {
    case KeyStoreFolder::My:
      return hasExtension(name, kKeyFileExtensions);
    case KeyStoreFolder::AddressBook:
    case KeyStoreFolder::Ca:
      return hasExtension(name, kCertificateExtensions);
    case KeyStoreFolder::Crl:
      return hasExtension(name, kCrlExtensions);
  }
  return false;
}

// The whole file, read through one descriptor, with that descriptor's status; nothing when it
// cannot be opened, is not a regular file or is larger than `limit`.
struct FileBytes {
  std::vector<unsigned char> bytes;
  struct stat status {};
};

std::optional<FileBytes> readFile(const std::string& path, size_t limit) {
  FileBytes file;
  std::optional<std::vector<unsigned char>> bytes =
      readRegularFile<std::vector<unsigned char>>(path, limit, &file.status);
  if (!bytes) return std::nullopt;
  file.bytes = std::move(*bytes);
  return file;
}

std::string localKeyId(const PKCS12_SAFEBAG* bag) {
  const ASN1_TYPE* id = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
  if (!id || id->type != V_ASN1_OCTET_STRING || !id->value.octet_string) return {};
  const ASN1_OCTET_STRING* s = id->value.octet_string;
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                     static_cast<size_t>(ASN1_STRING_length(s)));
}

// What a walk through a PKCS#12 file's bags found.
struct Contents {
  std::vector<X509Ptr> certs;
  std::vector<std::string> certIds;  // local key id of each certificate, empty when none
  bool keySeen = false;              // a key bag (shrouded or not) exists
  std::string keyId;                 // local key id of the first key bag
  EvpPkeyPtr key;                    // the first key, when keys were to be opened
  bool keyDecryptFailed = false;
};

// How far a walk goes: `Plain` reads the unencrypted parts only and opens no key; the others
// decrypt with a password (NULL and "" are different empty passwords to PKCS#12).
enum class Walk { Plain, Certificates, Everything };

void walkBags(const STACK_OF(PKCS12_SAFEBAG) * bags, const char* pass, Walk walk, int depth, Contents& out) {
  if (depth > kMaxBagDepth) return;
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_certBag: {
        if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate) break;
        X509Ptr cert(PKCS12_SAFEBAG_get1_cert(bag));
        if (!cert) break;
        out.certs.push_back(std::move(cert));
        out.certIds.push_back(localKeyId(bag));
        break;
      }
      case NID_keyBag:
      case NID_pkcs8ShroudedKeyBag: {
        if (out.keySeen) break;  // the first key of a file is its key
        out.keySeen = true;
        out.keyId = localKeyId(bag);
        if (walk != Walk::Everything) break;
        if (PKCS12_SAFEBAG_get_nid(bag) == NID_keyBag) {
          const PKCS8_PRIV_KEY_INFO* p8 = PKCS12_SAFEBAG_get0_p8inf(bag);
          if (p8) out.key.reset(EVP_PKCS82PKEY(p8));
        } else {
          Pkcs8Ptr p8(PKCS12_decrypt_skey(bag, pass, -1));
          if (p8) out.key.reset(EVP_PKCS82PKEY(p8.get()));
        }
        if (!out.key) out.keyDecryptFailed = true;
        break;
      }
      case NID_safeContentsBag:
        walkBags(PKCS12_SAFEBAG_get0_safes(bag), pass, walk, depth + 1, out);
        break;
      default:
        break;
    }
  }
}

// Walks every authenticated safe that `walk` can read: unencrypted safes always, encrypted ones
// with the password. A safe that does not decrypt is skipped: with PKCS#12 files of older tools
// the certificates may be encrypted with an algorithm that OpenSSL 3 no longer offers by default,
// while the key is still readable.
Contents walk(PKCS12* p12, const char* pass, Walk walk) {
  Contents out;
  Pkcs7StackPtr safes(PKCS12_unpack_authsafes(p12));
  if (!safes) return out;
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    PKCS7* safe = sk_PKCS7_value(safes.get(), i);
    SafeBagStackPtr bags;
    const int nid = OBJ_obj2nid(safe->type);
    if (nid == NID_pkcs7_data) {
      bags.reset(PKCS12_unpack_p7data(safe));
    } else if (nid == NID_pkcs7_encrypted && walk != Walk::Plain) {
      bags.reset(PKCS12_unpack_p7encdata(safe, pass, -1));
    }
    if (bags) walkBags(bags.get(), pass, walk, 0, out);
  }
  ERR_clear_error();
  return out;
}

// The empty password under which a file opens (NULL or ""), as OpenSSL's own PKCS#12 parser
// decides it; nothing when the file is protected by a real password.
std::optional<const char*> emptyPassword(PKCS12* p12) {
  if (!PKCS12_mac_present(p12) || PKCS12_verify_mac(p12, nullptr, 0))
    return static_cast<const char*>(nullptr);
  if (PKCS12_verify_mac(p12, "", 0)) return "";
  ERR_clear_error();
  return std::nullopt;
}

Pkcs12Ptr parsePkcs12(const Der& bytes) {
  loadLegacyAlgorithms();
  const unsigned char* p = bytes.data();
  if (bytes.size() > static_cast<size_t>(LONG_MAX)) return nullptr;
  Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size())));
  if (p12 && p != bytes.data() + bytes.size()) p12.reset();  // trailing bytes: not a PKCS#12 file
  ERR_clear_error();
  return p12;
}

// The certificate of `contents` that belongs to the key: the one with the key's local key id,
// else (with an open key) the one whose public key matches, else the first end-entity
// certificate. -1 when there is none.
int keyCertificate(const Contents& contents) {
  if (!contents.keyId.empty()) {
    for (size_t i = 0; i < contents.certs.size(); ++i)
      if (contents.certIds[i] == contents.keyId) return static_cast<int>(i);
  }
  if (contents.key) {
    for (size_t i = 0; i < contents.certs.size(); ++i)
      if (X509_check_private_key(contents.certs[i].get(), contents.key.get()) == 1)
        return static_cast<int>(i);
    ERR_clear_error();
    return -1;
  }
  for (size_t i = 0; i < contents.certs.size(); ++i)
    if (X509_check_ca(contents.certs[i].get()) == 0) return static_cast<int>(i);
  return contents.certs.empty() ? -1 : 0;
}

// The certificate of a companion file ("alice.p12" → "alice.pem", ".crt", ".cer", ".der").
std::optional<Der> companionCertificate(const KeyStoreEntry& entry) {
  const size_t dot = entry.path.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  const std::string base = entry.path.substr(0, dot);
  for (const char* extension : kCertificateExtensions) {
    std::optional<FileBytes> file = readFile(base + extension, kMaxCertificateFile);
    if (!file) continue;
    std::vector<Der> certs = certificatesFromBytes(file->bytes.data(), file->bytes.size());
    if (!certs.empty()) return std::move(certs.front());
  }
  return std::nullopt;
}

std::optional<Der> myCertificate(const KeyStoreEntry& entry) {
  std::optional<FileBytes> file = readFile(entry.path, kMaxCertificateFile);
  if (!file) return std::nullopt;
  Pkcs12Ptr p12 = parsePkcs12(file->bytes);
  if (!p12) return std::nullopt;
  Contents contents = walk(p12.get(), nullptr, Walk::Plain);
  if (contents.certs.empty()) {
    if (std::optional<const char*> pass = emptyPassword(p12.get())) {
      contents = walk(p12.get(), *pass, Walk::Certificates);
    }
  }
  const int chosen = keyCertificate(contents);
  if (chosen >= 0) {
    Der der = derOf(contents.certs[static_cast<size_t>(chosen)].get(), i2d_X509);
    if (der.empty()) return std::nullopt;
    return der;
  }
  return companionCertificate(entry);
}

// Opens a parsed file with `passphrase` (NULL or empty: the file's empty password, when it has
// one). With `withKey` the first key is opened too and must be there; without, only the
// certificates are read. The certificate that belongs to the key goes to `certificate`, the
// others to `others` in file order.
OpenedKey openParsed(PKCS12* p12, const char* passphrase, bool withKey) {
  OpenedKey result;
  const bool withPassphrase = passphrase && *passphrase;
  const char* pass = passphrase;
  if (withPassphrase) {
    if (PKCS12_mac_present(p12) && !PKCS12_verify_mac(p12, passphrase, -1)) {
      ERR_clear_error();
      result.status = KeyOpenStatus::WrongPassphrase;
      return result;
    }
  } else {
    std::optional<const char*> empty = emptyPassword(p12);
    if (!empty) {
      result.status = KeyOpenStatus::PassphraseNeeded;
      return result;
    }
    pass = *empty;
  }

  Contents contents = walk(p12, pass, withKey ? Walk::Everything : Walk::Certificates);
  if (withKey && !contents.keySeen) {
    result.status = KeyOpenStatus::NoKey;
    return result;
  }
  if (withKey && !contents.key) {
    // Only a file without an integrity check gets here with the wrong password.
    result.status = withPassphrase ? KeyOpenStatus::WrongPassphrase : KeyOpenStatus::PassphraseNeeded;
    return result;
  }

  const int chosen = keyCertificate(contents);
  for (size_t i = 0; i < contents.certs.size(); ++i) {
    Der der = derOf(contents.certs[i].get(), i2d_X509);
    if (der.empty()) continue;
    if (static_cast<int>(i) == chosen) {
      result.certificate = std::move(der);
    } else {
      result.others.push_back(std::move(der));
    }
  }
  result.key = std::move(contents.key);
  result.status = KeyOpenStatus::Opened;
  return result;
}

bool ownedAndPrivate(const struct stat& status) {
  return status.st_uid == ::geteuid() && (status.st_mode & (S_IRGRP | S_IROTH)) == 0;
}

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  std::vector<char> buffer(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

}  // namespace

const char* keyStoreFolderName(KeyStoreFolder folder) noexcept {
  switch (folder) {
    case KeyStoreFolder::My:
      return "my";
    case KeyStoreFolder::AddressBook:
      return "addressbook";
    case KeyStoreFolder::Ca:
      return "ca";
    case KeyStoreFolder::Crl:
      return "crl";
  }
  return "";
}

bool isKeyStoreEntryName(KeyStoreFolder folder, const std::string& name) { return isEntryName(folder, name); }

std::string keyStoreRootFromEnvironment() {
  const char* explicitRoot = std::getenv("VESKAPI_KEYSTORE");
  if (explicitRoot && *explicitRoot) return explicitRoot;
  // Relative XDG paths are invalid and to be ignored.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/veskapi/keystore";
  const std::string home = homeFolder();
  if (home.empty()) return {};
  return home + "/.local/share/veskapi/keystore";
}

// ---- KeyStoreListing -------------------------------------------------------------------------

KeyStoreListing::KeyStoreListing(KeyStoreFolder folder, std::string directory)
    : m_folder(folder), m_directory(std::move(directory)), m_entries(read(m_folder, m_directory)) {}

std::vector<KeyStoreEntry> KeyStoreListing::read(KeyStoreFolder folder, const std::string& directory) {
  std::vector<KeyStoreEntry> entries;
  if (directory.empty()) return entries;
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return entries;
  while (const dirent* d = ::readdir(dir)) {
    std::string name(d->d_name);
    if (!isEntryName(folder, name)) continue;
    std::string path = directory + "/" + name;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    entries.push_back(KeyStoreEntry{folder, std::move(name), std::move(path)});
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const KeyStoreEntry& a, const KeyStoreEntry& b) { return a.name < b.name; });
  return entries;
}

const KeyStoreEntry* KeyStoreListing::entry(int index) const {
  if (index < 0 || index >= count()) return nullptr;
  return &m_entries[static_cast<size_t>(index)];
}

bool KeyStoreListing::isCurrent() const {
  const std::vector<KeyStoreEntry> now = read(m_folder, m_directory);
  return std::equal(now.begin(), now.end(), m_entries.begin(), m_entries.end(),
                    [](const KeyStoreEntry& a, const KeyStoreEntry& b) { return a.name == b.name; });
}

bool KeyStoreListing::refresh() {
  std::vector<KeyStoreEntry> now = read(m_folder, m_directory);
  const bool changed =
      !std::equal(now.begin(), now.end(), m_entries.begin(), m_entries.end(),
                  [](const KeyStoreEntry& a, const KeyStoreEntry& b) { return a.name == b.name; });
  m_entries = std::move(now);
  return changed;
}

// ---- DirectoryKeyStore -----------------------------------------------------------------------

DirectoryKeyStore::DirectoryKeyStore(std::string root) : m_root(std::move(root)) {
  while (m_root.size() > 1 && m_root.back() == '/') m_root.pop_back();
}

DirectoryKeyStore DirectoryKeyStore::fromEnvironment() {
  return DirectoryKeyStore(keyStoreRootFromEnvironment());
}

std::string DirectoryKeyStore::folderPath(KeyStoreFolder folder) const {
  if (m_root.empty()) return {};
  return m_root + "/" + keyStoreFolderName(folder);
}

KeyStoreListing DirectoryKeyStore::list(KeyStoreFolder folder) const {
  return KeyStoreListing(folder, folderPath(folder));
}

int DirectoryKeyStore::count(KeyStoreFolder folder) const { return list(folder).count(); }

std::optional<Der> DirectoryKeyStore::certificate(const KeyStoreEntry& entry) const {
  switch (entry.folder) {
    case KeyStoreFolder::My:
      return myCertificate(entry);
    case KeyStoreFolder::AddressBook:
    case KeyStoreFolder::Ca: {
      std::optional<FileBytes> file = readFile(entry.path, kMaxCertificateFile);
      if (!file) return std::nullopt;
      std::vector<Der> certs = certificatesFromBytes(file->bytes.data(), file->bytes.size());
      if (certs.empty()) return std::nullopt;
      return std::move(certs.front());
    }
    case KeyStoreFolder::Crl:
      break;
  }
  return std::nullopt;
}

std::optional<Der> DirectoryKeyStore::certificate(KeyStoreFolder folder, int index) const {
  const KeyStoreListing listing = list(folder);
  const KeyStoreEntry* e = listing.entry(index);
  if (!e) return std::nullopt;
  return certificate(*e);
}

std::vector<Der> DirectoryKeyStore::allCertificates(KeyStoreFolder folder) const {
  std::vector<Der> result;
  const KeyStoreListing listing = list(folder);
  for (const KeyStoreEntry& e : listing.entries()) {
    if (folder == KeyStoreFolder::My) {
      if (std::optional<Der> der = myCertificate(e)) result.push_back(std::move(*der));
    } else if (folder != KeyStoreFolder::Crl) {
      std::optional<FileBytes> file = readFile(e.path, kMaxCertificateFile);
      if (!file) continue;
      for (Der& der : certificatesFromBytes(file->bytes.data(), file->bytes.size()))
        result.push_back(std::move(der));
    }
  }
  return result;
}

std::optional<Der> DirectoryKeyStore::crl(const KeyStoreEntry& entry) const {
  if (entry.folder != KeyStoreFolder::Crl) return std::nullopt;
  std::optional<FileBytes> file = readFile(entry.path, kMaxCrlFile);
  if (!file) return std::nullopt;
  std::vector<Der> crls = crlsFromBytes(file->bytes.data(), file->bytes.size());
  if (crls.empty()) return std::nullopt;
  return std::move(crls.front());
}

std::optional<Der> DirectoryKeyStore::crl(int index) const {
  const KeyStoreListing listing = list(KeyStoreFolder::Crl);
  const KeyStoreEntry* e = listing.entry(index);
  if (!e) return std::nullopt;
  return crl(*e);
}

std::vector<std::vector<Der>> DirectoryKeyStore::crlsByEntry() const {
  std::vector<std::vector<Der>> result;
  const KeyStoreListing listing = list(KeyStoreFolder::Crl);
  for (const KeyStoreEntry& e : listing.entries()) {
    std::optional<FileBytes> file = readFile(e.path, kMaxCrlFile);
    result.push_back(file ? crlsFromBytes(file->bytes.data(), file->bytes.size()) : std::vector<Der>());
  }
  return result;
}

std::vector<Der> DirectoryKeyStore::allCrls() const {
  std::vector<Der> result;
  for (std::vector<Der>& crls : crlsByEntry())
    for (Der& der : crls) result.push_back(std::move(der));
  return result;
}

OpenedKey DirectoryKeyStore::openPrivateKey(const KeyStoreEntry& entry, const char* passphrase) const {
  OpenedKey result;
  if (entry.folder != KeyStoreFolder::My) return result;
  std::optional<FileBytes> file = readFile(entry.path, kMaxCertificateFile);
  if (!file) {
    result.status = KeyOpenStatus::Unreadable;
    return result;
  }
  Pkcs12Ptr p12 = parsePkcs12(file->bytes);
  if (!p12) {
    result.status = KeyOpenStatus::NotPkcs12;
    return result;
  }
  // Without a passphrase the file must be as private as a key without one needs to be.
  const bool withPassphrase = passphrase && *passphrase;
  if (!withPassphrase && emptyPassword(p12.get()) && !ownedAndPrivate(file->status)) {
    result.status = KeyOpenStatus::UnsafeFile;
    return result;
  }
  result = openParsed(p12.get(), passphrase, true);
  if (result.status == KeyOpenStatus::Opened && result.certificate.empty()) {
    std::optional<Der> companion = companionCertificate(entry);
    if (companion) {
      const unsigned char* p = companion->data();
      X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(companion->size())));
      if (cert && X509_check_private_key(cert.get(), result.key.get()) == 1)
        result.certificate = std::move(*companion);
      ERR_clear_error();
    }
  }
  return result;
}

OpenedKey DirectoryKeyStore::openPrivateKey(int index, const char* passphrase) const {
  const KeyStoreListing listing = list(KeyStoreFolder::My);
  const KeyStoreEntry* e = listing.entry(index);
  if (!e) return OpenedKey{};
  return openPrivateKey(*e, passphrase);
}

void loadLegacyAlgorithms() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Files written by older tools (and by "openssl pkcs12 -legacy") encrypt their certificates
    // with RC2, which OpenSSL 3 keeps in its legacy provider. Loading a provider by name stops
    // the default one from loading on its own, so both are loaded; neither is ever unloaded. The
    // handles stay in storage the optimiser keeps (it drops an unused static pointer, but not the
    // store to an atomic one), so that the providers are still reachable at exit, not leaked.
    static std::atomic<OSSL_PROVIDER*> providers[2];
    providers[0] = OSSL_PROVIDER_load(nullptr, "default");
    providers[1] = OSSL_PROVIDER_load(nullptr, "legacy");
    ERR_clear_error();
  });
}

OpenedKey openPkcs12File(const std::string& path, const char* password, bool withKey) {
  std::optional<FileBytes> file = readFile(path, kMaxCertificateFile);
  if (!file) {
    OpenedKey result;
    result.status = KeyOpenStatus::Unreadable;
    return result;
  }
  return openPkcs12Bytes(file->bytes.data(), file->bytes.size(), password, withKey);
}

OpenedKey openPkcs12Bytes(const unsigned char* data, size_t len, const char* password, bool withKey) {
  OpenedKey result;
  if (!data || len == 0 || len > kMaxCertificateFile) {
    result.status = KeyOpenStatus::Unreadable;
    return result;
  }
  Pkcs12Ptr p12 = parsePkcs12(Der(data, data + len));
  if (!p12) {
    result.status = KeyOpenStatus::NotPkcs12;
    return result;
  }
  return openParsed(p12.get(), password, withKey);
}

}  // namespace vesk
