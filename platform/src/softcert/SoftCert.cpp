// GetCertX509_P12 and the DER bytes of certificate handles.

#include <vesk/softcert.h>

#include "common/Guard.h"
#include "keystore/DirectoryKeyStore.h"
#include "signsession/SignSession.h"

#include <openssl/crypto.h>
#include <openssl/x509.h>

extern "C" {

// Opens the PKCS#12 file and logs a refusal through logKeyFileRefusal. It returns a new X509
// parsed from the certificate's DER only when the file opened and holds one. A NULL or empty path,
// a refused file or a missing certificate gives NULL.
void* GetCertX509_P12(const char* p12File, const char* password) {
  return vesk::guarded<void*>(nullptr, [&]() -> void* {
    if (!p12File || !*p12File) return nullptr;
    const vesk::OpenedKey opened = vesk::openPkcs12File(p12File, password, false);
    vesk::logKeyFileRefusal(p12File, opened);
    if (opened.status != vesk::KeyOpenStatus::Opened || opened.certificate.empty()) return nullptr;
    // d2i_X509 advances the pointer it is given, so a copy is passed instead of the vector's own
    // data.
    const unsigned char* p = opened.certificate.data();
    return d2i_X509(nullptr, &p, static_cast<long>(opened.certificate.size()));
  });
}

int GetCertX509RawLength(void* x509) {
  return vesk::guarded<int>(0, [&] {
    if (!x509) return 0;
    // With no output buffer, i2d_X509 only measures the encoding; a negative error becomes 0.
    const int n = i2d_X509(static_cast<X509*>(x509), nullptr);
    return n > 0 ? n : 0;
  });
}

unsigned char* GetCertX509Raw(void* x509) {
  return vesk::guarded<unsigned char*>(nullptr, [&]() -> unsigned char* {
    if (!x509) return nullptr;
    unsigned char* out = nullptr;
    // Since out starts as NULL, i2d_X509 allocates the buffer with OpenSSL's allocator; the caller
    // releases it with FreeOpenSSL.
    if (i2d_X509(static_cast<X509*>(x509), &out) <= 0) return nullptr;
    return out;
  });
}

void FreeOpenSSL(void* bytes) {
  vesk::guarded(0, [&] {
    OPENSSL_free(bytes);
    return 0;
  });
}

}  // extern "C"
