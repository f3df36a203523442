#ifndef VESK_REVOCATION_H
#define VESK_REVOCATION_H

/*
 * CRL and OCSP. The plain family (CRL_getCRL, CRL_getCRLId, CRL_loadCRL, CRL_FindCertInCrl,
 * CRL_FindCertInStoreCrl, CRL_CheckOCSP) is offered by libveskapi.so.2; the SSL family
 * (sslCRL_getCRL, sslCRL_getCRLId, sslCRL_FindCertInCrl, sslCRL_FindCertInStoreCrl,
 * sslCRL_CheckOCSP, CRL_SetTimeOutSSL) by libveskapissl.so.2.
 *
 * Network: http and https only; a time-out on every request, name lookup included (the SSL
 * family: the value of CRL_SetTimeOutSSL, one setting for the process; the plain family: 15
 * seconds); an answer larger than the caller's buffer is refused; at most three redirects, each
 * within the scheme of the first address; the family's proxy slot (vesk/proxy.h) carries every
 * request. CRL downloads (CRL_loadCRL) are requests of the plain family. After a failed download
 * or OCSP request, GetNetworkFailure (vesk/proxy.h) says why.
 *
 * Every failure code of this family is a verification result mask (bit 31 and the bit of one
 * finding), so a caller may combine them into a result:
 */

#include <vesk/platform.h>

/* the certificate is revoked */
#define VESK_REV_REVOKED ((int)0x80000004)
/* CRL server: no connection, time-out, HTTP error, refused redirect */
#define VESK_REV_SERVER ((int)0x80000010)
/* no CRL, or one that cannot be used */
#define VESK_REV_CRL_UNUSABLE ((int)0x80000080)
/* the CRL's update window does not hold now */
#define VESK_REV_CRL_EXPIRED ((int)0x80000100)
/* OCSP responder not reached, or it answered with an HTTP error */
#define VESK_REV_OCSP_COMM ((int)0x80000200)
/* an OCSP answer that does not count */
#define VESK_REV_OCSP_RESPONSE ((int)0x80000400)
/* "unknown", an unsigned error status, or no usable responder address */
#define VESK_REV_OCSP_STATUS ((int)0x80000800)
/* the issuer is not in a trusted store, or the issuer given is not the issuer */
#define VESK_REV_ISSUER_MISSING ((int)0x80010000)
/* the CRL is not the issuer's: another issuer name, or its signature fails */
#define VESK_REV_CRL_MISMATCH ((int)0x80020000)

/* Leeway for clocks that disagree, on every update window of a CRL or an OCSP answer. */
#define VESK_REV_CLOCK_SKEW_SECONDS 300
/* Maximum age of an OCSP answer without nextUpdate unless CRL_SetOcspMaxAge says otherwise. */
#define VESK_OCSP_MAX_AGE_DEFAULT 3600

/* Fixed capacities of the OCSP output buffers (their sizes are not passed). */
#define VESK_OCSP_RESPONSE_CAPACITY 10000000
#define VESK_OCSP_RESPONDER_CERT_CAPACITY 30000

VESK_BEGIN_DECLS

/*
 * A file of a CRL folder (the key store's crl/, a CA directory) larger than this is not read; its
 * first 64 KiB are, to learn whose CRL it is. Where it names a certificate's issuer, no CRL of the
 * folder speaks for that certificate (the file may hold the newest): CRL_getCRL hands out none,
 * and the store's state is VESK_CRL_STORE_TOO_LARGE. A CRL of ten million entries is some 225 MB.
 */
#define VESK_CRL_FILE_MAX_BYTES (256u * 1024 * 1024)

/*
 * CRL from the directory key store's crl/ folder (DER or PEM files; files in name order) for
 * the certificate `der`, handed out as DER. Of the CRLs whose issuer is the certificate's issuer,
 * only those count whose signature verifies with that issuer, taken from the plain family's
 * trusted store (the key store's ca/ folder: an issuer of the certificate that may sign CRLs);
 * the others are ignored (CRL_getCRLStoreState tells of them). Of those that count, the newest
 * (latest thisUpdate, the first in file order of equals) whose update window holds now (with
 * VESK_REV_CLOCK_SKEW_SECONDS of leeway) is handed out; when none holds now, the newest of them,
 * which CRL_FindCertInCrl then answers as expired. A delta CRL counts like any other here, and
 * CRL_FindCertInCrl refuses it: deltas are not applied to their base.
 *   Size query: crl NULL; *crlLen receives the CRL's length.
 *   Data call:  crl a buffer whose capacity is *crlLen on entry; receives the CRL, *crlLen its
 *               length. A CRL that no longer fits is VESK_REV_CRL_UNUSABLE.
 * `reserved` is not read (NULL).
 * 0 with a CRL; VESK_REV_CRL_UNUSABLE when there is none or the input is unusable
 * (CRL_getCRLStoreState tells why there is none).
 * The folder is read once per change (see platform/README.md); the CRL is otherwise not judged
 * here: CRL_FindCertInCrl does that.
 */
VESK_API int CRL_getCRL(const unsigned char* der, int derLen, unsigned char* crl, int* crlLen,
                        const char* reserved);

/*
 * As CRL_getCRL, from the CA directory `caPath` (every DER or PEM file in it that holds CRLs)
 * instead of the key store, with the issuer taken from that directory (the SSL family's trusted
 * store). The data call passes the address of the caller's buffer pointer; the pointer is never
 * replaced.
 */
VESK_API int sslCRL_getCRL(const unsigned char* der, int derLen, unsigned char** crl, int* crlLen,
                           const char* caPath);

/* The length of a CRL's identity: the SHA-256 of its DER. */
#define VESK_CRL_ID_LENGTH 32

/*
 * What CRL_getCRL would hand out for the certificate `der`, without its bytes: the CRL's identity
 * into `id`, a buffer of VESK_CRL_ID_LENGTH bytes, and its length into *crlLen. A caller that
 * keeps CRLs by their identity needs the bytes only when the identity is new to it, and judges the
 * CRL with CRL_FindCertInStoreCrl. Codes as CRL_getCRL's; without a CRL *crlLen is 0.
 */
VESK_API int CRL_getCRLId(const unsigned char* der, int derLen, unsigned char* id, int* crlLen);

/* As CRL_getCRLId, for sslCRL_getCRL on the CA directory `caPath`. */
VESK_API int sslCRL_getCRLId(const unsigned char* der, int derLen, unsigned char* id, int* crlLen,
                             const char* caPath);

/* What the store of CRL_getCRL holds for the certificate `der`:
 *   ISSUER          a CRL of the certificate's issuer that counts (CRL_getCRL hands it out);
 *   EMPTY           no CRL at all;
 *   OTHER_ISSUERS   CRLs, but only of other issuers;
 *   UNREADABLE      no CRL of the issuer, and files that hold no CRL that parses (the issuer's
 *                   may be among them);
 *   UNVERIFIED      CRLs in the issuer's name, but none whose signature verifies with an issuer
 *                   of the certificate from the family's trusted store: all ignored;
 *   ISSUER_IGNORED  as ISSUER, and beside it CRLs in the issuer's name whose signature does not
 *                   verify, which were ignored;
 *   TOO_LARGE       a file larger than VESK_CRL_FILE_MAX_BYTES whose first bytes name the
 *                   certificate's issuer: no CRL is handed out. */
#define VESK_CRL_STORE_ISSUER 0
#define VESK_CRL_STORE_EMPTY 1
#define VESK_CRL_STORE_OTHER_ISSUERS 2
#define VESK_CRL_STORE_UNREADABLE 3
#define VESK_CRL_STORE_UNVERIFIED 4
#define VESK_CRL_STORE_ISSUER_IGNORED 5
#define VESK_CRL_STORE_TOO_LARGE 6

/* Whether the store of CRL_getCRL (the key store's crl/ folder) holds a file it leaves unread
 * for being larger than VESK_CRL_FILE_MAX_BYTES: VESK_CRL_STORE_TOO_LARGE, and then `*text` (when
 * `text` is not NULL) receives an English text that names the file, the limit and the folder,
 * valid until the calling thread's next call that returns a text; else 0 (`*text` NULL). A caller
 * whose revocation check found something tells its user so: such a file may be the issuer's CRL. */
VESK_API int CRL_getCRLStoreLimit(const char** text);
/* As CRL_getCRLStoreLimit, for the CA directory `caPath` of sslCRL_getCRL. */
VESK_API int sslCRL_getCRLStoreLimit(const char** text, const char* caPath);

/*
 * Why CRL_getCRL finds a CRL for `der` or not: one of the VESK_CRL_STORE_ values, judged on the
 * key store's crl/ folder as it is now. VESK_E_ARGUMENT when `der` is not a certificate.
 */
VESK_API int CRL_getCRLStoreState(const unsigned char* der, int derLen);

/*
 * As CRL_getCRLStoreState, for sslCRL_getCRL on the CA directory `caPath`. Files there that hold
 * certificates and no CRL are what a CA directory holds; only files with neither count as
 * unreadable.
 */
VESK_API int sslCRL_getCRLStoreState(const unsigned char* der, int derLen, const char* caPath);

/*
 * Downloads the CRL at `url` (http or https; DER or PEM) into the caller's buffer *crl, whose
 * capacity is *crlLen on entry; *crlLen receives the length of the CRL, always as DER.
 * `user`, `password`, `domain` (NULL or empty for none) log in at the server of `url` when it
 * asks, and are never sent anywhere else (not to a redirect target on another scheme, host or
 * port). Callers pass them only for an address their client configured, never for an address
 * taken from a certificate.
 * 0 with a CRL; VESK_REV_SERVER when the exchange fails; VESK_REV_CRL_UNUSABLE when the address
 * is not http(s), the answer is larger than the buffer or is not a CRL.
 */
VESK_API int CRL_loadCRL(const char* url, unsigned char** crl, int* crlLen, const char* user,
                         const char* password, const char* domain);

/*
 * Looks the certificate up in the CRL (DER or PEM). The CRL counts only when it parses, its
 * issuer is the certificate's issuer, that issuer is found in the plain family's trusted store
 * (the key store's ca/ folder, see vesk/chain.h) and verifies both the
 * certificate's and the CRL's signature, the CRL is complete (no delta CRL, no indirect CRL, no
 * scope that leaves this certificate out: only-CA, only-user, only-attribute, or a distribution
 * point that the certificate does not name), neither the CRL nor any entry carries a critical
 * extension not processed here (processed: authority key identifier, issuing distribution point,
 * delta CRL indicator; in entries reason code and invalidity date; a CRL number, which must be
 * non-critical, makes the CRL unusable when critical), and its update window holds now (5 minutes'
 * leeway). A CRL limited to some reasons counts only when it lists the certificate; not listed
 * there, it is VESK_REV_CRL_UNUSABLE.
 * 0 when the CRL counts; *revocationTime then receives 0 when the certificate is not listed,
 * and its revocation time when it is listed: the entry's invalidity date where that lies before
 * its revocation date, else the revocation date (-1 when the entry has no usable time: it is
 * listed all the same). Otherwise VESK_REV_CRL_UNUSABLE, VESK_REV_CRL_MISMATCH, VESK_REV_CRL_EXPIRED or
 * VESK_REV_ISSUER_MISSING, and *revocationTime is left alone.
 * A CRL is walked once and kept (bounded: 32 CRLs, 512 MiB), found again by its bytes, so a
 * later call with the same CRL costs a comparison of the bytes and a lookup of the serial
 * number; its signature is verified once per issuer key.
 */
VESK_API int CRL_FindCertInCrl(const unsigned char* der, int derLen, const unsigned char* crl, int crlLen,
                               vesk_time* revocationTime);

/*
 * As CRL_FindCertInCrl, with the issuer taken from the CA directory `caPath` (the SSL family's
 * trusted store) instead of the key store: the search for a certificate whose SSL flag is set.
 */
VESK_API int sslCRL_FindCertInCrl(const unsigned char* der, int derLen, const unsigned char* crl, int crlLen,
                                  vesk_time* revocationTime, const char* caPath);

/*
 * As CRL_FindCertInCrl, on the CRL that CRL_getCRL chooses for `der` now, named by the identity
 * `id` (VESK_CRL_ID_LENGTH bytes) that CRL_getCRLId gave: no bytes are handed in or compared.
 * VESK_REV_CRL_UNUSABLE also when the store now chooses no CRL or one of another identity (the
 * folder changed in between): the caller then judges the bytes of CRL_getCRL as before.
 */
VESK_API int CRL_FindCertInStoreCrl(const unsigned char* der, int derLen, const unsigned char* id,
                                    vesk_time* revocationTime);

/* As CRL_FindCertInStoreCrl, for the CRL of sslCRL_getCRL on the CA directory `caPath`, judged
 * as sslCRL_FindCertInCrl judges. */
VESK_API int sslCRL_FindCertInStoreCrl(const unsigned char* der, int derLen, const unsigned char* id,
                                       vesk_time* revocationTime, const char* caPath);

/*
 * Asks the OCSP responder at `url` about the certificate `der`, issued by `issuer` (which the
 * caller took from a trusted store): a request with a SHA-1 CertID and a nonce, sent by HTTP
 * POST. The answer counts only when its status is successful, it answers this CertID, echoes
 * the nonce (when the responder echoes one at all), is signed by the issuer or by a responder
 * certificate that the issuer signed for OCSP signing (extended key usage OCSPSigning, valid
 * now), and it is fresh:
 *   with nextUpdate:    now lies in [thisUpdate - skew, nextUpdate + skew];
 *   without nextUpdate: now lies in [thisUpdate - skew, thisUpdate + max age], with the nonce
 *                       echoed or not (an answer a responder made in advance may be replayed
 *                       until it is that old);
 * skew is VESK_REV_CLOCK_SKEW_SECONDS, max age the value of CRL_SetOcspMaxAge. An answer that is
 * not fresh is VESK_REV_OCSP_RESPONSE, which the library's OCSP answer cache never stores.
 *   *response:       the caller's buffer of VESK_OCSP_RESPONSE_CAPACITY bytes (never replaced);
 *   *responseLen:    0 on entry; the length of the DER OCSP response written;
 *   *revocationTime: 0, or the revocation time (-1 when the answer has none usable): as for
 *                    CRL_FindCertInCrl, an invalidityDate among the SingleResponse's extensions
 *                    that lies before the revocation date is the time.
 * Results:
 *   0                       good: the response bytes, revocation time 0;
 *   VESK_REV_REVOKED        revoked: the response bytes and the revocation time;
 *   VESK_REV_OCSP_STATUS    "unknown", an unsigned error status, or a bad responder address;
 *   VESK_REV_OCSP_RESPONSE  the answer does not count (signature, signer, CertID, nonce,
 *                           window, syntax) or does not fit;
 *   VESK_REV_OCSP_COMM      the responder was not reached or answered with an HTTP error;
 *   VESK_REV_ISSUER_MISSING `issuer` does not parse or did not issue the certificate.
 * Without the result 0 or VESK_REV_REVOKED no bytes are written (*responseLen stays 0).
 */
VESK_API int CRL_CheckOCSP(const char* url, const unsigned char* der, unsigned int derLen,
                           const unsigned char* issuer, unsigned int issuerLen, unsigned char** response,
                           unsigned int* responseLen, vesk_time* revocationTime);

/*
 * As CRL_CheckOCSP, with the SSL family's time-out and proxy; with a counting answer it also
 * writes the DER certificate that signed the answer (the responder's, or the issuer's) into the
 * caller's buffer *responderCert of VESK_OCSP_RESPONDER_CERT_CAPACITY bytes, its length into
 * *responderCertLen (0 on entry).
 *
 * In both families a delegated responder also keeps the path rules of chains below the issuer
 * (see CERT_checkChainStructure): the issuer is a CA, and neither carries a critical extension
 * that OpenSSL does not process.
 */
VESK_API int sslCRL_CheckOCSP(const char* url, const unsigned char* der, unsigned int derLen,
                              const unsigned char* issuer, unsigned int issuerLen, unsigned char** response,
                              unsigned int* responseLen, vesk_time* revocationTime,
                              unsigned char** responderCert, unsigned int* responderCertLen);

/*
 * Judges an OCSP answer that a signature carries (vesk/pkcs7.h: VESK_PKCS7_LIST_OCSP_RESPONSES)
 * about the certificate `der`, issued by `issuer` (which the caller took from the family's trusted
 * store), under CRL_CheckOCSP's rules for an answer, without a request: its status is successful,
 * a SingleResponse's CertID names this certificate of this issuer (in SHA-1, SHA-256, SHA-384 or
 * SHA-512, as the answer chose), it is signed by the issuer or by a responder certificate that the
 * issuer signed for OCSP signing (valid now, keeping the path rules of chains), and its window
 * holds now as for CRL_CheckOCSP (the maximum age of CRL_SetOcspMaxAge without nextUpdate). No
 * nonce is asked for. Offered by libveskapi.so.2 for both families.
 *   *revocationTime: 0, or with VESK_REV_REVOKED the revocation time (-1 when none is usable).
 * Results as CRL_CheckOCSP's, without VESK_REV_OCSP_COMM: 0 good; VESK_REV_REVOKED;
 * VESK_REV_OCSP_STATUS ("unknown", an error status, a certificate that does not parse);
 * VESK_REV_OCSP_RESPONSE (the answer does not count: signature, signer, CertID, window, syntax);
 * VESK_REV_ISSUER_MISSING (`issuer` does not parse or did not issue the certificate).
 */
VESK_API int CRL_FindCertInOCSP(const unsigned char* der, int derLen, const unsigned char* issuer,
                                int issuerLen, const unsigned char* response, int responseLen,
                                vesk_time* revocationTime);

/* The two kinds of answer CRL_GetEntryDates reads. */
#define VESK_REV_ANSWER_CRL 0
#define VESK_REV_ANSWER_OCSP 1

/*
 * The dates of the entry that lists the certificate `der` as revoked in an answer the caller has
 * already judged (CRL_FindCertInCrl, CRL_CheckOCSP): `answer` a CRL (DER or PEM; kind
 * VESK_REV_ANSWER_CRL) or a DER OCSP response (VESK_REV_ANSWER_OCSP, whose SingleResponse is the one
 * with the certificate's serial number and issuer name hash). *revocationDate receives the
 * entry's revocation date, *invalidityDate its invalidityDate extension (RFC 5280 5.3.2; in OCSP
 * among the singleExtensions, RFC 6960 4.4); each -1 when absent or not usable.
 * The revocation time the judging calls hand out is the earlier of the two: the invalidity date
 * where it lies before the revocation date, else the revocation date.
 * 0 when the answer lists the certificate as revoked; VESK_REV_CRL_UNUSABLE when the input does not
 * parse or the answer holds no such entry (both dates then -1). Nothing is judged here: neither
 * signature, issuer nor update window. Offered by libveskapi.so.2 for both families.
 */
VESK_API int CRL_GetEntryDates(const unsigned char* der, int derLen, const unsigned char* answer,
                               int answerLen, int kind, vesk_time* revocationDate, vesk_time* invalidityDate);

/* The time-out of the SSL family's requests in milliseconds, for every object of the process
 * that makes them; 0 restores the default of 15 seconds, values above 10 minutes count as 10
 * minutes. Returns 0. */
VESK_API int CRL_SetTimeOutSSL(unsigned int milliseconds);

/*
 * The maximum age in seconds of an OCSP answer without nextUpdate, for both families and every
 * thread of the process (offered by libveskapi.so.2 only; libveskapissl.so.2 reads it there);
 * 0 restores VESK_OCSP_MAX_AGE_DEFAULT. Returns 0. CRL_GetOcspMaxAge returns the value in force.
 */
VESK_API int CRL_SetOcspMaxAge(unsigned int seconds);
VESK_API unsigned int CRL_GetOcspMaxAge(void);

VESK_END_DECLS

#endif
