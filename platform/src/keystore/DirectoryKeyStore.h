#ifndef VESK_KEYSTORE_DIRECTORYKEYSTORE_H
#define VESK_KEYSTORE_DIRECTORYKEYSTORE_H

// The directory key store: the platform's operating-system key store, a folder of files.
//
//   <root>/my/           own certificates with their private keys, PKCS#12 files (*.p12, *.pfx)
//   <root>/addressbook/  other people's certificates (*.pem, *.crt, *.cer, *.der)
//   <root>/ca/           trust anchors and intermediates (same file kinds as addressbook/)
//   <root>/crl/          CRLs (*.crl, *.pem, *.der)
//
// Root: $VESKAPI_KEYSTORE, else $XDG_DATA_HOME/veskapi/keystore (an absolute XDG_DATA_HOME only),
// else $HOME/.local/share/veskapi/keystore (HOME from the password database when unset). The
// environment is read each time a store is made from it, so a changed variable takes effect at
// the next call.
//
// Entries and indexes: a folder's entries are its regular files (symbolic links followed) with
// one of the folder's extensions (case ignored), hidden files left out, sorted by file name
// byte by byte. Entry i is the i-th of them; a file that does not parse still holds its index,
// so adding or removing a broken file moves the indexes behind it exactly as a good one would.
// A missing folder has no entries.
//
// Certificate files hold DER or PEM ("CERTIFICATE", "X509 CERTIFICATE" or "TRUSTED
// CERTIFICATE"); a PEM file may hold several (a bundle). CRL files hold DER or PEM ("X509 CRL").
//
// Certificates of my/: the certificate that belongs to the key, found without any passphrase:
// from the PKCS#12 file's unencrypted certificate bags (matched to the key by its local key id),
// else from the file's encrypted bags when the file has an empty password and its key
// derivations are within the listing bound below, else from a companion certificate file of the
// same base name in my/ ("alice.p12" and "alice.pem", ".crt", ".cer" or ".der"), which OpenSSL
// 3's default export (certificates encrypted with the password) needs. Companion files are not
// entries themselves. What a key file gave is remembered by the SHA-256 of its bytes, once per
// process, so that asking again for the same file (every index call does) derives nothing anew.
// Only the certificate that is chosen is parsed: a file may carry thousands.
//
// Key derivations: every password a PKCS#12 file is tried with costs the iteration counts that
// the file itself states (its MAC's, and those of the password-based encryption of its
// encrypted safes and key bags: PKCS#5 v1 and PKCS#12 schemes and PBKDF2 count their
// iterations, scrypt N·r·p). The store runs a derivation only within its bounds, so that no file
// chooses how long a call takes:
//   listing   every count at most kListingIterations (OpenSSL's default export count) and, the
//             MAC counted twice (the two empty passwords), at most kListingBudget together;
//             otherwise the encrypted bags stay closed and the companion file is read;
//   opening   every count at most kOpeningIterations and, those that the opening needs (the MAC
//             once per password tried, each encrypted safe, the first key bag) at most
//             kOpeningBudget together; otherwise KeyOpenStatus::BeyondBound, decided before
//             anything is derived from what the file shows.
//
// Private keys (my/ only): opened with the caller's passphrase; without one (NULL or empty) only
// when the file has an empty password, belongs to the effective user and is readable by neither
// group nor others. There is no built-in passphrase, and no passphrase is kept: it is used for the
// one call. Nothing here logs. The file is read through one descriptor, so the ownership and
// permission test applies to exactly the bytes that are opened.
//
// Use:
//   vesk::DirectoryKeyStore store = vesk::DirectoryKeyStore::fromEnvironment();
//   vesk::KeyStoreListing my = store.list(vesk::KeyStoreFolder::My);     // enumerate
//   for (int i = 0; i < my.count(); ++i) {
//     std::optional<vesk::Der> der = store.certificate(*my.entry(i));    // entry i's DER
//     vesk::OpenedKey key = store.openPrivateKey(*my.entry(i), nullptr); // without a passphrase
//   }
//   if (my.refresh()) { ... }  // the folder changed: entries re-read, indexes may have moved
//
// The index-taking calls (count, certificate, crl, openPrivateKey with an index) read the folder
// as it is at that moment. A caller that needs one consistent view over several calls takes a
// KeyStoreListing and passes its entries.
//
// Thread safety: a DirectoryKeyStore and a KeyStoreListing are plain values; const calls may run
// from several threads at once. The one thing kept between calls, what listing learnt of each
// key file, is shared under a lock.

#include "common/CertificateBytes.h"
#include "common/OsslPtr.h"

#include <openssl/evp.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

using EvpPkeyPtr = OsslPtr<EVP_PKEY, EVP_PKEY_free>;

enum class KeyStoreFolder { My, AddressBook, Ca, Crl };

// The bounds on the key derivations of a PKCS#12 file (see above), in iterations.
constexpr std::uint64_t kListingIterations = 2048;
constexpr std::uint64_t kListingBudget = 4 * kListingIterations;
constexpr std::uint64_t kOpeningIterations = 5000000;
constexpr std::uint64_t kOpeningBudget = 4 * kOpeningIterations;

// The largest certificate file the store reads (certificates are small; 16 MiB holds one with
// ten thousand extensions several times over). A card's certificate is held to the same bound.
constexpr size_t kMaxCertificateFile = size_t{16} << 20;

// The folder's name below the root ("my", "addressbook", "ca", "crl").
const char* keyStoreFolderName(KeyStoreFolder folder) noexcept;

// The root that the environment names now; empty when not even a home folder is known.
std::string keyStoreRootFromEnvironment();

// Whether a file of that name in the folder is one of its entries (hidden files and other
// extensions are not), whatever the file holds.
bool isKeyStoreEntryName(KeyStoreFolder folder, const std::string& name);

struct KeyStoreEntry {
  KeyStoreFolder folder;
  std::string name;  // file name inside the folder
  std::string path;  // root/folder/name
};

// A folder's entries as they were when read.
class KeyStoreListing {
 public:
  KeyStoreListing(KeyStoreFolder folder, std::string directory);

  KeyStoreFolder folder() const { return m_folder; }
  const std::string& directory() const { return m_directory; }
  int count() const { return static_cast<int>(m_entries.size()); }
  // Entry `index`, or NULL outside 0 .. count()-1.
  const KeyStoreEntry* entry(int index) const;
  const std::vector<KeyStoreEntry>& entries() const { return m_entries; }

  // Whether the folder still holds exactly these entries (it is read again to tell).
  bool isCurrent() const;
  // Reads the folder again; true when its entries changed.
  bool refresh();

 private:
  static std::vector<KeyStoreEntry> read(KeyStoreFolder folder, const std::string& directory);

  KeyStoreFolder m_folder;
  std::string m_directory;
  std::vector<KeyStoreEntry> m_entries;
};

// Outcome of opening a private key; only Opened carries a key.
enum class KeyOpenStatus {
  Opened,
  NoEntry,           // the index names no entry of my/
  Unreadable,        // the file cannot be read, or is larger than a key file can be
  NotPkcs12,         // the file is not a PKCS#12 structure
  NoKey,             // the file holds no private key
  PassphraseNeeded,  // the file is protected and no passphrase was given
  WrongPassphrase,   // the passphrase does not open the file
  UnsafeFile,        // empty password, but the file is another user's or readable by group or others
  BeyondBound,       // a key derivation of the file is beyond the opening bound (kOpeningIterations,
                     // kOpeningBudget); no passphrase is asked for and none is tried
};

struct OpenedKey {
  KeyOpenStatus status = KeyOpenStatus::NoEntry;
  EvpPkeyPtr key;                // set exactly when status is Opened
  Der certificate;               // the key's certificate; empty when none was found
  std::vector<Der> others;       // further certificates of the file (its chain), in file order, as the
                                 // file holds them (each a DER SEQUENCE, not parsed further)
  std::uint64_t iterations = 0;  // BeyondBound: the count, or the sum of counts, beyond the bound
};

class DirectoryKeyStore {
 public:
  // A store at `root`; an empty root gives a store without entries.
  explicit DirectoryKeyStore(std::string root);
  // The store at the root that the environment names now.
  static DirectoryKeyStore fromEnvironment();

  const std::string& root() const { return m_root; }
  // root/<folder name>; empty when the root is empty.
  std::string folderPath(KeyStoreFolder folder) const;

  // The folder's entries now.
  KeyStoreListing list(KeyStoreFolder folder) const;
  int count(KeyStoreFolder folder) const;

  // The certificate of an entry of my/, addressbook/ or ca/ (the first one of a bundle), as DER;
  // nothing when the file does not parse or the entry is a CRL.
  std::optional<Der> certificate(const KeyStoreEntry& entry) const;
  std::optional<Der> certificate(KeyStoreFolder folder, int index) const;
  // Every certificate of every file of addressbook/ or ca/ (bundles expanded), in entry order;
  // for my/ the certificate of each entry that has one. Files that do not parse are skipped.
  std::vector<Der> allCertificates(KeyStoreFolder folder) const;

  // The CRL of an entry of crl/ (the first one of a PEM file), as DER.
  std::optional<Der> crl(const KeyStoreEntry& entry) const;
  std::optional<Der> crl(int index) const;
  // Every CRL of every file of crl/, in entry order.
  std::vector<Der> allCrls() const;
  // The CRLs of each entry of crl/, in entry order; an empty list for a file that holds none.
  std::vector<std::vector<Der>> crlsByEntry() const;

  // Opens the private key of an entry of my/. `passphrase` NULL or empty: without a passphrase,
  // under the rule above. The passphrase is neither copied nor kept.
  OpenedKey openPrivateKey(const KeyStoreEntry& entry, const char* passphrase) const;
  OpenedKey openPrivateKey(int index, const char* passphrase) const;

 private:
  std::string m_root;
};

// Makes OpenSSL's legacy algorithms (RC2 and others of older PKCS#12 files) available beside the
// default ones, once per process. Every PKCS#12 parse of the platform calls it first.
void loadLegacyAlgorithms();

// Opens a PKCS#12 file named by the caller (not an entry of the store) with `password` (NULL or
// empty: the file's empty password, when it has one; no ownership rule, the caller chose the
// file), within the opening bound. `withKey`: the first private key is opened and must be there;
// otherwise only the certificates are read, and status Opened may come with an empty
// `certificate`. The password is neither copied nor kept.
OpenedKey openPkcs12File(const std::string& path, const char* password, bool withKey);
// The same for bytes already in memory.
OpenedKey openPkcs12Bytes(const unsigned char* data, size_t len, const char* password, bool withKey);

}  // namespace vesk

#endif
