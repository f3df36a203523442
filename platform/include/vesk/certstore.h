#ifndef VESK_CERTSTORE_H
#define VESK_CERTSTORE_H

/*
 * Certificate stores and enveloped messages (libveskapi.so.2).
 *
 * Stores: "MY" is the my/ folder of the directory key store (own certificates with their private
 * keys, one PKCS#12 file each), "ADDRESSBOOK" its addressbook/ folder (other people's
 * certificates). Store names are compared ignoring ASCII case. Indexes follow the key store's
 * stable order (file names in byte order) and run from 0 to count-1.
 *
 * Messages: CMS enveloped data (RFC 5652, content type 1.2.840.113549.1.7.3) in DER. Encryption
 * uses AES-256-CBC for the content and RSA key transport (PKCS#1 v1.5) for the content key, one
 * KeyTransRecipientInfo per recipient, each naming its certificate by issuer and serial number.
 * Decryption accepts any content cipher and BER encodings as well.
 *
 * Capacities: every output buffer belongs to the caller and has the capacity written beside the
 * function, computed by the platform from the function's own arguments. Output that does not fit
 * gives VESK_E_CAPACITY and leaves the length untouched; nothing is ever written past it.
 *
 * Decrypted content stays in memory that is wiped when released and is never logged.
 */

#include <vesk/platform.h>

/* Capacity of the caller's buffer for one certificate (CertStore_GetCert) or one recipient
 * record (PKCS7_GetCipherCert). */
#define VESK_CERTSTORE_RECORD_CAPACITY 10000

/* Codes of this family beside those of platform.h. */
#define VESK_CERTSTORE_E_KEY_TYPE (-41) /* a recipient certificate has no RSA public key */
#define VESK_CERTSTORE_E_NO_KEY (-42)   /* no key of "MY" belongs to a recipient of the message */
#define VESK_CERTSTORE_E_LOCKED (-43)   /* a key of "MY" belongs to a recipient, but does not */
                                        /* open without a passphrase (a protected file, or an */
                                        /* unprotected one that others may read, or one whose */
                                        /* key derivations are beyond the key store's bound) */
#define VESK_CERTSTORE_E_DECRYPT (-44)  /* a recipient's key was opened, but the message does */
                                        /* not decrypt with it (damaged, or not for that key) */
#define VESK_CERTSTORE_E_STORE (-45)    /* a store entry cannot be read */

VESK_BEGIN_DECLS

/* ---- Stores --------------------------------------------------------------------------------- */

/* Number of certificates in `store` ("MY" or "ADDRESSBOOK"); 0 for an empty, missing or unknown
 * store. */
VESK_API int CertStore_GetCertNum(const char* store);

/* The DER of certificate `index` of `store`. `*cert` points to the caller's buffer of
 * VESK_CERTSTORE_RECORD_CAPACITY bytes; on success the DER stands there (the pointer is not
 * changed) and `*certLen` holds its length.
 * Codes: 0; VESK_E_ARGUMENT (unknown store, index out of range, NULL pointers);
 * VESK_CERTSTORE_E_STORE (the entry cannot be read); VESK_E_CAPACITY. */
VESK_API int CertStore_GetCert(const char* store, int index, unsigned char** cert, int* certLen);

/* ---- Encryption ----------------------------------------------------------------------------- */

/* Encrypts `msg` for the certificate `cert` (DER).
 * `out` has room for certLen + msgLen + 10,000 bytes; on success it holds the message and
 * `*outLen` its length.
 * Codes: 0; VESK_E_ARGUMENT (NULL or empty input); VESK_E_PARSE (the certificate does not
 * parse); VESK_CERTSTORE_E_KEY_TYPE; VESK_E_CAPACITY; VESK_E_MEMORY; VESK_E_INTERNAL. */
VESK_API int CertStore_EncryptMsg(const unsigned char* cert, int certLen, const unsigned char* msg,
                                  int msgLen, unsigned char* out, int* outLen);

/* Encrypts `msg` for `count` certificates: certs[i] holds certLens[i] bytes of DER. Each
 * recipient gets its record, in the order given (DER then sorts them in the message).
 * `out` has room for msgLen + count * (certLens[count-1] + 2,000) bytes.
 * Codes: as CertStore_EncryptMsg; VESK_E_ARGUMENT also for a count of 0 or less. */
VESK_API int CertStore_EncryptMsgMulti(const unsigned char* const* certs, const int* certLens, int count,
                                       const unsigned char* msg, int msgLen, unsigned char* out, int* outLen);

/* ---- Decryption ----------------------------------------------------------------------------- */

/* Decrypts `enc` with the first key of "MY", in store order, whose certificate a key-transport
 * recipient of the message names (by issuer and serial number, or by subject key identifier). There is no
 * passphrase argument: a key opens only under the key store's rule for files without a passphrase. When that
 * key cannot be opened or does not decrypt, the next matching key is tried. `out` has room for encLen bytes;
 * on success it holds the content and `*outLen` its length. Codes: 0; VESK_E_ARGUMENT; VESK_E_PARSE (not an
 * enveloped-data message); when no key decrypts, the most telling of VESK_CERTSTORE_E_DECRYPT or
 * VESK_E_CAPACITY (a key opened), VESK_CERTSTORE_E_LOCKED, VESK_CERTSTORE_E_STORE (a matching entry's key
 * file cannot be read) and VESK_CERTSTORE_E_NO_KEY. */
VESK_API int CertStore_DecryptMsg(const unsigned char* enc, int encLen, unsigned char* out, int* outLen);

/* ---- Recipients of a message ---------------------------------------------------------------- */

/* Number of RecipientInfos of an enveloped-data message; 0 for no input, VESK_E_PARSE when the
 * bytes are not an enveloped-data message. */
VESK_API int PKCS7_GetCipherCertNum(const unsigned char* enc, int encLen);

/* The encoding of RecipientInfo `index` (0 .. count-1, in the message's order) exactly as the
 * message holds it: for key transport a KeyTransRecipientInfo, which the CERT_S_ functions of
 * certfields.h read. `*record` points to the caller's buffer of VESK_CERTSTORE_RECORD_CAPACITY
 * bytes; on success the record stands there (the pointer is not changed) and `*recordLen` holds
 * its length.
 * Codes: 0; VESK_E_ARGUMENT (index out of range, NULL pointers, no input); VESK_E_PARSE;
 * VESK_E_CAPACITY. */
VESK_API int PKCS7_GetCipherCert(const unsigned char* enc, int encLen, int index, unsigned char** record,
                                 int* recordLen);

VESK_END_DECLS

#endif
