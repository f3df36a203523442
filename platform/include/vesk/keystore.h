#ifndef VESK_KEYSTORE_H
#define VESK_KEYSTORE_H

/*
 * Certificates of the plain family (libveskapi.so.2): the own certificates of the directory key
 * store, addressed by their provider id, the 0-based index of their file in the store's "my"
 * folder (files in name order; see platform/README.md). Each call reads the folder as it is
 * then. An entry whose certificate cannot be read without a passphrase (a protected file without
 * a readable certificate bag or companion certificate) keeps its index but has no certificate.
 * Listing runs no key derivation whose cost a file chooses: a file's encrypted certificates are
 * tried with the empty password only when its iteration counts are those of an ordinary export
 * (each at most 2048; see platform/README.md), and what a file gave is remembered by its bytes.
 */

#include <vesk/platform.h>

/* Capacity of the caller's field buffer of GetCertField, the terminating NUL included. */
#define VESK_KEYSTORE_FIELD_CAPACITY 2048

/* GetCertField: there is no entry at this index (past the last one, or negative). Only this
 * code ends a scan over the entries; every other failure concerns one entry. */
#define VESK_KEYSTORE_NO_ENTRY (-1)

VESK_BEGIN_DECLS

/* The number of entries of "my" (0 when the folder is missing). */
VESK_API int GetNumCert(void);

/* The DER length of entry `id`'s certificate; 0 when the entry has none or does not exist.
 * The bytes read are kept for GetCertRaw of the same id on the same thread. */
VESK_API int GetCertRawLength(int id);
/* The DER bytes of entry `id`'s certificate, or NULL. Right after GetCertRawLength(id) on the
 * same thread these are the bytes it measured, even when the folder changed meanwhile. The
 * bytes are the platform's: valid until the thread's next GetCertRawLength or GetCertRaw, never
 * freed by the caller. */
VESK_API const unsigned char* GetCertRaw(int id);

/* Writes field `fieldName` of entry `id`'s certificate into `buffer` (capacity
 * VESK_KEYSTORE_FIELD_CAPACITY) as NUL-terminated UTF-8 and its byte count into *length.
 * Field names: "SUBJECT", "ISSUER" (DN texts of certfields.h), "SERIALNUMBER" (the serial in the
 * certfields.h form), or a long attribute name of the DN text ("commonName", "serialNumber", ...)
 * for the values of that subject attribute, joined by ", ". Case counts.
 * Returns 0; VESK_KEYSTORE_NO_ENTRY when there is no entry at `id`; VESK_E_PARSE when the entry
 * has no readable certificate; VESK_E_NOT_FOUND when the certificate lacks the field;
 * VESK_E_ARGUMENT for a NULL or empty name, NULL buffer or length; VESK_E_CAPACITY when the text
 * does not fit. On every failure the buffer holds "" and *length is 0 (when they are given). */
VESK_API int GetCertField(int id, const char* fieldName, char* buffer, int* length);

VESK_END_DECLS

#endif
