// Handles of OpenSSL certificates, handed to the library as opaque pointers.

#include <vesk/x509handles.h>

#include "common/Guard.h"

#include <openssl/x509.h>

extern "C" {

void* GetCertX509Dup(void* x509) {
  return vesk::guarded<void*>(nullptr, [&]() -> void* {
    if (!x509) return nullptr;
    // Another reference rather than a re-parsed copy: certificates are not changed once made,
    // and the reference count is atomic, so holders in different threads stay independent.
    X509* cert = static_cast<X509*>(x509);
    return X509_up_ref(cert) ? cert : nullptr;
  });
}

void FreeCertX509(void* x509) {
  vesk::guarded(0, [&] {
    X509_free(static_cast<X509*>(x509));
    return 0;
  });
}

}  // extern "C"
