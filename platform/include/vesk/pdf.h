#ifndef VESK_PDF_H
#define VESK_PDF_H

/*
 * PDF signatures (libveskpdf.so.2): the signature contents and signer certificate of the
 * signature fields of a PDF document.
 *
 * Signatures are numbered from 0 in the order of their /Contents in the file, so that the last
 * one is the newest. `path` is the document's path as UTF-8.
 *
 * Two calls: with `buffer` NULL, `*len` receives the length of the item; then the caller passes a
 * buffer of that length with `*len` holding its capacity, and the item is written there with
 * `*len` set to its length. Codes: 0; anything else failure (the document or the signature cannot
 * be read, or the item does not fit: VESK_E_CAPACITY).
 *
 * The PDF reader that implements these is not part of this build yet: every call fails with
 * VESK_E_INTERNAL, and callers treat that as any unreadable signature.
 */

#include <vesk/platform.h>

VESK_BEGIN_DECLS

/* The signature contents of a PKCS#7 signature (sub-filters adbe.pkcs7.detached,
 * adbe.pkcs7.sha1, ETSI.CAdES.detached, ETSI.RFC3161): the outer DER element of /Contents,
 * without the zero padding. */
VESK_API int GetSignaturePKCS7(const char* path, int index, unsigned char* buffer, int64_t* len);

/* The signature contents of a PKCS#1 signature (sub-filter adbe.x509.rsa_sha1): the DER OCTET
 * STRING of /Contents, without the zero padding. */
VESK_API int GetSignaturePKCS1(const char* path, int index, unsigned char* buffer, int64_t* len);

/* The signer certificate (DER) of a PKCS#1 signature: the first certificate of /Cert. `which` is
 * the certificate's place in /Cert; callers pass 0. */
VESK_API int GetSignaturePKCS1Cert(const char* path, int index, int which, unsigned char* buffer,
                                   int64_t* len);

VESK_END_DECLS

#endif
