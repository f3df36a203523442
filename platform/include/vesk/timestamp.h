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
 *     the one sent, the nonce is echoed, and the token's signature verifies with the certificate
 *     that the token's signing-certificate attribute (ESSCertID or ESSCertIDv2) names, carried in
 *     the token, whose extended key usage is timeStamping alone and critical and whose validity
 *     holds at the token's genTime.
 * Trust in the authority's chain is not judged here; that is the verifier's business.
 */

#include <vesk/platform.h>

#include <cstddef>
#include <string>
#include <vector>

namespace vesk {

constexpr std::size_t kMaxTimestampAnswer = 10000;

enum class TimestampOutcome {
  Ok,
  Argument,     // no address, or an imprint whose length does not fit its digest
  Transport,    // no answer: address refused, no connection, time-out, HTTP status other than 200
  TooLarge,     // the answer is longer than kMaxTimestampAnswer
  Malformed,    // the answer is no TimeStampResp, or granted without a token
  Refused,      // the status is neither granted nor granted with modifications
  Mismatch,     // another imprint or another nonce than the ones sent
  BadSignature  // the token does not verify, names no certificate it carries, or that
                // certificate is not a timestamping certificate valid at genTime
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
                                           TimestampToken* out);

}  // namespace vesk

/* ---- document timestamps: the whole content of a caller's bytes ---------------------------
 *
 * One request of the client above over the digest of `data` (`dataLen` bytes; NULL only with
 * length 0): the digest of SignatureHashAlgo `hash` (0 SHA-1, 1 SHA-256, 2 SHA-384, 3 SHA-512,
 * 4 RIPEMD-160), posted to `url` (UTF-8, http or https) through the plain family's HTTP slot by
 * GetTimestampRFC3161, the ssl family's by GetTimestampRFC3161SSL (proxy, time-out). The answer
 * counts only as the client above says.
 *
 * Outputs: `response` (capacity VESK_TIMESTAMP_CAPACITY) receives the DER of the TimeStampResp as
 * the authority answered it, `token` (the same capacity) the DER of its TimeStampToken; the
 * lengths are set. Both lengths are 0 after any failure, and the buffers hold nothing to use.
 * The authority's chain is not judged: a caller that keeps the answer anchors the token's signer
 * itself.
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

VESK_BEGIN_DECLS

VESK_API int GetTimestampRFC3161(const unsigned char* data, unsigned int dataLen, const char* url, int hash,
                                 unsigned char* response, unsigned int* responseLen, unsigned char* token,
                                 unsigned int* tokenLen);
VESK_API int GetTimestampRFC3161SSL(const unsigned char* data, unsigned int dataLen, const char* url,
                                    int hash, unsigned char* response, unsigned int* responseLen,
                                    unsigned char* token, unsigned int* tokenLen);

VESK_END_DECLS

#endif
