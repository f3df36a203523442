#ifndef VESK_SIGNSESSION_SIGNSESSION_H
#define VESK_SIGNSESSION_SIGNSESSION_H

// Open sign sessions of the plain family. The handle that OpenSignSession returns is a key into
// the registry here, never an address: a handle is honoured only while it is registered, so a
// closed or made-up handle is refused instead of being dereferenced.

#include "keystore/DirectoryKeyStore.h"

#include <memory>
#include <vector>

namespace vesk {

struct SignSession {
  int id = -1;              // index in the key store's my/ folder when opened
  EvpPkeyPtr key;           // the opened private key
  Der certificate;          // its certificate; empty when the file and my/ hold none
  std::vector<Der> others;  // further certificates of the key's file
};

// Registers a session and returns its handle.
void* registerSignSession(std::unique_ptr<SignSession> session);
// The open session behind `handle`, or NULL. The shared pointer keeps the session alive for
// the caller even when another thread closes it meanwhile.
std::shared_ptr<SignSession> findSignSession(void* handle);
// Unregisters the session; false when `handle` is not open.
bool closeSignSession(void* handle);

}  // namespace vesk

#endif
