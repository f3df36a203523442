#include "common/CertificateBytes.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <climits>

namespace vesk {

namespace {

bool looksLikeDer(const unsigned char* data, size_t len) { return len > 0 && data[0] == 0x30; }

}  // namespace

std::vector<Der> certificatesFromBytes(const unsigned char* data, size_t len) {
  std::vector<Der> result;
  if (!data || len == 0 || len > static_cast<size_t>(INT_MAX)) return result;
  if (looksLikeDer(data, len)) {
    const unsigned char* p = data;
    X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(len)));
    if (cert && p == data + len) {
      if (Der der = derOf(cert.get(), i2d_X509); !der.empty()) result.push_back(std::move(der));
    }
  } else {
    BioPtr bio(BIO_new_mem_buf(data, static_cast<int>(len)));
    while (bio) {
      // The _AUX reader also takes "TRUSTED CERTIFICATE"; the trust settings are dropped.
      X509Ptr cert(PEM_read_bio_X509_AUX(bio.get(), nullptr, nullptr, nullptr));
      if (!cert) break;
      if (Der der = derOf(cert.get(), i2d_X509); !der.empty()) result.push_back(std::move(der));
    }
  }
  ERR_clear_error();
  return result;
}

std::vector<Der> crlsFromBytes(const unsigned char* data, size_t len) {
  std::vector<Der> result;
  if (!data || len == 0 || len > static_cast<size_t>(INT_MAX)) return result;
  if (looksLikeDer(data, len)) {
    const unsigned char* p = data;
    X509CrlPtr crl(d2i_X509_CRL(nullptr, &p, static_cast<long>(len)));
    if (crl && p == data + len) {
      if (Der der = derOf(crl.get(), i2d_X509_CRL); !der.empty()) result.push_back(std::move(der));
    }
  } else {
    BioPtr bio(BIO_new_mem_buf(data, static_cast<int>(len)));
    while (bio) {
      X509CrlPtr crl(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr));
      if (!crl) break;
      if (Der der = derOf(crl.get(), i2d_X509_CRL); !der.empty()) result.push_back(std::move(der));
    }
  }
  ERR_clear_error();
  return result;
}

}  // namespace vesk
