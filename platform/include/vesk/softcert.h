#ifndef VESK_SOFTCERT_H
#define VESK_SOFTCERT_H

/*
 * Certificates of PKCS#12 files and the DER bytes of certificate handles (libveskapi.so.2).
 * Handles are OpenSSL X509 pointers, kept opaque by the library and released with FreeCertX509
 * (x509handles.h). Files of older tools (RC2-encrypted certificates, as "openssl pkcs12
 * -legacy" writes them) open too: OpenSSL's legacy provider is loaded once beside the default.
 */

#include <vesk/platform.h>

VESK_BEGIN_DECLS

/* The certificate that belongs to the key of PKCS#12 file `p12File`, opened with `password`
 * (both UTF-8; NULL or "" for a file with an empty password). Returns a new handle, or NULL when
 * the file cannot be read, is no PKCS#12 file, the password is wrong, it holds no certificate,
 * or its key derivations are beyond the key store's bound (platform/README.md; the sign
 * sessions' log, SC_InitLogging, names the file). The password is used for this call only. */
VESK_API void* GetCertX509_P12(const char* p12File, const char* password);

/* The DER length of a handle's certificate; 0 for NULL. */
VESK_API int GetCertX509RawLength(void* x509);
/* The DER bytes of a handle's certificate in a new buffer that the caller releases with
 * FreeOpenSSL; NULL for NULL. */
VESK_API unsigned char* GetCertX509Raw(void* x509);
/* Releases bytes handed out by GetCertX509Raw; NULL does nothing. */
VESK_API void FreeOpenSSL(void* bytes);

VESK_END_DECLS

#endif
