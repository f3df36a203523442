#ifndef VESK_SMARTCARD_PINHASH_H
#define VESK_SMARTCARD_PINHASH_H

// What a token's login keeps of its PIN: a salted hash, enough to tell whether a later session
// brings the same PIN, never enough to log in with. PBKDF2-HMAC-SHA256 over the PIN with a salt
// drawn anew for each hash; salt and hash lie on a locked page of their own that core dumps leave
// out (LockedSecret), and a comparison takes the same time whatever the PIN.

#include "smartcard/LockedSecret.h"

#include <cstddef>
#include <memory>

namespace vesk::card {

class PinHash {
 public:
  // The hash of `pin` (`length` bytes); NULL when no salt could be drawn, no page mapped or the
  // derivation failed.
  static std::unique_ptr<PinHash> of(const char* pin, size_t length);
  // Whether `pin` is the PIN this was made of.
  bool matches(const char* pin, size_t length) const;

 private:
  explicit PinHash(std::unique_ptr<LockedSecret> saltAndHash) : m_saltAndHash(std::move(saltAndHash)) {}
  std::unique_ptr<LockedSecret> m_saltAndHash;
};

}  // namespace vesk::card

#endif
