#ifndef VESK_TIMESTAMP_H
#define VESK_TIMESTAMP_H

/*
 * The platform's RFC 3161 client (libveskapi.so.2), shared by every family that timestamps:
 * the signature timestamps of the signing calls and document timestamps.
 *
 * C++ interface: the objects of the platform call it, and so may the library. One request:
 *   - a TimeStampReq for the given imprint with a fresh random 64-bit nonce and certReq set,
 *     posted as application/timestamp-query through the family's HTTP slot (proxy, time-out);
 *   - an answer of at most kMaxTimestampAnswer bytes (a longer one is refused, so a token always
 *     fits a buffer of that size);
 *   - it counts only when its status is granted (or granted with modifications), its imprint is
 *     the one sent, the nonce is echoed, and the token keeps the authority rule below: the
 *     first four steps always, the anchor (step 5) when the caller names the store
 *     (TimestampAnchor; the signing calls always do).
 *
 * The authority rule, one for every timestamp token the platform and the library judge (tokens
 * received while signing, document timestamps, tokens verified with CheckTimestampAuthority):
 *   1. the token is a SignedData over a TSTInfo with one signer, whose signing-certificate
 *      attribute (ESSCertID or ESSCertIDv2) names the certificate of the token's certificate set
 *      that the SignerInfo names;
 *   2. the token's signature verifies with that certificate, judged as every CMS signature of the
 *      platform (vesk/pkcs7.h, "Signature algorithms verified": Ed25519 and Ed448 authorities
 *      too); a signature of a key or digest that no check here verifies is not judged, and the
 *      token then counts as not supported when every other step holds;
 *   3. its extended key usage is timeStamping alone, and critical (RFC 3161 2.3);
 *   4. it is valid at the token's genTime;
 *   5. it chains to a trust anchor of the family's store (the key store's ca/ folder, or the ssl
 *      family's CA directory): every link verifies with its issuer's key, found as
 *      CERT_getNextChainCert finds it, and the path keeps the rules of CERT_checkChainStructure.
 *      Validity periods of the issuers are not judged here.
 */

#include <vesk/platform.h>

#include <cstddef>
#include <string>
#include <vector>

namespace vesk {

constexpr std::size_t kMaxTimestampAnswer = 10000;

enum class TimestampOutcome {
  Ok,
  Argument,      // no address, or an imprint whose length does not fit its digest
  Transport,     // no answer: address refused, no connection, time-out, HTTP status other than 200
  TooLarge,      // the answer is longer than kMaxTimestampAnswer
  Malformed,     // the answer is no TimeStampResp, or granted without a token
  Refused,       // the status is neither granted nor granted with modifications
  Mismatch,      // another imprint or another nonce than the ones sent
  BadSignature,  // steps 1 to 4 of the authority rule: the token does not verify, names no
                 // certificate it carries, or that certificate is not a timestamping certificate
                 // valid at genTime
  Untrusted,     // step 5: the authority does not chain to a trust anchor of the store named
  Unsupported    // every step holds but the signature, which no check here verifies (its key or
                 // digest): the token cannot count
};

/* Where a token's authority must be anchored (step 5 of the rule): nowhere (`required` false: the
 * caller anchors it), or in the store of the request's family: the key store's ca/ folder for
 * the plain family, the CA directory `caDirectory` for the ssl family (empty: a store without
 * anchors, so no token counts). */
struct TimestampAnchor {
  bool required = false;
  std::string caDirectory;
};

struct TimestampToken {
  std::vector<unsigned char> response;   // the DER of the whole TimeStampResp, as answered
  std::vector<unsigned char> token;      // the DER of the token (a CMS SignedData)
  std::vector<unsigned char> signer;     // the DER of the authority's certificate that signed it
  vesk_time genTime = VESK_TIME_ABSENT;  // the token's time
};

/* `family` 0 plain, 1 ssl: whose HTTP slot carries the request. `digestNid` is the OpenSSL NID of
 * the imprint's digest (NID_sha256, ...). On Ok, *out holds the token. */
VESK_API TimestampOutcome requestTimestamp(const std::string& url, int family, int digestNid,
                                           const unsigned char* imprint, std::size_t imprintLen,
                                           TimestampToken* out, const TimestampAnchor& anchor = {});

/* One exchange for a caller that builds its query and judges the answer itself: `query` is posted
 * as application/timestamp-query to the http or https address `url` directly (no proxy of either
 * family, none from the environment), no redirect is followed, the whole exchange (name lookup
 * included) ends within `timeoutMs` (cut to 600,000), and at most `capacity` bytes of answer and
 * 64 KiB of header lines are taken; an answer shorter than its Content-Length is a failure. True
 * with the body of an answer of status 200 in *answer; false with why in *failure (the cause
 * alone; GetNetworkFailure of vesk/proxy.h names the address too). */
VESK_API bool exchangeTimestampQuery(const std::string& url, const std::string& query, unsigned int timeoutMs,
                                     std::size_t capacity, std::string* answer, std::string* failure);

}  // namespace vesk

/* ---- document timestamps: the whole content of a caller's bytes ---------------------------
 *
 * One request of the client above over the digest of `data` (`dataLen` bytes; NULL only with
 * length 0): the digest of SignatureHashAlgo `hash` (0 SHA-1, 1 SHA-256, 2 SHA-384, 3 SHA-512,
 * 4 RIPEMD-160), posted to `url` (UTF-8, http or https) through the plain family's HTTP slot by
 * GetTimestampRFC3161, the ssl family's by GetTimestampRFC3161SSL (proxy, time-out). The answer
 * counts only as the client above says.
 *
 * After a failure of the exchange or of its answer, GetNetworkFailure (vesk/proxy.h) says why.
 *
 * Outputs: `response` (capacity VESK_TIMESTAMP_CAPACITY) receives the DER of the TimeStampResp as
 * the authority answered it, `token` (the same capacity) the DER of its TimeStampToken; the
 * lengths are set. Both lengths are 0 after any failure, and the buffers hold nothing to use.
 * The authority's chain is not judged (step 5 of the rule): a caller that keeps the answer anchors
 * it with CheckTimestampAuthority or CheckTimestampAuthoritySSL.
 *
 * Returns VESK_OK or one of:
 *   VESK_E_ARGUMENT        no address, a NULL buffer or length, NULL data with a length
 *   VESK_TS_E_HASH         `hash` is none of 0 to 4
 *   VESK_TS_E_TRANSPORT    no answer: address refused, no connection, time-out, HTTP status
 *                          other than 200
 *   VESK_TS_E_TOO_LARGE    the answer is longer than VESK_TIMESTAMP_CAPACITY bytes
 *   VESK_TS_E_MALFORMED    the answer is no TimeStampResp, or granted without a token
 *   VESK_TS_E_REFUSED      the status is neither granted nor granted with modifications
 *   VESK_TS_E_MISMATCH     another imprint or another nonce than the ones sent
 *   VESK_TS_E_SIGNATURE    the token does not verify, or its certificate is no timestamping
 *                          certificate valid at the token's time
 *   VESK_TS_E_UNSUPPORTED  the token's signature is of a key or digest no check here verifies
 *   VESK_E_INTERNAL        any other failure
 */

#define VESK_TIMESTAMP_CAPACITY 10000

#define VESK_TS_E_HASH (-121)
#define VESK_TS_E_TRANSPORT (-122)
#define VESK_TS_E_TOO_LARGE (-123)
#define VESK_TS_E_MALFORMED (-124)
#define VESK_TS_E_REFUSED (-125)
#define VESK_TS_E_MISMATCH (-126)
#define VESK_TS_E_SIGNATURE (-127)
#define VESK_TS_E_AUTHORITY (-128)
#define VESK_TS_E_VALIDITY (-129)
#define VESK_TS_E_UNTRUSTED (-130)
#define VESK_TS_E_UNSUPPORTED (-131) /* the token's signature cannot be judged (see the rule) */

VESK_BEGIN_DECLS

VESK_API int GetTimestampRFC3161(const unsigned char* data, unsigned int dataLen, const char* url, int hash,
                                 unsigned char* response, unsigned int* responseLen, unsigned char* token,
                                 unsigned int* tokenLen);
VESK_API int GetTimestampRFC3161SSL(const unsigned char* data, unsigned int dataLen, const char* url,
                                    int hash, unsigned char* response, unsigned int* responseLen,
                                    unsigned char* token, unsigned int* tokenLen);

/* ---- the authority of a token --------------------------------------------------------------
 *
 * The authority rule above, all five steps, over `tsrLen` bytes at `tsr`: a TimeStampResp (its
 * token is judged; its status is not) or a bare TimeStampToken, DER or BER; bytes after it (a
 * PDF's padding) are ignored. CheckTimestampAuthority anchors in the key store's ca/ folder,
 * CheckTimestampAuthoritySSL in the CA directory `caPath` (UTF-8; NULL or empty: no anchors).
 * Whether the token's imprint fits a document is not asked here.
 *
 * Returns VESK_OK or the first step that fails:
 *   VESK_E_ARGUMENT       NULL bytes or a length of 0 or less
 *   VESK_E_PARSE          no token, no TSTInfo, not exactly one signer, no genTime
 *   VESK_TS_E_SIGNATURE   step 1 or 2: the signing-certificate attribute is missing or names
 *                         another certificate than the SignerInfo's, that certificate is not in
 *                         the token, or the signature does not verify with it
 *   VESK_TS_E_AUTHORITY   step 3: the certificate is no timestamping certificate
 *   VESK_TS_E_VALIDITY    step 4: the certificate is not valid at genTime
 *   VESK_TS_E_UNTRUSTED   step 5: no chain to a trust anchor of the store, a link whose signature
 *                         does not verify, or a path that breaks a structure rule
 *   VESK_TS_E_UNSUPPORTED steps 1 and 3 to 5 hold, and the signature (step 2) is of a key or
 *                         digest no check here verifies: not judged, neither valid nor broken
 *   VESK_E_INTERNAL       any other failure
 */
VESK_API int CheckTimestampAuthority(const unsigned char* tsr, int tsrLen);
VESK_API int CheckTimestampAuthoritySSL(const unsigned char* tsr, int tsrLen, const char* caPath);

VESK_END_DECLS

#endif
