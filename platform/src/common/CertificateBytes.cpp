#include "common/CertificateBytes.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <climits>
#include <utility>

namespace vesk {

namespace {

// One DER object filling all the bytes, or every PEM block the reader takes, re-encoded as DER.
template <typename Ptr, typename D2i, typename ReadPem, typename I2d>
std::vector<Der> objectsFromBytes(const unsigned char* data, size_t len, D2i d2i, ReadPem readPem, I2d i2d) {
  std::vector<Der> result;
  if (!data || len == 0 || len > static_cast<size_t>(INT_MAX)) return result;
  if (data[0] == 0x30) {  // a DER SEQUENCE; PEM begins with text
    const unsigned char* p = data;
    Ptr object(d2i(nullptr, &p, static_cast<long>(len)));
    if (object && p == data + len) {
      if (Der der = derOf(object.get(), i2d); !der.empty()) result.push_back(std::move(der));
    }
  } else {
    BioPtr bio(BIO_new_mem_buf(data, static_cast<int>(len)));
    while (bio) {
      Ptr object(readPem(bio.get(), nullptr, nullptr, nullptr));
      if (!object) break;
      if (Der der = derOf(object.get(), i2d); !der.empty()) result.push_back(std::move(der));
    }
  }
  ERR_clear_error();
  return result;
}

}  // namespace

std::vector<Der> certificatesFromBytes(const unsigned char* data, size_t len) {
  // The _AUX reader also takes "TRUSTED CERTIFICATE"; the trust settings are dropped.
  return objectsFromBytes<X509Ptr>(data, len, d2i_X509, PEM_read_bio_X509_AUX, i2d_X509);
}

std::vector<Der> crlsFromBytes(const unsigned char* data, size_t len) {
  return objectsFromBytes<X509CrlPtr>(data, len, d2i_X509_CRL, PEM_read_bio_X509_CRL, i2d_X509_CRL);
}

}  // namespace vesk
