// Document timestamps of both families: the digest of the caller's bytes through the RFC 3161
// client, the answer and its token copied into the caller's buffers.

#include "cms/CmsSigner.h"
#include "common/Guard.h"
#include "http/NetworkFailure.h"

#include <vesk/timestamp.h>

#include <openssl/evp.h>

#include <cstring>

namespace vesk {
namespace {

// This ties the exported buffer size to the client's answer cap. The size check in stamp therefore
// only refuses what the client would not have taken anyway.
static_assert(VESK_TIMESTAMP_CAPACITY == kMaxTimestampAnswer, "the buffers hold any answer the client takes");

// Any outcome value not listed maps to VESK_E_INTERNAL.
int codeOf(TimestampOutcome outcome) {
  switch (outcome) {
    case TimestampOutcome::Ok:
      return VESK_OK;
    case TimestampOutcome::Argument:
      return VESK_E_ARGUMENT;
    case TimestampOutcome::Transport:
      return VESK_TS_E_TRANSPORT;
    case TimestampOutcome::TooLarge:
      return VESK_TS_E_TOO_LARGE;
    case TimestampOutcome::Malformed:
      return VESK_TS_E_MALFORMED;
    case TimestampOutcome::Refused:
      return VESK_TS_E_REFUSED;
    case TimestampOutcome::Mismatch:
      return VESK_TS_E_MISMATCH;
    case TimestampOutcome::BadSignature:
      return VESK_TS_E_SIGNATURE;
    case TimestampOutcome::Untrusted:
      return VESK_TS_E_UNTRUSTED;
    case TimestampOutcome::Unsupported:
      return VESK_TS_E_UNSUPPORTED;
  }
  return VESK_E_INTERNAL;
}

// Family 0 asks over the plain transport and 1 over SSL. Both output lengths are zeroed before any
// argument check, so every failure leaves them at 0.
int stamp(int family, const unsigned char* data, unsigned int dataLen, const char* url, int hash,
          unsigned char* response, unsigned int* responseLen, unsigned char* token, unsigned int* tokenLen) {
  // A call refused before it asks anyone leaves no note of an earlier one.
  beginNetworkStep();
  if (responseLen) *responseLen = 0;
  if (tokenLen) *tokenLen = 0;
  // Null data is accepted only together with a length of 0, which means empty input.
  if (!url || !*url || !response || !responseLen || !token || !tokenLen || (!data && dataLen != 0))
    return VESK_E_ARGUMENT;
  // A hash id for which signatureDigest yields no digest is reported as VESK_TS_E_HASH, before
  // anything is hashed or sent.
  const EVP_MD* md = signatureDigest(hash);
  if (!md) return VESK_TS_E_HASH;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLen = 0;
  // kNothing gives EVP_Digest a non-null pointer for empty input. With dataLen 0 none of its bytes
  // are read, so the result is the digest of the empty message.
  static const unsigned char kNothing = 0;
  if (EVP_Digest(data ? data : &kNothing, dataLen, digest, &digestLen, md, nullptr) != 1)
    return VESK_E_INTERNAL;

  TimestampToken answer;
  // The digest's NID and the digest bytes go to the client, which checks that their lengths agree.
  const TimestampOutcome outcome =
      requestTimestamp(url, family, EVP_MD_get_type(md), digest, digestLen, &answer);
  if (outcome != TimestampOutcome::Ok) return codeOf(outcome);
  // The client caps the answer, and the token lies inside it.
  if (answer.response.size() > VESK_TIMESTAMP_CAPACITY || answer.token.size() > VESK_TIMESTAMP_CAPACITY)
    return VESK_TS_E_TOO_LARGE;
  // The copies happen only after both size checks pass, so a refused answer writes nothing into
  // the caller's buffers.
  std::memcpy(response, answer.response.data(), answer.response.size());
  std::memcpy(token, answer.token.data(), answer.token.size());
  *responseLen = static_cast<unsigned int>(answer.response.size());
  *tokenLen = static_cast<unsigned int>(answer.token.size());
  return VESK_OK;
}

}  // namespace
}  // namespace vesk

extern "C" int GetTimestampRFC3161(const unsigned char* data, unsigned int dataLen, const char* url, int hash,
                                   unsigned char* response, unsigned int* responseLen, unsigned char* token,
                                   unsigned int* tokenLen) {
  return vesk::guarded<int>(VESK_E_INTERNAL, [&] {
    return vesk::stamp(0, data, dataLen, url, hash, response, responseLen, token, tokenLen);
  });
}

extern "C" int GetTimestampRFC3161SSL(const unsigned char* data, unsigned int dataLen, const char* url,
                                      int hash, unsigned char* response, unsigned int* responseLen,
                                      unsigned char* token, unsigned int* tokenLen) {
  return vesk::guarded<int>(VESK_E_INTERNAL, [&] {
    return vesk::stamp(1, data, dataLen, url, hash, response, responseLen, token, tokenLen);
  });
}
