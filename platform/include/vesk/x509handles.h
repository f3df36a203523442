#ifndef VESK_X509HANDLES_H
#define VESK_X509HANDLES_H

/*
 * OpenSSL certificate handles (libveskapissl.so.2). The library never looks inside a handle: it
 * keeps it as an opaque pointer (an OpenSSL X509*), hands it back to the platform, and releases
 * every handle it obtained with FreeCertX509.
 */

#include <vesk/platform.h>

VESK_BEGIN_DECLS

/* A new handle to the same certificate (another reference, released with FreeCertX509);
 * NULL for a NULL handle. */
VESK_API void* GetCertX509Dup(void* x509);
/* Releases a handle obtained from the platform; NULL is allowed and does nothing. */
VESK_API void FreeCertX509(void* x509);

VESK_END_DECLS

#endif
