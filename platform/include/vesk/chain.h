#ifndef VESK_CHAIN_H
#define VESK_CHAIN_H

/*
 * Certificate chains: issuer lookup, chain length, link signatures and trust anchors.
 *
 * Two families with the same functions: the plain family (libveskapi.so.2) and the "ssl" family
 * (libveskapissl.so.2, prefix "ssl"), whose functions take the CA directory path last (UTF-8).
 *
 * Trust. Issuers are found only in a configured trusted store:
 *   plain family  the ca/ folder of the directory key store (VESKAPI_KEYSTORE, see the key store)
 *   ssl family    the CA directory passed as `caPath`; a NULL or empty path is an empty store
 * A store is every regular file directly in its folder (links followed) that holds one DER
 * certificate or any number of PEM certificates; other files are skipped. Files are read in name
 * order. A store is loaded once per folder and loaded again when a file in it is added, removed,
 * replaced or changed. Certificates carried by the caller (inside a signature, say) never serve as
 * issuers here.
 *
 * Limits of a store: a file larger than 16 MiB is left out; reading stops at the file that would
 * take the store past 100,000 files, 100,000 certificates or 256 MiB of files. What a limit left
 * out is never left out silently: CERT_getTrustStoreState names the limit and the folder.
 *
 * Issuer of a certificate: a store certificate whose subject is the certificate's issuer name and
 * whose key identifiers agree with the certificate's authority key identifier where both are
 * present (OpenSSL's issuer check, which also wants keyCertSign where a key usage is present).
 * Among several, the first whose key verifies the certificate's signature is taken, a trust anchor
 * before others; when none verifies, the first in store order (a link whose signature then fails
 * shows in CERT_checkCertSignature). A self-signed certificate has no next issuer.
 *
 * Self-signed: subject equal to issuer, key identifiers that agree with themselves, and a signature
 * that verifies with the certificate's own key.
 * A self-issued CA certificate (equal names, another key: a CA's key rollover) is therefore not
 * self-signed, and the walk goes on to the key that signed it.
 *
 * Trust anchor: a self-signed certificate that is in the store (byte for byte). A chain is trusted
 * only when its walk ends at a trust anchor and its structure holds (CERT_checkChainStructure).
 */

#include <vesk/platform.h>

/* Capacity of the caller's buffer of CERT_getNextChainCert and sslCERT_getNextChainCert. An
 * issuer whose DER is longer is not returned (VESK_E_CAPACITY). */
#define VESK_CHAIN_CERT_CAPACITY 10000

/* Longest walk: CERT_getChainSize counts at most this many issuers. */
#define VESK_CHAIN_MAX_LINKS 16

/* Codes of this family besides the generic ones of platform.h. */
#define VESK_CHAIN_NO_ISSUER 1       /* no issuer in the store, or the certificate is self-signed */
#define VESK_CHAIN_BAD_SIGNATURE 2   /* the signature does not verify with the issuer's key */
#define VESK_CHAIN_NOT_ANCHOR 3      /* the certificate is no trust anchor of the store */
#define VESK_CHAIN_STRUCTURE 4       /* the path breaks a rule of certificate paths */
#define VESK_CHAIN_NOT_SELF_SIGNED 5 /* the certificate is not self-signed */
#define VESK_CHAIN_STORE_LIMIT 6     /* the trusted store was not read whole (a limit) */

VESK_BEGIN_DECLS

/* Number of issuers found by walking up from the certificate, one CERT_getNextChainCert after the
 * other: the walk stops at a self-signed issuer (counted), at a missing issuer, at an issuer
 * already seen (a loop; not counted) and after VESK_CHAIN_MAX_LINKS issuers. 0 for a self-signed
 * certificate and for one without an issuer in the store. Whether the last certificate reached is
 * a trust anchor is asked with CERT_isTrustAnchor. VESK_E_ARGUMENT or VESK_E_PARSE for bad input. */
VESK_API int CERT_getChainSize(const unsigned char* der, int derLen);
VESK_API int sslCERT_getChainSize(const unsigned char* der, int derLen, const char* caPath);

/* The issuer of the certificate, written as DER into the caller's buffer: `*buffer` points to
 * VESK_CHAIN_CERT_CAPACITY bytes owned by the caller, and `*bufferLen` receives the issuer's
 * length (its value on entry is ignored). The pointer `*buffer` is never changed. Returns 0, or
 * VESK_CHAIN_NO_ISSUER, VESK_E_CAPACITY (the issuer does not fit; nothing is written),
 * VESK_E_ARGUMENT (a NULL pointer) or VESK_E_PARSE; on failure `*bufferLen` is 0. */
VESK_API int CERT_getNextChainCert(const unsigned char* der, int derLen, unsigned char** buffer,
                                   int* bufferLen);
VESK_API int sslCERT_getNextChainCert(const unsigned char* der, int derLen, unsigned char** buffer,
                                      int* bufferLen, const char* caPath);

/* 0 when the signature of the certificate verifies with the public key of `issuer`, else
 * VESK_CHAIN_BAD_SIGNATURE (VESK_E_PARSE when either does not parse). No store is consulted; the
 * ssl twin ignores `caPath`. Passing the certificate as its own issuer checks a self-signature. */
VESK_API int CERT_checkCertSignature(const unsigned char* der, int derLen, const unsigned char* issuer,
                                     int issuerLen);
VESK_API int sslCERT_checkCertSignature(const unsigned char* der, int derLen, const unsigned char* issuer,
                                        int issuerLen, const char* caPath);

/* 0 when the certificate is self-signed by the rule above (equal names, key identifiers that agree
 * with themselves, a signature that verifies with its own key), else VESK_CHAIN_NOT_SELF_SIGNED
 * (VESK_E_ARGUMENT or VESK_E_PARSE for bad input). The one definition of self-signed for the
 * platform and its callers: the walk stops after such an issuer and every trust anchor is one. No
 * store is consulted; the ssl twin ignores `caPath`. */
VESK_API int CERT_isSelfSigned(const unsigned char* der, int derLen);
VESK_API int sslCERT_isSelfSigned(const unsigned char* der, int derLen, const char* caPath);

/* 0 when the certificate is a trust anchor of the family's store, else VESK_CHAIN_NOT_ANCHOR
 * (VESK_E_ARGUMENT or VESK_E_PARSE for bad input). */
VESK_API int CERT_isTrustAnchor(const unsigned char* der, int derLen);
VESK_API int sslCERT_isTrustAnchor(const unsigned char* der, int derLen, const char* caPath);

/* The issuer that CERT_getNextChainCert finds, whatever its length (an issuer longer than
 * VESK_CHAIN_CERT_CAPACITY, which CERT_getNextChainCert refuses with VESK_E_CAPACITY, say).
 * `*issuer` receives the issuer's DER, held by the platform for the calling thread until its next
 * call that returns bytes, and `*issuerLen` its length. Returns 0, or VESK_CHAIN_NO_ISSUER,
 * VESK_E_ARGUMENT (a NULL pointer) or VESK_E_PARSE; on failure `*issuer` is NULL and `*issuerLen`
 * 0. */
VESK_API int CERT_getNextChainCertAnySize(const unsigned char* der, int derLen, const unsigned char** issuer,
                                          int* issuerLen);
VESK_API int sslCERT_getNextChainCertAnySize(const unsigned char* der, int derLen,
                                             const unsigned char** issuer, int* issuerLen,
                                             const char* caPath);

/* Whether the family's trusted store, as the chain functions see it now, holds its whole folder:
 * 0 when it does (`*text` is set to NULL); VESK_CHAIN_STORE_LIMIT when reading stopped at, or
 * left a file out for, one of the limits above, and then `*text` (when `text` is not NULL)
 * receives an English text that names the limit and the folder or file, valid until the calling
 * thread's next call that returns a text. A caller whose chain was not found tells its user so:
 * the issuer or anchor may be among what was not read. */
VESK_API int CERT_getTrustStoreState(const char** text);
VESK_API int sslCERT_getTrustStoreState(const char** text, const char* caPath);

/* Drops the CA directories loaded so far (their snapshots); the next lookup in a directory loads
 * it again. A lookup in progress finishes on the snapshot it holds, so a release never breaks a
 * check running elsewhere in the process. Returns 0. */
VESK_API int sslCleanUpCAStore(void);

/* The structure of the path that CERT_getNextChainCert walks from the certificate up to a trust
 * anchor, judged once for the whole path by OpenSSL's path validation over exactly that path
 * (purpose any, no partial chains): every issuer must be a CA (basicConstraints CA:TRUE; only the
 * anchor may lack basicConstraints, as version 1 roots do, but not say CA:FALSE), path length
 * constraints hold (self-issued certificates not counted), issuers with a key usage allow
 * keyCertSign, no certificate (the anchor included) carries a critical extension that OpenSSL does
 * not process, and name constraints and policy constraints hold. A self-issued link (a key
 * rollover, with or without key identifiers) is judged like every other link, up to the anchor.
 * Validity periods, signatures and revocation are not judged here. A certificate that is itself a
 * trust anchor is judged alone.
 * Returns 0 when the structure holds; VESK_CHAIN_NOT_ANCHOR when the walk does not end at a trust
 * anchor (nothing is judged); VESK_CHAIN_STRUCTURE when the path breaks a rule, and then `*reason`
 * (when `reason` is not NULL) receives OpenSSL's reason with the depth of the certificate
 * concerned (0: the certificate itself), e.g. "invalid CA certificate at depth 1", valid until
 * the calling thread's next call that returns a text; otherwise `*reason` is set to NULL.
 * VESK_E_ARGUMENT or VESK_E_PARSE for bad input. */
VESK_API int CERT_checkChainStructure(const unsigned char* der, int derLen, const char** reason);
VESK_API int sslCERT_checkChainStructure(const unsigned char* der, int derLen, const char** reason,
                                         const char* caPath);

VESK_END_DECLS

#endif
