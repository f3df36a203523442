/*
 * Judges a timestamp server's answer against the request bytes that were sent. answerFault returns
 * a reason text at the first fault, or null once the answer is granted, its token verifies, and
 * its imprint and nonce equal the request's bytes at fixed offsets. It walks the outer DER first,
 * then checks the token through CTsrInfo, then parses the TSTInfo taken from the token.
 */
#include "sigdata/TimestampAnswer.h"

#include <vesk/pkcs7.h>
#include <veskapi/timestamp/entities/TsrInfo.h>

#include "sigdata/TimestampAuthority.h"
#include "sigdata/TimestampRequestLayout.h"

#include <climits>
#include <cstring>
#include <memory>

namespace veskapi::timestamp::detail {

using namespace entities::request_layout;

const char* answerFault(const unsigned char* answer, size_t length, const unsigned char* request) {
  if (!request) return "no request to compare with";
  if (!answer || length == 0 || length > INT_MAX) return "the answer is no timestamp response";
  // TimeStampResp ::= SEQUENCE { status PKIStatusInfo, timeStampToken ContentInfo OPTIONAL }
  CASN1 reader(answer, length);
  DBs response, status, code, token;
  // The response must be a SEQUENCE spanning exactly the whole answer, so trailing bytes are
  // refused; its status is a SEQUENCE that opens with an INTEGER.
  if (!reader.GetFirstItem(&response) || reader.getType(&response) != 16 || response.len != length ||
      !reader.GetNextSubItem(&response, &status) || reader.getType(&status) != 16 ||
      !reader.GetNextSubItem(&status, &code) || reader.getType(&code) != 2)
    return "the answer is no timestamp response";
  const unsigned char* value = nullptr;
  uint32_t valueLength = 0;
  // PKIStatus 0 granted, 1 grantedWithMods; everything else carries no timestamp.
  if (!reader.getContent(&code, &value, &valueLength) || valueLength != 1 || value[0] > 1)
    return "the server granted no timestamp";
  // The token is the status's next sibling.
  if (!reader.GetNextItem(&status, &token)) return "the answer holds no timestamp token";
  const int tokenError =
      entities::CTsrInfo(const_cast<unsigned char*>(answer), static_cast<unsigned int>(length)).getError();
  // An algorithm the verifier cannot judge gets its own text, apart from a failed or untrusted
  // signature.
  if (tokenError == veskapi::detail::kTimestampNotJudged)
    return "the timestamp token's signature is of an algorithm that is not supported";
  if (tokenError != 0)
    return "the timestamp token does not verify, or no trusted timestamp authority signed it";

  // info points into scratch, so the TSTInfo read below lives only until this function returns.
  std::unique_ptr<unsigned char[]> scratch(new unsigned char[token.len]);
  unsigned char* info = scratch.get();
  unsigned int infoLength = 0;
  if (PKCS7_GetTimestampBlob(token.data, static_cast<int>(token.len), &info, &infoLength) != 1)
    return "the timestamp token holds no timestamp information";
  // TSTInfo ::= SEQUENCE { version, policy, messageImprint, serialNumber, genTime,
  //   accuracy OPTIONAL, ordering OPTIONAL, nonce INTEGER OPTIONAL, tsa [0] OPTIONAL,
  //   extensions [1] OPTIONAL }
  CASN1 tst(info, infoLength);
  DBs top, item;
  // The first step lands on version; the next two skip policy and stop on messageImprint.
  if (!tst.GetFirstItem(&top) || tst.getType(&top) != 16 || !tst.GetNextSubItem(&top, &item) ||
      !tst.GetNextItem(&item, &item) || !tst.GetNextItem(&item, &item))
    return "the timestamp information does not parse";
  // DER has one encoding per value: the imprint must be the request's byte for byte.
  if (item.len != static_cast<uint32_t>(kImprintLength) ||
      std::memcmp(item.data, request + kImprintOffset, kImprintLength) != 0)
    return "the timestamp is for another digest";
  // After serialNumber and genTime, the only INTEGER is the nonce.
  if (!tst.GetNextItem(&item, &item) || !tst.GetNextItem(&item, &item))
    return "the timestamp information does not parse";
  // Walks the optional fields; only the first INTEGER is compared, and a TSTInfo without one
  // reaches the final fault.
  while (tst.GetNextItem(&item, &item)) {
    if (tst.getTag(&item) != 0x02) continue;
    if (item.len != static_cast<uint32_t>(kNonceElementLength) ||
        std::memcmp(item.data, request + kNonceElementOffset, kNonceElementLength) != 0)
      return "the timestamp answers another request: its nonce is not ours";
    return nullptr;
  }
  return "the timestamp does not echo the nonce";
}

}  // namespace veskapi::timestamp::detail
