// Sign sessions with PIN entry and of the ssl family: key-store keys behind a passphrase,
// PKCS#12 files and card tokens.

#include <vesk/signsession.h>

#include "common/DerOf.h"
#include "common/Guard.h"
#include "signsession/SignSession.h"
#include "smartcard/CardSettings.h"
#include "smartcard/Pkcs11Module.h"
#include "smartcard/Token.h"

#include <openssl/x509.h>

namespace vesk {
namespace {

// An absent or empty file name gives NULL without noting a failure.
void* openPkcs12Session(const char* p12File, const char* password) {
  if (!p12File || !*p12File) return nullptr;
  OpenedKey opened = openPkcs12File(p12File, password, true);
  // Logged before the status check, since a refused file is exactly the case it logs.
  logKeyFileRefusal(p12File, opened);
  if (opened.status != KeyOpenStatus::Opened) return nullptr;
  auto session = std::make_unique<SignSession>();
  session->kind = SessionKind::Pkcs12;
  session->key = std::move(opened.key);
  session->certificate = std::move(opened.certificate);
  session->others = std::move(opened.others);
  return registerSignSession(std::move(session));
}

void* openTokenSession(int reader, int index, const char* certId, card::PinSource source, const char* pin) {
  const std::optional<CK_SLOT_ID> slot = card::slotAt(reader);
  if (!slot) {
    // A failure already noted while finding the slot is kept rather than replaced.
    if (card::lastFailure().empty()) card::keepFailure("there is no reader " + std::to_string(reader));
    return nullptr;
  }
  const std::shared_ptr<const card::CardCertificates> list = card::certificates(*slot);
  if (!list) return nullptr;
  const card::CardCertificate* chosen = nullptr;
  // A certificate id takes precedence over the index; when several certificates share the id text,
  // the loop keeps the last one.
  if (certId && *certId) {
    for (const card::CardCertificate& c : *list)
      if (c.idText == certId) chosen = &c;
  } else if (index >= 0 && static_cast<size_t>(index) < list->size()) {
    chosen = &(*list)[static_cast<size_t>(index)];
  }
  if (!chosen) {
    card::keepFailure("the card in reader " + std::to_string(reader) + " has no certificate " +
                      (certId && *certId ? std::string(certId) : "at index " + std::to_string(index)));
    return nullptr;
  }

  std::shared_ptr<card::TokenLogin> login;
  // On a failed login no session is made; the key is looked up only under this login.
  if (card::login(reader, source, pin, chosen->idText, login) != VESK_OK) return nullptr;
  // A silent session's PIN stays with a key that asks for it before every use.
  std::shared_ptr<card::TokenKey> key =
      card::findKey(login, chosen->id, reader, chosen->idText,
                    source == card::PinSource::Given ? pin : nullptr, chosen->x509.get());
  if (!key) {
    card::noteFailure("no private key for certificate " + chosen->idText + " on reader " +
                      std::to_string(reader));
    return nullptr;
  }
  auto session = std::make_unique<SignSession>();
  session->kind = SessionKind::Token;
  session->reader = reader;
  session->certificateId = chosen->idText;
  session->tokenKey = std::move(key);
  session->certificate = derOf(chosen->x509.get(), i2d_X509);
  // Without the certificate's DER no session is registered; dropping the unique_ptr releases the
  // token key and its share of the login.
  if (session->certificate.empty()) return nullptr;
  card::log(2, "session opened for certificate " + chosen->idText + " on reader " + std::to_string(reader));
  return registerSignSession(std::move(session));
}

}  // namespace
}  // namespace vesk

using vesk::guarded;

extern "C" {

// The unnamed third argument is ignored; unlike OpenSignSession, the caller's signHashAlgo is
// recorded and later used by the single-call entries.
void* OpenSignSessionEx(int id, int signHashAlgo, int) {
  return guarded<void*>(nullptr, [&]() -> void* {
    vesk::card::clearFailure();
    const vesk::DirectoryKeyStore store = vesk::DirectoryKeyStore::fromEnvironment();
    const vesk::KeyStoreListing my = store.list(vesk::KeyStoreFolder::My);
    const vesk::KeyStoreEntry* entry = my.entry(id);
    if (!entry) return nullptr;
    vesk::OpenedKey opened = store.openPrivateKey(*entry, nullptr);
    vesk::logKeyFileRefusal(entry->path, opened);
    return vesk::registerKeyStoreSession(id, signHashAlgo, std::move(opened));
  });
}

void* OpenSignSessionWithPINEx(int id, int signHashAlgo) {
  return guarded<void*>(nullptr, [&]() -> void* {
    vesk::card::clearFailure();
    const vesk::DirectoryKeyStore store = vesk::DirectoryKeyStore::fromEnvironment();
    const vesk::KeyStoreListing my = store.list(vesk::KeyStoreFolder::My);
    const vesk::KeyStoreEntry* entry = my.entry(id);
    if (!entry) return nullptr;
    vesk::OpenedKey opened = store.openPrivateKey(*entry, nullptr);
    // Only a key that needs a passphrase opens the dialog; declining it gives NULL, and the second
    // opening's outcome, good or not, goes to registerKeyStoreSession, which registers only an
    // opened key.
    if (opened.status == vesk::KeyOpenStatus::PassphraseNeeded) {
      const std::optional<vesk::card::Secret> passphrase =
          vesk::card::askPin({VESK_PIN_PURPOSE_PASSPHRASE, -1, entry->name, ""});
      if (!passphrase) return nullptr;
      opened = store.openPrivateKey(*entry, passphrase->c_str());
    }
    vesk::logKeyFileRefusal(entry->path, opened);
    return vesk::registerKeyStoreSession(id, signHashAlgo, std::move(opened));
  });
}

void* OpenSignSessionWithPINSSL(int reader, int slot, const char* certId, const char* p12File,
                                const char* p12Password, int) {
  return guarded<void*>(nullptr, [&]() -> void* {
    vesk::card::clearFailure();
    // Reader -1 selects a PKCS#12 file; any other reader is a token, with `slot` used as the
    // certificate's index there.
    if (reader == -1) return vesk::openPkcs12Session(p12File, p12Password);
    return vesk::openTokenSession(reader, slot, certId, vesk::card::PinSource::Interactive, nullptr);
  });
}

void* OpenSignSessionSSL(int reader, int slot, const char* certId, const char* p12File,
                         const char* p12Password, const char* pin) {
  return guarded<void*>(nullptr, [&]() -> void* {
    vesk::card::clearFailure();
    // A PKCS#12 file takes p12Password when given, else the PIN argument.
    if (reader == -1) return vesk::openPkcs12Session(p12File, p12Password ? p12Password : pin);
    return vesk::openTokenSession(reader, slot, certId, vesk::card::PinSource::Given, pin);
  });
}

// Both families share the one registry, so either close function closes either kind of session.
int CloseSignSessionSSL(void* session) { return CloseSignSession(session); }

}  // extern "C"
