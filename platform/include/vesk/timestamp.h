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

#endif
