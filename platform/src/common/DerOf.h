#ifndef VESK_COMMON_DEROF_H
#define VESK_COMMON_DEROF_H

// The DER encoding of an OpenSSL object through its i2d_ function, into memory the caller owns:
//   Der cert = derOf(x509, i2d_X509);
//   std::string key = derOf<std::string>(x509, i2d_X509);  // as a map key
// Empty when the object is null or cannot be encoded (no DER encoding is empty).

#include "common/OsslPtr.h"

#include <cstddef>
#include <string>
#include <vector>

namespace vesk {

using Der = std::vector<unsigned char>;

template <typename Bytes = Der, typename T, typename I2d>
Bytes derOf(T* object, I2d i2d) {
  if (!object) return Bytes();
  unsigned char* out = nullptr;
  const int len = i2d(object, &out);
  if (len <= 0 || !out) return Bytes();
  const OpensslBytes owned(out);
  return Bytes(out, out + len);
}

// An ECDSA signature given as r and s side by side (as PKCS#11 returns it) as the DER of an
// ECDSA-Sig-Value (RFC 3279 2.2.3); empty for an odd or empty input.
inline Der ecdsaSignatureDer(const unsigned char* rs, size_t len) {
  if (!rs || len == 0 || len % 2 != 0) return Der();
  const int half = static_cast<int>(len / 2);
  EcdsaSigPtr sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(rs, half, nullptr);
  BIGNUM* s = BN_bin2bn(rs + half, half, nullptr);
  if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return Der();
  }
  return derOf(sig.get(), i2d_ECDSA_SIG);
}

// A certificate's DER as a byte string, the key of the sets and maps that hold certificates.
inline std::string derOf(const X509* cert) { return derOf<std::string>(cert, i2d_X509); }

}  // namespace vesk

#endif
