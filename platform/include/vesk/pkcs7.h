#ifndef VESK_PKCS7_H
#define VESK_PKCS7_H

/*
 * Signed data: PKCS#7 / CMS SignedData (RFC 5652), RFC 3161 timestamp tokens, PKCS#1 signature
 * values, and a small ASN.1 reader.
 *
 *   libveskapi.so.2     PKCS7_* and GetHashFromPKCS1Signature, the ASN.1 classes below
 *   libveskapissl.so.2  sslPKCS7_IsTimestamp, sslPKCS7_GetData, sslCMS_Verify, sslCMS_VerifyFile,
 *                       sslCMS_VerifyDigest
 *
 * Input. Every PKCS7_ function takes the bytes of a ContentInfo holding a SignedData and their
 * length (an int). BER is accepted (indefinite lengths included), as are trailing bytes after the
 * ContentInfo (a PDF's zero padding). A bare SignedData without its ContentInfo is not accepted.
 * Parsed structures are cached inside the platform, keyed by the SHA-256 of the bytes, so a
 * caller may ask one question after the other about the same bytes. Every call hashes the bytes
 * once more, though: a caller that reads a whole list takes it in one call (PKCS7_GetItems,
 * PKCS7_GetSignerCertIndexes), so that reading costs no more than the list is long.
 *
 * Signers are numbered 0 .. count-1 in the order of the SignerInfos, certificates and attribute
 * certificates in the order of the certificate set, CRLs in the order of the CRL set.
 *
 * The CRL set (RevocationInfoChoices) holds X.509 CRLs and other formats (OtherRevocationInfoFormat):
 * CRLs are listed as CRLs; OCSP answers (RFC 5940's id-ri-ocsp-response 1.3.6.1.5.5.7.16.2, an
 * OCSPResponse, and id-pkix-ocsp-basic 1.3.6.1.5.5.7.48.1.1, a BasicOCSPResponse as CAdES writes
 * it) are listed by VESK_PKCS7_LIST_OCSP_RESPONSES, each as an OCSPResponse (a basic one inside a
 * successful envelope), in set order, not judged here (CRL_FindCertInOCSP of revocation.h judges
 * one); any other format is passed over. None of them is signed by a signer, so none changes how a
 * signature is judged, nor does the SignedData version (1 to 5) they make.
 *
 * Signer records. A signer is handed out as the DER of an IssuerAndSerialNumber, which the CERT_S_
 * functions of certfields.h read: the issuer and serial of the SignerInfo, or, for a signer named
 * by subject key identifier, the issuer and serial of the certificate of the set carrying that
 * key identifier (so that the texts equal CERT_getIssuer and CERT_getSerialNum of that
 * certificate). A key-identifier signer whose certificate is not in the set is handed out as the
 * head of its SignerInfo, SEQUENCE { version 3, [0] subjectKeyIdentifier }, whose CERT_S_ texts
 * are NULL: it matches no certificate.
 *
 * Scratch buffers. The extraction functions (PKCS7_GetSignerCert, PKCS7_GetCert, PKCS7_GetAttrCert,
 * PKCS7_GetSignedAttrCert, PKCS7_GetCRL, PKCS7_GetTimestampBlob) take the address of a pointer to
 * the caller's buffer, whose capacity is the length of the PKCS#7 bytes given. On success the
 * item's DER stands at the start of that buffer; the pointer itself is never changed. An item that
 * does not fit gives VESK_E_CAPACITY and nothing is written.
 *
 * Bytes returned by pointer (digests) are held by the platform in storage of the calling thread
 * and stay valid until the same thread's next call that returns bytes; copy them at once and
 * never free them.
 *
 * Digest-algorithm ids (GetHashFromPKCS1Signature): 0 unknown, 1 SHA-1, 2 RIPEMD-160, 3 MD5,
 * 4 SHA-256, 5 SHA-384, 6 SHA-512.
 *
 * Signer certificates. The certificate of a signer is the one certificate of the set that its
 * SignerIdentifier names by RFC 5652's rules: issuerAndSerialNumber (the issuer name compared as
 * RFC 5280 7.1 asks, in OpenSSL's canonical form: letter case and runs of spaces do not matter;
 * and the serial), or subjectKeyIdentifier (the certificate's extension). Two or more different
 * certificates that match leave the signer without one: nothing guesses between them.
 * PKCS7_GetSignerCertIndex names that certificate; verification uses exactly it.
 *
 * Verification (sslCMS_Verify, sslCMS_VerifyFile, sslCMS_VerifyDigest, PKCS7_Verify) checks every
 * signer's signature over the content and its signed attributes: the signer's certificate must be
 * settled (above), its digest algorithm must be one the digestAlgorithms set lists (as OpenSSL's
 * CMS layer asks), the messageDigest attribute must match the content, a signingCertificate or
 * signingCertificateV2 attribute (RFC 2634, RFC 5035) must parse and its first ESSCertID must name
 * the signer's certificate (the hash over its DER with the attribute's algorithm, and the
 * issuerSerial when present), and the signature must verify with that certificate's key. A signer
 * without such an attribute is judged without it. The attribute of a timestamp token's signer is
 * not judged here (the token's own checks are timestamp.h's). Chains, validity periods and revocation are not
 * judged here: the certificate layer does that under its validity model.
 *
 * Signed attributes: a signature over them is verified over their DER (RFC 5652 5.4, the SET OF
 * sorted), and where they are stored in another order, over them as stored too; either verdict
 * makes the signature sound (OpenSSL's CMS layer takes the stored order alone).
 *
 * Signature algorithms verified: RSA (PKCS#1 v1.5 and RSASSA-PSS), ECDSA and DSA, with any digest
 * OpenSSL computes, as OpenSSL's CMS layer verifies them; Ed25519 and Ed448 (RFC 8419, keys and
 * certificates of RFC 8410), whose signature algorithm must name the key's own and whose digest
 * algorithm must be SHA-512 for Ed25519 and SHAKE256 of 512 bits for Ed448 (id-shake256-len with
 * the parameter 512, or id-shake256): another pairing fails as a signature that does not verify,
 * whether its digest is computed or not. EdDSA is verified strictly: a key or R that is a point of
 * small order or not canonically encoded (certfields.h, CERT_getPkWeakness), or an S not below the
 * group order, fails as a signature that does not verify, though OpenSSL takes some such
 * signatures that anyone can make. With signed attributes an EdDSA signature is verified over
 * them (above), the messageDigest over the content as for any signer; without them over the
 * content itself, which EdDSA takes in one piece: content
 * given in memory is verified whatever its size, content read from a file (sslCMS_VerifyFile) up
 * to 100 MiB, and beyond that the signer is not judged. A signer whose certificate holds another
 * key (none that parses, X25519, a key of an algorithm OpenSSL does not verify), or whose digest
 * OpenSSL does not compute (an extendable-output function other than SHAKE256 included), is not
 * judged either (id-shake256-len of another length than 512 bits among them). Nor is, beside such
 * a signer or an EdDSA signer, a signer without signed
 * attributes that signed a digest with another key than plain RSA (RSA-PSS, ECDSA, DSA): only
 * OpenSSL's CMS layer verifies those, and it refuses a SignedData with a signer it cannot judge as
 * a whole.
 *
 * Precedence: each signer is judged on its own, so a signer that fails fails the verification
 * whatever the others are (VESK_PKCS7_E_SIGNATURE): a certificate that is not settled, a digest
 * the set does not list, a signature that does not verify, or a messageDigest that differs from
 * the content's (compared for a signer not judged too, wherever its digest is computed). Only when
 * no signer fails and one is not judged is the answer VESK_PKCS7_E_UNSUPPORTED. A timestamp
 * response is judged as its token.
 */

#include <vesk/platform.h>

#include <stddef.h>

/* Codes of this family besides the generic ones of platform.h. */
#define VESK_PKCS7_E_NO_CONTENT (-51)       /* the SignedData is detached and no content was given */
#define VESK_PKCS7_E_SIGNATURE (-52)        /* a signature does not verify over the content, or its */
                                            /* signer's certificate is not in the certificate set */
#define VESK_PKCS7_E_FILE (-53)             /* the content file cannot be opened or read */
#define VESK_PKCS7_E_NO_ITEM (-54)          /* the index names no item (out of range, or an empty place) */
#define VESK_PKCS7_E_NEED_CONTENT (-55)     /* the digest given does not settle the check: the content */
                                            /* itself is needed (sslCMS_VerifyDigest) */
#define VESK_PKCS7_E_AMBIGUOUS_SIGNER (-56) /* two or more different certificates of the set match */
                                            /* the signer's identifier */
#define VESK_PKCS7_E_SIGNING_CERT (-57)     /* the signingCertificate(V2) attribute does not parse */
                                            /* or names another certificate than the signer's */
#define VESK_PKCS7_E_UNSUPPORTED (-58)      /* no signer fails, but one cannot be judged: its key or */
                                            /* digest is one verification does not support (see */
                                            /* Verification at the top) */

VESK_BEGIN_DECLS

/* ---- Structure ------------------------------------------------------------------------------ */

/* The SignedData version (1 .. 5 as written, any other number as written); -1 when the bytes are
 * no SignedData. */
VESK_API int PKCS7_GetVersion(const unsigned char* p7, int p7Len);

/* 1 when the SignedData encapsulates an RFC 3161 TSTInfo (content type 1.2.840.113549.1.9.16.1.4),
 * else 0 (also for bytes that do not parse). */
VESK_API int PKCS7_IsTimestamp(const unsigned char* p7, int p7Len);
VESK_API int sslPKCS7_IsTimestamp(const unsigned char* p7, int p7Len);

/* 1 when the signature algorithm of signer 0 is id-RSASSA-PSS (1.2.840.113549.1.1.10), else 0 (also
 * for a SignedData without signers and for bytes that do not parse). */
VESK_API int PKCS7_IsRSASSA_PSS_Signature(const unsigned char* p7, int p7Len);

/* Counts: signers; X.509 certificates of the certificate set; CRLs of the CRL set (only those in
 * the X.509 CRL form); attribute certificates of the certificate set (v1 [1] and v2 [2]
 * choices); attribute certificates carried in signed attributes of all signers (the
 * certifiedAttributes of id-aa-ets-signerAttr 1.2.840.113549.1.9.16.2.18, and the attribute
 * certificates of certifiedAttributesV2 of signer-attributes-v2 0.4.0.19122.1.1), signer by
 * signer. 0 for none, VESK_E_PARSE when the bytes are no SignedData. */
VESK_API int PKCS7_GetSignerCertNum(const unsigned char* p7, int p7Len);
VESK_API int PKCS7_GetCertNum(const unsigned char* p7, int p7Len);
VESK_API int PKCS7_GetCRLNum(const unsigned char* p7, int p7Len);
VESK_API int PKCS7_GetAttrCertNum(const unsigned char* p7, int p7Len);
VESK_API int PKCS7_GetSignedAttrCertNum(const unsigned char* p7, int p7Len);

/* Item `index` of the lists above, written into the scratch buffer (see the top): the signer
 * record, a certificate's DER, an attribute certificate's DER (re-tagged as the SEQUENCE it is),
 * a CRL's DER. `*len` receives the length (its value on entry is ignored; 0 on failure).
 * Codes: 0; VESK_E_ARGUMENT (NULL pointers); VESK_E_PARSE; VESK_PKCS7_E_NO_ITEM;
 * VESK_E_CAPACITY. */
VESK_API int PKCS7_GetSignerCert(const unsigned char* p7, int p7Len, int index, unsigned char** buffer,
                                 int* len);
VESK_API int PKCS7_GetCert(const unsigned char* p7, int p7Len, int index, unsigned char** buffer, int* len);
VESK_API int PKCS7_GetCRL(const unsigned char* p7, int p7Len, int index, unsigned char** buffer, int* len);
VESK_API int PKCS7_GetAttrCert(const unsigned char* p7, int p7Len, int index, unsigned char** buffer,
                               int* len);
VESK_API int PKCS7_GetSignedAttrCert(const unsigned char* p7, int p7Len, int index, unsigned char** buffer,
                                     int* len);

/* The lists of PKCS7_GetItems: each item as the one-item call hands it out. */
#define VESK_PKCS7_LIST_SIGNERS 1           /* signer records (PKCS7_GetSignerCert) */
#define VESK_PKCS7_LIST_CERTS 2             /* certificates of the set (PKCS7_GetCert) */
#define VESK_PKCS7_LIST_CRLS 3              /* CRLs of the set (PKCS7_GetCRL) */
#define VESK_PKCS7_LIST_ATTR_CERTS 4        /* attribute certificates of the set (PKCS7_GetAttrCert) */
#define VESK_PKCS7_LIST_SIGNED_ATTR_CERTS 5 /* those of signed attributes (PKCS7_GetSignedAttrCert) */
#define VESK_PKCS7_LIST_DIGEST_OIDS 6       /* each signer's digest-algorithm OID as PKCS7_GetHashAlgo */
                                            /* gives it, dotted, without a NUL; empty for none */
#define VESK_PKCS7_LIST_OCSP_RESPONSES 7    /* the OCSP answers of the CRL set (below) */

/* Every item of list `list` (VESK_PKCS7_LIST_) in one call. The items are written into `buffer`
 * one after the other, in list order, and `lengths[i]` receives the length of item i.
 * With `buffer` NULL nothing is written: `*size` receives the summed length of the items and
 * `*count` their number (`lengths` is not read and may be NULL). Otherwise `*size` holds on entry
 * the capacity of `buffer` in bytes and `*count` that of `lengths` in entries; they receive the
 * summed length and the number.
 * Codes: 0; VESK_E_ARGUMENT (NULL `p7`, `size` or `count`, a non-positive `p7Len`, an unknown
 * list, a buffer without `lengths`, a negative capacity); VESK_E_PARSE; VESK_E_CAPACITY (the
 * items do not fit `buffer` or `lengths`: nothing is written, and `*size` and `*count` receive
 * what they need). On any other failure `*size` and `*count` receive 0. */
VESK_API int PKCS7_GetItems(const unsigned char* p7, int p7Len, int list, unsigned char* buffer,
                            int64_t* size, int* lengths, int* count);

/* The certificate of signer `index` (see Signer certificates at the top): `*certIndex` (may be
 * NULL) receives its index in the certificate set, or -1 when there is none or no single one.
 * Codes: 0, the signer's certificate is settled; VESK_PKCS7_E_NO_ITEM (no such signer, or no
 * certificate of the set matches); VESK_PKCS7_E_AMBIGUOUS_SIGNER (`*certIndex` -1);
 * VESK_PKCS7_E_SIGNING_CERT (`*certIndex` names the certificate, which the attribute does not
 * name); VESK_E_PARSE; VESK_E_ARGUMENT. Each code other than 0 makes verification fail with
 * VESK_PKCS7_E_SIGNATURE. */
VESK_API int PKCS7_GetSignerCertIndex(const unsigned char* p7, int p7Len, int index, int* certIndex);

/* PKCS7_GetSignerCertIndex for every signer in one call: `certIndexes[i]` and `codes[i]` receive
 * the certificate index and the code that call gives for signer i. `*count` holds on entry the
 * capacity of both arrays in entries and receives the number of signers; with both arrays NULL
 * only the number is given. Codes: 0; VESK_E_ARGUMENT (NULL `p7` or `count`, a non-positive
 * `p7Len`, one array NULL and not the other, a negative capacity); VESK_E_PARSE (`*count` 0);
 * VESK_E_CAPACITY (more signers than the arrays hold: nothing is written, `*count` receives the
 * number). */
VESK_API int PKCS7_GetSignerCertIndexes(const unsigned char* p7, int p7Len, int* certIndexes, int* codes,
                                        int* count);

/* The digest-algorithm OID (dotted) of signer `index`; NULL when there is none. `*status` (may be
 * NULL) receives 0, or VESK_E_ARGUMENT / VESK_E_PARSE / VESK_PKCS7_E_NO_ITEM with NULL. */
VESK_API const char* PKCS7_GetHashAlgo(const unsigned char* p7, int p7Len, int index, int* status);

/* ---- Signed values -------------------------------------------------------------------------- */

/* The messageDigest signed attribute of signer 0: its bytes (thread storage, see the top) and
 * their length in `*len`. NULL, and `*len` 0, when signer 0 has no signed attributes or no such
 * attribute, and for bytes that are no SignedData. */
VESK_API const unsigned char* PKCS7_GetHashValue(const unsigned char* p7, int p7Len, int* len);

/* The signingTime signed attribute of signer 0 as seconds since 1970 UTC; VESK_TIME_ABSENT when
 * there is none. */
VESK_API vesk_time PKCS7_GetSigningTime(const unsigned char* p7, int p7Len);

/* The encapsulated content. With `buffer` NULL: `*len` receives the content's length. Otherwise
 * `buffer` has the capacity `*len` holds on entry; the content is written there and `*len`
 * receives its length. Codes: 0; VESK_E_ARGUMENT (NULL `len`); VESK_E_PARSE;
 * VESK_PKCS7_E_NO_CONTENT (a detached SignedData; `*len` is 0); VESK_E_CAPACITY. A present but
 * empty content gives 0 with length 0. */
VESK_API int PKCS7_GetData(const unsigned char* p7, int p7Len, unsigned char* buffer, unsigned int* len);
VESK_API int sslPKCS7_GetData(const unsigned char* p7, int p7Len, unsigned char* buffer, unsigned int* len);

/* ---- Timestamp tokens ----------------------------------------------------------------------- */

/* The DER of the TSTInfo that a timestamp token encapsulates, written into the scratch buffer
 * (capacity p7Len); `*len` receives its length. Returns 1 on success and 0 on any failure (no
 * token, no content, NULL pointers, capacity), with `*len` 0. */
VESK_API int PKCS7_GetTimestampBlob(const unsigned char* p7, int p7Len, unsigned char** buffer,
                                    unsigned int* len);

/* The hashedMessage of a TSTInfo's messageImprint (thread storage), its length in `*len`; NULL and
 * 0 when the bytes are no TSTInfo. */
VESK_API const unsigned char* PKCS7_GetTimestampHashValue(const unsigned char* tstInfo, int tstInfoLen,
                                                          int* len);

/* The genTime of a TSTInfo as seconds since 1970 UTC (fractions dropped); VESK_TIME_ABSENT when
 * the bytes are no TSTInfo. */
VESK_API vesk_time PKCS7_GetTimestampDateTime(const unsigned char* tstInfo, int tstInfoLen);

/* ---- Verification --------------------------------------------------------------------------- */

/* Verifies the SignedData (see the top) over its content: the encapsulated content when the
 * SignedData carries one (then `content` is not read), else the `contentLen` bytes of `content`.
 * A timestamp response (PKIStatusInfo followed by the token) is verified as its token.
 * A `contentLen` of 0 is empty content (whatever `content` is); NULL content with a positive length,
 * or a negative length, is no content.
 * Codes: 0 valid; VESK_E_ARGUMENT (no SignedData bytes); VESK_E_PARSE; VESK_PKCS7_E_NO_CONTENT
 * (detached, and no content given); VESK_PKCS7_E_SIGNATURE; VESK_PKCS7_E_UNSUPPORTED. */
VESK_API int sslCMS_Verify(const unsigned char* p7, int p7Len, const unsigned char* content, int contentLen);

/* The same for a detached SignedData whose content lies in a file, read in pieces (the file is
 * never held in memory whole). `ranges` holds `rangeCount` pairs of 64-bit offset and length; the
 * content is those byte ranges of the file, one after the other (a PDF's ByteRange). With
 * `ranges` NULL or `rangeCount` 0 the content is the whole file. When the SignedData carries its
 * content, that content is verified and the file is not read.
 * Codes: as sslCMS_Verify; VESK_E_ARGUMENT also for a NULL path, a negative offset or length, or a
 * range count below 0; VESK_PKCS7_E_FILE (the file cannot be opened or read, or a range lies
 * beyond its end). */
VESK_API int sslCMS_VerifyFile(const unsigned char* p7, int p7Len, const char* path, const int64_t* ranges,
                               int rangeCount);

/* Verifies a detached SignedData with the digest of its content, computed by the caller with the
 * algorithm `digestId` (the ids of GetHashFromPKCS1Signature), so that the content is not read
 * again. The verdict is the one sslCMS_Verify gives over that content: every signer's certificate
 * is in the set, its signature over the signed attributes verifies and its messageDigest equals
 * `digest`, or, for a signer without signed attributes, its signature over `digest` verifies.
 * The digest settles the check only when every signer that can be judged (see Verification at the
 * top) digests with that algorithm, one of SHA-1, SHA-256, SHA-384 and SHA-512, and has signed
 * attributes or an RSA key (PKCS#1 v1.5, the rsaEncryption or an RSA signature OID); otherwise
 * (an EdDSA signer without signed attributes signed the content, not a digest; Ed448's SHAKE256
 * and SHA-224 have no id) the answer is VESK_PKCS7_E_NEED_CONTENT and the caller verifies with
 * the content (sslCMS_Verify, sslCMS_VerifyFile). A SignedData that carries its content, and
 * a timestamp response, are verified over that content as sslCMS_Verify does (`digest` is not
 * compared).
 * Codes: 0 valid; VESK_E_ARGUMENT (no SignedData bytes, no digest, or a digest whose length is not
 * the algorithm's); VESK_E_PARSE; VESK_PKCS7_E_SIGNATURE; VESK_PKCS7_E_UNSUPPORTED;
 * VESK_PKCS7_E_NEED_CONTENT. */
VESK_API int sslCMS_VerifyDigest(const unsigned char* p7, int p7Len, int digestId,
                                 const unsigned char* digest, int digestLen);

/* Verifies a SignedData that carries its content (an enveloping signature or a timestamp token),
 * or a timestamp response as its token. Codes: as sslCMS_Verify (a detached SignedData gives
 * VESK_PKCS7_E_NO_CONTENT). */
VESK_API int PKCS7_Verify(const unsigned char* p7, int p7Len);

/* ---- PKCS#1 --------------------------------------------------------------------------------- */

/* The digest inside an RSA PKCS#1 v1.5 signature value: the value is opened with the public key
 * of the certificate (DER) and its DigestInfo read. Returns the digest (thread storage), its
 * length in `*len` and its digest-algorithm id in `*algo` (0 for a DigestInfo whose algorithm is
 * not in the table, the digest still returned). NULL, `*len` 0 and `*algo` 0 when the certificate
 * does not parse or holds no RSA key, or the value does not open to a DigestInfo. `len` and `algo`
 * may be NULL. */
VESK_API const unsigned char* GetHashFromPKCS1Signature(const unsigned char* sig, int sigLen,
                                                        const unsigned char* cert, int certLen, int* len,
                                                        int* algo);

VESK_END_DECLS

#ifdef __cplusplus

#include <memory>
#include <string>
#include <vector>

/*
 * ASN.1 classes (libveskapi.so.2). They throw nothing.
 *
 * CASN1 is a bounded DER reader over one buffer: tags of one octet (tag numbers 0 .. 30),
 * definite lengths in short form or long form of up to four octets. Every step checks that the
 * element it reaches lies wholly inside its parent and inside the buffer; a step that would leave
 * them fails and leaves the cursor as it was. Indefinite lengths and multi-octet tags fail.
 */

/* A cursor: one element of the buffer. */
struct DBs {
  const unsigned char* data = nullptr; /* the element's first octet (its tag) */
  uint32_t len = 0;                    /* the element's whole length: tag, length octets, content */
  const unsigned char* end = nullptr;  /* the end of the element's parent (or of the buffer) */
};

class VESK_API CASN1 {
 public:
  /* A reader over `len` bytes at `der`; the bytes must outlive the reader. */
  CASN1(const unsigned char* der, size_t len);

  /* The cursor on the buffer's first element. False when the buffer does not begin with a whole
   * element. */
  bool GetFirstItem(DBs* cursor) const;
  /* The universal tag number of the element (16 for SEQUENCE, 17 SET, 2 INTEGER, 6 OID, ...);
   * -1 for an element of another class, or a cursor that is not on a whole element of the
   * buffer. */
  int getType(const DBs* item) const;
  /* The identifier octet of the element (0x30, 0xA0, ...); -1 as for getType. */
  int getTag(const DBs* item) const;
  /* The content of the element: `*content` and `*contentLen`. */
  bool getContent(const DBs* item, const unsigned char** content, uint32_t* contentLen) const;
  /* Moves `cursor` onto the first element inside `item`, which must be constructed and not
   * empty. */
  bool GetNextSubItem(const DBs* item, DBs* cursor) const;
  /* Moves `cursor` onto the element that follows `item` inside the same parent. */
  bool GetNextItem(const DBs* item, DBs* cursor) const;

 private:
  bool header(const unsigned char* at, const unsigned char* limit, uint32_t* headerLen,
              uint32_t* contentLen) const;
  bool onElement(const DBs* item, uint32_t* headerLen) const;

  const unsigned char* m_begin;
  const unsigned char* m_end;
};

/* An AlgorithmIdentifier. */
class VESK_API CAsn1_AlgoIdent {
 public:
  explicit CAsn1_AlgoIdent(std::string oid);
  /* The algorithm OID, dotted; never NULL. */
  const char* getAlgorithm() const;

 private:
  std::string m_oid;
};

/* A SignerInfo, reduced to its signature and digest algorithms. */
class VESK_API CAsn1_Pkcs7_SignerInfo {
 public:
  CAsn1_Pkcs7_SignerInfo(std::string digestOid, std::string signatureOid);
  const CAsn1_AlgoIdent* getDigestAlgorithm() const;
  const CAsn1_AlgoIdent* getSignatureAlgorithm() const;

 private:
  CAsn1_AlgoIdent m_digest;
  CAsn1_AlgoIdent m_signature;
};

/* The SignedData part of a ContentInfo. */
class VESK_API CAsn1_Pkcs7_Sd {
 public:
  CAsn1_Pkcs7_Sd() = default;
  int getSignerInfoNum() const;
  /* SignerInfo `index` (owned by this object); NULL outside 0 .. count-1. */
  const CAsn1_Pkcs7_SignerInfo* getSignerInfo(int index) const;
  void addSignerInfo(std::string digestOid, std::string signatureOid);

 private:
  std::vector<std::unique_ptr<CAsn1_Pkcs7_SignerInfo>> m_signerInfos;
};

/* A ContentInfo (BER accepted, as for the PKCS7_ functions). */
class VESK_API CAsn1_Pkcs7 {
 public:
  CAsn1_Pkcs7(const unsigned char* der, int len);
  ~CAsn1_Pkcs7();
  CAsn1_Pkcs7(const CAsn1_Pkcs7&) = delete;
  CAsn1_Pkcs7& operator=(const CAsn1_Pkcs7&) = delete;
  /* The SignedData part (owned by this object); NULL when the bytes are no SignedData. */
  const CAsn1_Pkcs7_Sd* getSignedData() const;

 private:
  CAsn1_Pkcs7_Sd* m_signedData = nullptr;
};

#endif /* __cplusplus */

#endif
