#include "smartcard/PinHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <climits>

namespace vesk::card {
namespace {

constexpr size_t kSaltSize = 16;
constexpr size_t kHashSize = 32;
// A PIN has a few digits, so no iteration count makes a stolen hash safe against a search of
// every PIN; the count makes each guess cost thousands of HMACs while a session that joins a
// login pays a few milliseconds at most. The page the hash lies on is what keeps it from being
// read.
constexpr int kIterations = 4096;

bool derive(const char* pin, size_t length, const unsigned char* salt, unsigned char* out) {
  return length <= static_cast<size_t>(INT_MAX) &&
         PKCS5_PBKDF2_HMAC(pin, static_cast<int>(length), salt, static_cast<int>(kSaltSize), kIterations,
                           EVP_sha256(), static_cast<int>(kHashSize), out) == 1;
}

}  // namespace

std::unique_ptr<PinHash> PinHash::of(const char* pin, size_t length) {
  if (!pin) return nullptr;
  std::array<unsigned char, kSaltSize + kHashSize> saltAndHash{};
  std::unique_ptr<PinHash> made;
  if (RAND_bytes(saltAndHash.data(), static_cast<int>(kSaltSize)) == 1 &&
      derive(pin, length, saltAndHash.data(), saltAndHash.data() + kSaltSize)) {
    std::unique_ptr<LockedSecret> kept =
        LockedSecret::copyOf(reinterpret_cast<const char*>(saltAndHash.data()), saltAndHash.size());
    if (kept) made.reset(new PinHash(std::move(kept)));
  }
  OPENSSL_cleanse(saltAndHash.data(), saltAndHash.size());
  return made;
}

bool PinHash::matches(const char* pin, size_t length) const {
  if (!pin) return false;
  const auto* kept = reinterpret_cast<const unsigned char*>(m_saltAndHash->data());
  std::array<unsigned char, kHashSize> hash{};
  const bool same =
      derive(pin, length, kept, hash.data()) && CRYPTO_memcmp(hash.data(), kept + kSaltSize, kHashSize) == 0;
  OPENSSL_cleanse(hash.data(), hash.size());
  return same;
}

}  // namespace vesk::card
