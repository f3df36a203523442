#include "common/Sha256.h"

#include <openssl/evp.h>

namespace vesk {

std::optional<Sha256Digest> sha256(const unsigned char* data, size_t len) noexcept {
  // Fetched once: an implicit fetch per call costs more than hashing a certificate. The method
  // is never freed, so no call can race with OpenSSL's own clean-up at process exit.
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (!md) return std::nullopt;
  Sha256Digest out{};
  unsigned int outLen = 0;
  static const unsigned char empty = 0;
  if (!EVP_Digest(data ? data : &empty, data ? len : 0, out.data(), &outLen, md, nullptr) ||
      outLen != out.size())
    return std::nullopt;
  return out;
}

}  // namespace vesk
