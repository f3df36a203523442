#ifndef VESK_COMMON_DEROF_H
#define VESK_COMMON_DEROF_H

// The DER encoding of an OpenSSL object through its i2d_ function, into memory the caller owns:
//   Der cert = derOf(x509, i2d_X509);
//   std::string key = derOf<std::string>(x509, i2d_X509);  // as a map key
// Empty when the object is null or cannot be encoded (no DER encoding is empty).

#include "common/OsslPtr.h"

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

// A certificate's DER as a byte string, the key of the sets and maps that hold certificates.
inline std::string derOf(const X509* cert) { return derOf<std::string>(cert, i2d_X509); }

}  // namespace vesk

#endif
