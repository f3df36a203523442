#ifndef VESK_SIGNSESSION_SIGNSESSION_H
#define VESK_SIGNSESSION_SIGNSESSION_H

// The process's one registry of open sign sessions (plain family, PKCS#12 files, card tokens),
// kept in libveskapi.so.2. This header is its interface for every platform object: an object
// that signs or decrypts with a session's key includes it and links libveskapi.so.2, and finds
// the key through findSignSession (exported; the other functions are for this object only).
//
// The handle that the open functions return is a key into the registry, never an address: a
// handle is honoured only while it is registered, so a closed or made-up handle is refused
// instead of being dereferenced. A session holds its family, key, certificate and chain, never a
// password; a token key that asks for the PIN before every use keeps the PIN of a silent
// session (card::TokenKey, in locked memory).
//
// Finding a session's key:
//   std::shared_ptr<const vesk::SignSession> s = vesk::findSignSession(handle);
//   if (!s) ...                                  // not an open session
//   if (s->softwareKey) EVP_PKEY_sign(...)       // key store and PKCS#12 sessions
//   else s->tokenKey->sign(mechanism, ...)       // token sessions: the private key with the
//                                                // certificate's CKA_ID, under the token's login
// The shared pointer keeps the key (and a token's login) usable while the caller holds it, even
// when another thread closes the session meanwhile.

#include <vesk/platform.h>

#include "keystore/DirectoryKeyStore.h"
#include "smartcard/Token.h"

#include <memory>
#include <string>
#include <vector>

namespace vesk {

enum class SessionKind {
  KeyStore,  // an entry of the key store's my/ folder
  Pkcs12,    // a PKCS#12 file named by the caller
  Token,     // a certificate of a card token and its private key
};

struct SignSession {
  SessionKind kind = SessionKind::KeyStore;
  int id = -1;                // index in the key store's my/ folder when opened; -1 otherwise
  int signHashAlgo = -1;      // the SignatureHashAlgo given when opened; -1 when none was given
  int reader = -1;            // the card reader of a token session; -1 otherwise
  std::string certificateId;  // the certificate id text of a token session
  EvpPkeyPtr key;             // the opened private key (KeyStore, Pkcs12)
  std::shared_ptr<card::TokenKey> tokenKey;  // the token's key (Token)
  Der certificate;                           // the key's certificate; empty when the file and my/ hold none
  std::vector<Der> others;                   // further certificates of the key's file (its chain)

  // The key of a software session, NULL for a token session.
  EVP_PKEY* softwareKey() const { return key.get(); }
};

// Registers a session and returns its handle.
void* registerSignSession(std::unique_ptr<SignSession> session);
// The open session behind `handle`, or NULL.
VESK_API std::shared_ptr<const SignSession> findSignSession(void* handle);
// Registers the opened key of entry `id` of the key store's my/ folder; NULL when it did not open.
void* registerKeyStoreSession(int id, int signHashAlgo, OpenedKey opened);
// Names a key file that did not open for a reason its caller cannot tell from a NULL handle or
// VESK_SIGN_E_KEY (its key derivations beyond the key store's bound) in the sign sessions' log
// (the card layer's, SC_InitLogging), with the iteration count; never a password. Does nothing for
// the other outcomes.
VESK_API void logKeyFileRefusal(const std::string& file, const OpenedKey& opened);
// Unregisters the session; false when `handle` is not open.
bool closeSignSession(void* handle);

}  // namespace vesk

#endif
