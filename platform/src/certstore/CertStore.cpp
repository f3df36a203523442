// CertStore_ functions over the directory key store: the certificates of "MY" and "ADDRESSBOOK",
// and decryption with the keys of "MY".

#include <vesk/certstore.h>

#include "certstore/EnvelopedData.h"
#include "common/AsciiCase.h"
#include "common/Guard.h"
#include "keystore/DirectoryKeyStore.h"

#include <climits>
#include <cstring>
#include <optional>

using namespace vesk;

namespace {

std::optional<KeyStoreFolder> folderOf(const char* store) {
  if (!store) return std::nullopt;
  if (equalsIgnoringAsciiCase(store, "MY")) return KeyStoreFolder::My;
  if (equalsIgnoringAsciiCase(store, "ADDRESSBOOK")) return KeyStoreFolder::AddressBook;
  return std::nullopt;
}

X509Ptr parseCertificate(const Der& der) {
  if (der.empty() || der.size() > static_cast<size_t>(INT_MAX)) return nullptr;
  const unsigned char* p = der.data();
  return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

// When no key decrypts, the most telling reason is returned: a key that opened but did not
// decrypt, then a key that needs a passphrase, then an entry that could not be read.
int rank(int code) {
  switch (code) {
    case VESK_CERTSTORE_E_DECRYPT:
    case VESK_E_CAPACITY:
      return 3;
    case VESK_CERTSTORE_E_LOCKED:
      return 2;
    case VESK_CERTSTORE_E_STORE:
      return 1;
    default:
      return 0;
  }
}

int moreTelling(int code, int other) { return rank(other) > rank(code) ? other : code; }

int openFailure(KeyOpenStatus status) {
  switch (status) {
    case KeyOpenStatus::PassphraseNeeded:
    case KeyOpenStatus::WrongPassphrase:
    case KeyOpenStatus::UnsafeFile:
    case KeyOpenStatus::BeyondBound:
      return VESK_CERTSTORE_E_LOCKED;
    default:
      return VESK_CERTSTORE_E_STORE;
  }
}

}  // namespace

extern "C" {

int CertStore_GetCertNum(const char* store) {
  return guarded(0, [&]() -> int {
    const auto folder = folderOf(store);
    return folder ? DirectoryKeyStore::fromEnvironment().count(*folder) : 0;
  });
}

int CertStore_GetCert(const char* store, int index, unsigned char** cert, int* certLen) {
  return guarded(VESK_E_INTERNAL, [&]() -> int {
    const auto folder = folderOf(store);
    if (!folder || !cert || !*cert || !certLen || index < 0) return VESK_E_ARGUMENT;
    const DirectoryKeyStore keyStore = DirectoryKeyStore::fromEnvironment();
    const KeyStoreListing listing = keyStore.list(*folder);
    const KeyStoreEntry* entry = listing.entry(index);
    if (!entry) return VESK_E_ARGUMENT;
    const std::optional<Der> der = keyStore.certificate(*entry);
    if (!der || der->empty()) return VESK_CERTSTORE_E_STORE;
    if (der->size() > VESK_CERTSTORE_RECORD_CAPACITY) return VESK_E_CAPACITY;
    std::memcpy(*cert, der->data(), der->size());
    *certLen = static_cast<int>(der->size());
    return VESK_OK;
  });
}

int CertStore_DecryptMsg(const unsigned char* enc, int encLen, unsigned char* out, int* outLen) {
  return guarded(VESK_E_INTERNAL, [&]() -> int {
    if (!enc || encLen <= 0 || !out || !outLen) return VESK_E_ARGUMENT;
    CmsPtr cms = parseEnvelopedData(enc, encLen);
    if (!cms) return VESK_E_PARSE;
    const DirectoryKeyStore keyStore = DirectoryKeyStore::fromEnvironment();
    const KeyStoreListing mine = keyStore.list(KeyStoreFolder::My);
    int code = VESK_CERTSTORE_E_NO_KEY;
    for (const KeyStoreEntry& entry : mine.entries()) {
      const std::optional<Der> der = keyStore.certificate(entry);
      if (!der) continue;
      X509Ptr cert = parseCertificate(*der);
      if (!cert || !namesRecipient(cms.get(), cert.get())) continue;
      // No passphrase: the key store opens a key only from a file without one that is the
      // user's own and hidden from others.
      const OpenedKey opened = keyStore.openPrivateKey(entry, nullptr);
      if (opened.status != KeyOpenStatus::Opened || !opened.key) {
        code = moreTelling(code, openFailure(opened.status));
        continue;
      }
      const int result =
          decryptWith(enc, encLen, cert.get(), opened.key.get(), OutputBuffer{out, encLen}, outLen);
      if (result == VESK_OK) return VESK_OK;
      code = moreTelling(code, result);
    }
    return code;
  });
}

}  // extern "C"
