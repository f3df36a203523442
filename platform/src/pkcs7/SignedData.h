#ifndef VESK_PKCS7_SIGNEDDATA_H
#define VESK_PKCS7_SIGNEDDATA_H

// CMS SignedData on OpenSSL, shared by the PKCS7_ functions of both families: what the queries of
// vesk/pkcs7.h read, taken out once per blob into plain values (from a small cache keyed by the
// SHA-256 of the bytes), and the signature check over given bytes, a file's byte ranges or a
// digest of the content.
//
// It lives in libveskapi.so.2 alone: the ssl family's object calls the functions marked VESK_API,
// so both families share one cache and each blob is decoded once (decoding a SignedData decodes
// the public key of every certificate in its set, the larger part of its cost).

#include <vesk/pkcs7.h>
#include <vesk/platform.h>

#include "common/OsslPtr.h"

#include <openssl/cms.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk {

// A digest the quick check computes over the content: one of its own table (SHA-1, SHA-2 and
// Ed448's SHAKE256, fetched once for the process) or any other that OpenSSL computes (fetched for
// the blob), extendable-output functions aside, whose length in CMS only the table knows.
struct ContentDigest {
  std::string oid;                   // dotted
  std::shared_ptr<const EVP_MD> md;  // never null
  int id = 0;                        // the id of GetHashFromPKCS1Signature; 0 for one outside it
  size_t size = 0;                   // bytes of output
  bool xof = false;                  // an extendable-output function, read to `size` bytes
};

struct SignerValues {
  std::string record;                        // IssuerAndSerialNumber DER, or the SignerInfo DER
  std::optional<std::string> digestOid;      // dotted
  std::optional<std::string> signatureOid;   // dotted
  std::optional<std::string> messageDigest;  // the signed attribute's octets
  vesk_time signingTime = VESK_TIME_ABSENT;
  std::vector<std::string> attributeCerts;  // attribute certificates in signed attributes

  // The certificate of the set that verifies this signer (its index in `certs`, -1 for none) and
  // whether that choice holds: VESK_OK, or the code of signerIdentity that says why not.
  int certIndex = -1;
  int identity = VESK_PKCS7_E_NO_ITEM;
  // A timestamp token's signer: its signingCertificate(V2) attributes name that certificate as the
  // authority rule asks (timestamp/TimestampAuthority.h: one of them must be there).
  bool essNamesCertificate = false;

  // What the signature check needs besides the content, learned once when the blob is parsed
  // (only when the SignedData is one the quick check can judge, see SignedDataValues::quickCheck).
  bool certificateFound = false;    // the signer's certificate is in the set
  bool digestListed = true;         // its digest is one of the digestAlgorithms set
  bool signedAttributes = false;    // the SignerInfo has signed attributes ...
  bool attributesVerified = false;  // ... and the signature over them verifies ...
  // ... or the signer is one no check here judges: its key, its digest, or (for a signer without
  // signed attributes) a signature over a digest of a kind the quick check does not verify.
  bool unsupported = false;
  // Without signed attributes: the key that signed the digest, or with `wholeContent` (EdDSA) the
  // content itself (none when the signer's algorithms are not those RFC 8419 allows) ...
  std::shared_ptr<EVP_PKEY> key;
  bool wholeContent = false;
  std::string signatureValue;          // ... and the signature
  int contentDigest = -1;              // its digest in SignedDataValues::digests; -1 for one not computed
  bool contentJudged = false;          // the content check of the signer is one the quick check makes
  std::optional<bool> contentMatches;  // carried content: the content check's verdict
};

struct SignedDataValues {
  int version = -1;
  bool timestamp = false;
  bool withoutContent = false;         // detached: no encapsulated content (encapsulatedContent)
  std::optional<std::string> tstInfo;  // the encapsulated TSTInfo of a timestamp token
  std::vector<SignerValues> signers;
  std::vector<std::string> certs;          // X.509 certificates of the set, in set order
  std::vector<std::string> attrCerts;      // attribute certificates of the set, as SEQUENCEs
  std::vector<std::string> crls;           // the X.509 CRLs of the CRL set
  std::vector<std::string> ocspResponses;  // the OCSP answers of the CRL set, as OCSPResponse DER
  std::vector<ContentDigest> digests;      // the distinct digests of the signers the quick check computes
  // The check needs no parse of its own, only the content or its digest (see verifySignedData):
  // each signer is judged on its own. Not so only where CMS_verify judges every signer and the
  // quick check does not (a signer without signed attributes whose key is neither plain RSA nor
  // EdDSA), or where the digestAlgorithms set cannot be read.
  bool quickCheck = false;
};

// The certificate that verifies SignerInfo `si`, chosen from `certs` (the certificate set in set
// order) by RFC 5652's rules as CMS_verify chooses it: issuerAndSerialNumber (issuer names compared
// as RFC 5280 7.1 asks, by X509_NAME_cmp's canonical form, and the serial) or subjectKeyIdentifier.
// `*certIndex` receives its index, -1 when there is none or no single one. Returns VESK_OK;
// VESK_PKCS7_E_NO_ITEM (no certificate matches); VESK_PKCS7_E_AMBIGUOUS_SIGNER (two or more
// different certificates match: nothing guesses between them); VESK_PKCS7_E_SIGNING_CERT (with
// `signingCertAttribute`: a signingCertificate or signingCertificateV2 attribute does not parse,
// or its first ESSCertID does not name that certificate). Both signature checks ask it.
int signerIdentity(CMS_SignerInfo* si, STACK_OF(X509) * certs, bool signingCertAttribute, int* certIndex);

// The token inside a TimeStampResp (SEQUENCE { status PKIStatusInfo, timeStampToken ContentInfo
// OPTIONAL }), found by walking the DER without a parse: its place and length in `der`. Nothing for
// bytes laid out otherwise (a bare token, a response without token, BER).
std::optional<std::pair<const unsigned char*, int>> responseTokenBytes(const unsigned char* der, int len);

// A ContentInfo holding a SignedData (BER allowed, trailing bytes ignored); empty otherwise.
CmsPtr parseSignedData(const unsigned char* der, int len);

// The values of a SignedData; empty when the bytes are none.
std::shared_ptr<const SignedDataValues> signedDataValues(const unsigned char* der, int len);

// Copies `item` to the start of the caller's scratch buffer of `capacity` bytes. Returns 0 and
// sets *len, VESK_E_ARGUMENT or VESK_E_CAPACITY (then *len is 0).
int copyToScratch(const std::string& item, unsigned char** buffer, int64_t capacity, int* len);

// The content of a SignedData that carries one; nothing for a detached SignedData. *parsed tells
// whether the bytes were a SignedData at all.
std::optional<std::string> encapsulatedContent(const unsigned char* der, int len, bool* parsed);

// PKCS7_GetData and its ssl twin (vesk/pkcs7.h).
VESK_API int contentInto(const unsigned char* der, int len, unsigned char* buffer, unsigned int* contentLen);
// PKCS7_IsTimestamp and its ssl twin.
VESK_API int isTimestampToken(const unsigned char* der, int len);

// Where the content of a detached SignedData comes from.
struct ContentSource {
  const unsigned char* bytes = nullptr;             // in memory ...
  int64_t length = -1;                              // ... (a negative length: none given)
  const char* path = nullptr;                       // ... or these ranges of a file
  std::vector<std::pair<int64_t, int64_t>> ranges;  // offset, length; empty: the whole file
};

// Verifies every signer of a SignedData, or of the token of a timestamp response, over its own
// content or, when detached, over `source`. Codes of vesk/pkcs7.h: VESK_PKCS7_E_UNSUPPORTED when
// no signer fails but one cannot be judged (its key or digest is one no check here verifies, or
// it is an EdDSA signer without signed attributes over content from a file of more than 100 MiB).
VESK_API int verifySignedData(const unsigned char* der, int len, const ContentSource& source);

// sslCMS_VerifyDigest (vesk/pkcs7.h): the check of a detached SignedData with the digest of its
// content, `digestId` as the ids of GetHashFromPKCS1Signature.
VESK_API int verifySignedDataDigest(const unsigned char* der, int len, int digestId,
                                    const unsigned char* digest, int digestLen);

}  // namespace vesk

#endif
