#ifndef VESK_RAWKEY_H
#define VESK_RAWKEY_H

/*
 * Raw use of a sign session's private key (libveskapissl.so.2): signing a digest or data, and
 * decrypting one RSA block.
 *
 * Key:       the key of the open sign session `session` (signsession.h): the PKCS#12 or key-store
 *            key it opened, or the token key with the certificate's CKA_ID under the token's
 *            login. A NULL or closed session opens nothing and never prompts:
 *            VESK_RAW_E_NO_SESSION. `x509` (an OpenSSL certificate handle, x509handles.h) must be
 *            the session's certificate, the same DER, else VESK_RAW_E_CERT_MISMATCH.
 * Hashes:    SignatureHashAlgo 0 SHA-1, 1 SHA-256, 2 SHA-384, 3 SHA-512, 4 RIPEMD-160; every
 *            other value (5, the 16-byte digest, included) is VESK_RAW_E_ALGORITHM.
 * Output:    `output` has the fixed capacity VESK_RAW_OUTPUT_CAPACITY; `*outputLength` receives
 *            the byte count (0 on failure). A key whose output could exceed the capacity gives
 *            VESK_E_CAPACITY before any work.
 * Secrets:   nothing of the input, output, key or PIN is logged; plaintext the platform held is
 *            wiped before its memory is released.
 * Check:     a signature goes back only when it verifies against the session's certificate,
 *            whatever key made it; otherwise VESK_SC_E_SIGNATURE and no output.
 * Codes:     0, VESK_E_ARGUMENT (NULL or empty input, NULL output or length pointer, a flag other
 *            than 0 or 1), VESK_E_CAPACITY, one of the VESK_RAW_E_ codes below, a VESK_SC_E_ code
 *            of the card layer (smartcard.h) for a token that fails (SC_GetLastFailure tells
 *            why), VESK_SC_E_SIGNATURE, or VESK_E_INTERNAL. A token
 *            key that asks for the PIN before every use asks for it once per call; a PIN that is
 *            wrong, declined or missing gives the card layer's code, for decryption as well.
 */

#include <vesk/platform.h>

/* Capacity of the output buffer of every function here. */
#define VESK_RAW_OUTPUT_CAPACITY 10000

#define VESK_RAW_E_NO_SESSION (-71)    /* the session is NULL, closed or was never opened */
#define VESK_RAW_E_CERT_MISMATCH (-72) /* x509 is NULL or not the session's certificate */
#define VESK_RAW_E_ALGORITHM (-73)     /* no such SignatureHashAlgo, or the key cannot use it */
#define VESK_RAW_E_DIGEST_LENGTH (-74) /* the digest is not as long as the algorithm's digests */
#define VESK_RAW_E_KEY_TYPE (-75)      /* the key cannot do the operation (decryption: not RSA) */
#define VESK_RAW_E_DECRYPT (-76)       /* the block does not decrypt: wrong length, padding or label */

VESK_BEGIN_DECLS

/* Signs the digest `input` (exactly the algorithm's digest length, else
 * VESK_RAW_E_DIGEST_LENGTH) made with `hashAlgo`.
 *   RSA keys, padding 0: PKCS#1 v1.5 over the algorithm's DigestInfo (on a token CKM_RSA_PKCS over
 *            a DigestInfo the platform builds);
 *   RSA keys, padding 1: RSASSA-PSS, MGF1 with the same digest, salt as long as the digest (on a
 *            token CKM_RSA_PKCS_PSS, which has no RIPEMD-160: VESK_RAW_E_ALGORITHM);
 *   EC keys:  ECDSA, the signature DER-encoded (a token's r and s converted); padding ignored.
 * Other key types: VESK_RAW_E_KEY_TYPE. */
VESK_API int SignHashRawSSL(const unsigned char* input, unsigned int inputLength, unsigned char* output,
                            unsigned int* outputLength, void* x509, void* session, int hashAlgo, int padding);

/* Digests `input` (any length above 0) with `hashAlgo`, then signs as SignHashRawSSL. */
VESK_API int SignDataRawSSL(const unsigned char* input, unsigned int inputLength, unsigned char* output,
                            unsigned int* outputLength, void* x509, void* session, int hashAlgo, int padding);

/* Decrypts one RSA block (exactly as long as the modulus). `oaep` 0: PKCS#1 v1.5; 1: OAEP with
 * SHA-1, MGF1-SHA-1 and an empty label (what `openssl pkeyutl -pkeyopt rsa_padding_mode:oaep`
 * makes); on a token CKM_RSA_PKCS or CKM_RSA_PKCS_OAEP. Keys other than RSA:
 * VESK_RAW_E_KEY_TYPE. Every fault of the block (length, padding, label) gives the one code
 * VESK_RAW_E_DECRYPT, so the answer tells nothing about where the block went wrong. */
VESK_API int RSADecryptBlobSSL(const unsigned char* input, unsigned int inputLength, unsigned char* output,
                               unsigned int* outputLength, void* x509, void* session, int oaep);

VESK_END_DECLS

#endif
